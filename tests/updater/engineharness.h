#pragma once

#include "options/remoteoptions.h"
#include "tests/support/commandrun.h"
#include "tests/support/loopbackserver.h"
#include "updater/patchentry.h"
#include "updater/updater.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// .lzma ("alone") archive of the data, made with liblzma as the reference
// encoder.
QByteArray lzmaCompress(const QByteArray& data);
void writeFile(const QString& path, const QByteArray& content);
quint32 zlibCrc(const QByteArray& data);
// An entry that names the file and nothing more (of no list when
// `baseUrl` is empty, as a local record).
PatchEntry namedEntry(const QString& filename, const QString& baseUrl = QString());

// A test's own game folder, made the working folder; the working folder
// before comes back after.
class WorkingGameFolder
{
public:
    WorkingGameFolder();
    ~WorkingGameFolder();
    WorkingGameFolder(const WorkingGameFolder&) = delete;
    WorkingGameFolder& operator=(const WorkingGameFolder&) = delete;

    // The folder exists and is current.
    bool isReady() const { return ready; }

    QTemporaryDir work;

private:
    const QString startDir;
    bool ready = false;
};

// The game folder, and a loopback server serving a publication folder.
class ServedGameFolder : public WorkingGameFolder
{
public:
    ServedGameFolder();

    // The game folder is current, and the server listens.
    bool isReady() const { return WorkingGameFolder::isReady() && serving; }

    QTemporaryDir served;
    LoopbackHttpServer server;

private:
    bool serving = false;
};

// A served client: archives and patch list below one folder.
class PublishedClient
{
public:
    explicit PublishedClient(const QString& root);
    // Writes the file's archive (the given bytes, or its compressed content)
    // and adds its entry to the list.
    PatchEntry add(const QString& name, const QByteArray& content,
                   const QByteArray& archive = QByteArray());
    void addEntry(const PatchEntry& entry) { entries.append(entry); }
    // Writes patchlist.xml with every entry added so far.
    void writeList() const;

    QList<PatchEntry> entries;

private:
    QString root;
};

// A row as the views get it, and the engine's current file when it came.
struct EngineRow : ProgressRow
{
    QString file;
};

// One engine run, driven the way the main window drives it.
class EngineRun : public QObject
{
    Q_OBJECT

public:
    // Reports every step, so that the rows can be read one by one.
    EngineRun(Updater::CheckMode checkMode, const RemoteOptions* options, const QString& language = QStringLiteral("ru"));
    // `configuration.language` empty: "ru".
    explicit EngineRun(Updater::Configuration configuration);
    ~EngineRun() override;

    void start();
    void retry() { engine->start(); }
    // Waits for the end of the run, a fault or a network error.
    bool waitForOutcome(int timeoutMs = 30000);
    // Stops the engine and deletes it the only allowed way, from inside one of
    // its own signals.
    void cancel();
    bool waitForDeletion(int timeoutMs = 30000);

    QPointer<Updater> engine;
    QString currentFile;
    QList<EngineRow> rows;
    QStringList faults;
    QList<Updater::FaultKind> faultKinds; // beside `faults`
    QList<QNetworkReply::NetworkError> networkErrors;
    int compressionReports = 0;
    bool listsLoaded = false;
    int finished = 0;
    std::function<void(const EngineRow&)> onProgress;
    std::function<void(float)> onCompression;

    QStringList messagesStartingWith(const QString& prefix) const;

private:
    const ProgressRows wording;
    int outcomes = 0;
};
