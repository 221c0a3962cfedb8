#pragma once

#include "tests/support/tiedprocess.h"

#include <QString>

// One run of an updater executable in a game folder, on the offscreen
// platform, pointed at a test server, under this test's own single-instance
// key. The updater never quits by itself after a run (its window waits for
// the player), so the test watches its log and stops it.
class UpdaterProcess
{
public:
    UpdaterProcess(const QString& program, const QString& gameFolder);
    ~UpdaterProcess();

    void setEnvironment(const QString& name, const QString& value);
    // Started in another folder than the game folder (which the program
    // then finds by --game-dir or the user's remembered choice).
    void setWorkingFolder(const QString& folder) { workingFolder = folder; }
    bool start(const QString& optionsUrl, const QString& newsUrl);

    // Spin the caller's event loop until the condition holds or the time is
    // up; false on timeout. waitForLog also gives up when the process ends.
    bool waitForLog(const QString& line, int timeoutMs);
    bool waitForExit(int timeoutMs);

    QString log() const; // this run's "updater.log"
    bool running() const { return process.state() != QProcess::NotRunning; }
    int exitCode() const;
    void kill();

    // The log tail and exit status, for failure messages.
    QString describe() const;

private:
    QString gameFolder;
    QString workingFolder;
    QString program;
    TiedProcess process;
    QProcessEnvironment environment;
};
