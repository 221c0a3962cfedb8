#pragma once

#include "tests/support/loopbackserver.h"
#include "updater/patchentry.h"
#include "updater/updater.h"

#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// The client as the loopback server publishes it: a common patch list with
// data\a.bin, data\b.bin and the game program system\game (the recording test
// program), a "ru" list with lang\ru.txt and an "en" list with lang\en.txt.
// Options announce client version 3 and language version 2, the game
// program system\game and the hard-check mask system\*.
//
// Each test works in a fresh game folder that is the working folder; the
// program's debug lines of the test are collected.
class ClientFixture
{
public:
    ClientFixture();
    ~ClientFixture();

    // A fresh, empty game folder (base/game) becomes the working folder.
    void newGameFolder();
    QString gameFolder() const;
    QString baseFolder() const;

    // The local state of a client that is current except for two files:
    // data\a.bin is intact but not in pathlist.xml, data\b.bin is damaged but
    // recorded as intact. A full check thus fetches only b, a version update
    // only a.
    void installCurrentClient();
    void installLocal(const PatchEntry& entry);
    void writeLocalList(const QList<PatchEntry>& records);
    void writeIni(const QByteArray& text);
    // The value as "updater.ini" holds it on disk; null when absent.
    QString iniValue(const QString& key) const;

    // Rewrites the options file with these elements added (none: as published).
    void publishOptions(const QString& extraElements = QString());
    // Rewrites the common patch list through `edit`.
    void republishClientList(const std::function<void(QList<PatchEntry>&)>& edit);

    QStringList downloadedFiles() const; // patch file names, in request order
    int patchListRequests() const;
    QStringList logLinesStartingWith(const QString& prefix) const;

    LoopbackHttpServer server;
    PatchEntry entryA, entryB, entryRu, entryEn, entryGame;
    QByteArray contentA, contentB, contentRu, contentEn, contentGame;

private:
    void publish();

    QTemporaryDir published;
    std::unique_ptr<QTemporaryDir> base;
    QList<PatchEntry> clientEntries;
};

// The engine's timings for these tests: every step reported, so that the
// tests follow each one.
Updater::Timings everyStepReported();

// Deterministic bytes that do not compress away.
QByteArray noise(int size, quint32 seed);

// The lines the stand-in game program recorded in the working folder, one
// per start.
QStringList launchRecords();
