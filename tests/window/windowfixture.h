#pragma once

#include "tests/support/loopbackserver.h"
#include "ui/mainwindow.h"
#include "updater/patchentry.h"

#include <QNetworkReply>
#include <QSharedMemory>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class BasicDialog;
class QLabel;
class QProgressBar;
class QPushButton;
struct RemoteOptions;

// What the window's tests reach inside MainWindow.
struct MainWindowTestAccess
{
    static RemoteOptions& options(MainWindow& window);
    static void updaterProgress(MainWindow& window, float item, int index, int total, QString message);
    static void decompressionProgress(MainWindow& window, float progress);
    static void optionsProgress(MainWindow& window, qlonglong current, qlonglong total);
    static void networkError(MainWindow& window, QNetworkReply::NetworkError code);
};

// The client as the loopback server publishes it: a common patch list with
// data\a.bin, data\b.bin and the game program system\game (the recording test
// program), and a "ru" list with lang\ru.txt. Options announce client
// version 3 and language version 2, the game program system\game and the
// hard-check mask system\*.
//
// Each test works in a fresh game folder that is the working folder, with
// one MainWindow driven in-process.
class WindowFixture
{
public:
    WindowFixture();
    ~WindowFixture();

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

    // Rewrites the common patch list through `edit`.
    void republishClientList(const std::function<void(QList<PatchEntry>&)>& edit);

    // Shows a new window and, unless told otherwise, starts it.
    MainWindow& openWindow(bool start = true);
    void closeWindow();
    bool waitForOptions();
    bool waitForCompletion(int timeoutMs = 30000);
    // True when no run starts within a while after the options arrived.
    bool staysIdle();

    QStringList downloadedFiles() const; // patch file names, in request order
    int patchListRequests() const;
    QStringList logLinesStartingWith(const QString& prefix) const;

    QLabel* status() const;
    QPushButton* button(const char* name) const;
    QProgressBar* bar(const char* name) const;
    bool buttonsReady() const;   // start and file check enabled, cancel disabled
    bool buttonsRunning() const; // the opposite

    // Calls `handler` once with the next prompt that shows modally while the
    // current window lives.
    void whenPromptShows(const std::function<void(BasicDialog*)>& handler);
    // The visible button with this look; without one, closes the prompt and
    // gives null.
    static QPushButton* promptButton(BasicDialog* dialog, const QString& styleSheet);
    static QString promptText(BasicDialog* dialog);
    int visiblePrompts() const;
    // Runs the application's event loop after `action` until something ends
    // it; returns its exit code, or -1 after the timeout.
    int runUntilQuit(const std::function<void()>& action, int timeoutMs = 20000);

    LoopbackHttpServer server;
    PatchEntry entryA, entryB, entryRu, entryGame;
    QByteArray contentA, contentB, contentRu, contentGame;
    std::unique_ptr<MainWindow> window;

private:
    void publish();

    QTemporaryDir published;
    std::unique_ptr<QTemporaryDir> base;
    QSharedMemory guard;
    QList<PatchEntry> clientEntries;
};

// Deterministic bytes that do not compress away.
QByteArray noise(int size, quint32 seed);
