#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// What a finished command left behind; exitCode is -1 when it crashed or hung.
struct CommandRun
{
    int exitCode = -1;
    QString out;
    QString err;
    // The exit code and the ends of both outputs, for a failure message.
    QString describe() const;
};

class TiedProcess;

CommandRun runCommand(const QString& program, const QStringList& arguments, int timeoutMs = 120000);
// Runs `process`, set up by the caller (environment, working folder,
// channels), as `program` with `arguments` until it ends, or kills it after
// `timeoutMs`. Unlike runCommand, the test's event loop runs meanwhile, for
// the servers and proxies that live in it.
CommandRun runServing(TiedProcess& process, const QString& program, const QStringList& arguments, int timeoutMs);

// Whole-file helpers for fixtures: an unreadable file reads as empty, and
// writing creates the missing folders.
QByteArray readFileBytes(const QString& path);
bool writeFileBytes(const QString& path, const QByteArray& bytes);
// Bytes that do not compress, the same for the same seed.
QByteArray noiseBytes(int size, quint32 seed);

// A folder's files: '/'-separated relative path -> bytes.
using FileTree = QMap<QString, QByteArray>;
// Replaces whatever `root` held with exactly `tree`.
bool writeTree(const QString& root, const FileTree& tree);
// Every file under `root` (hidden ones too), less the relative paths in `leaveOut`.
FileTree readTree(const QString& root, const QStringList& leaveOut = {});
