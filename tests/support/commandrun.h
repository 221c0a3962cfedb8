#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What a finished command left behind; exitCode is -1 when it crashed or hung.
struct CommandRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

CommandRun runCommand(const QString& program, const QStringList& arguments, int timeoutMs = 120000);

// Whole-file helpers for fixtures: an unreadable file reads as empty, and
// writing creates the missing folders.
QByteArray readFileBytes(const QString& path);
bool writeFileBytes(const QString& path, const QByteArray& bytes);
