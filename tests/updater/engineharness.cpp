/*
 * Helpers for the updater tests. WorkingGameFolder makes a temporary game folder current, and
 * ServedGameFolder adds a loopback HTTP server over a second folder. PublishedClient writes .lzma
 * archives into that folder and then a patchlist.xml listing them with zlib CRCs. EngineRun owns
 * one Updater and turns its signals into counters and lists that a test can wait on. The usual
 * order is: build the fixture, call add for each file and then writeList, construct EngineRun,
 * start, waitForOutcome, then read rows, faults and finished.
 */
#include "tests/updater/engineharness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <lzma.h>
#include <zlib.h>

QByteArray lzmaCompress(const QByteArray& data)
{
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&stream, &options) != LZMA_OK)
        qFatal("lzma_alone_encoder failed");
    // Input size plus a half plus 4096 bytes gives one LZMA_FINISH call room even for
    // incompressible data. Any result other than LZMA_STREAM_END aborts the test.
    QByteArray out(data.size() + data.size() / 2 + 4096, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<const uint8_t*>(data.constData());
    stream.avail_in = size_t(data.size());
    stream.next_out = reinterpret_cast<uint8_t*>(out.data());
    stream.avail_out = size_t(out.size());
    if (lzma_code(&stream, LZMA_FINISH) != LZMA_STREAM_END)
        qFatal("lzma_code failed");
    out.truncate(int(stream.total_out));
    lzma_end(&stream);
    return out;
}

void writeFile(const QString& path, const QByteArray& content)
{
    // Parent folders are made first. A failed open or a short write aborts the whole test process.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

quint32 zlibCrc(const QByteArray& data)
{
    // A start value of 0 gives the plain CRC-32 of the bytes, the form used for both checksum and
    // original.
    return quint32(::crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
}

PatchEntry namedEntry(const QString& filename, const QString& baseUrl)
{
    PatchEntry entry;
    entry.baseUrl = baseUrl;
    entry.filename = filename;
    return entry;
}

WorkingGameFolder::WorkingGameFolder()
    : startDir(QDir::currentPath())
{
    // False when the temporary folder could not be made or could not become current.
    ready = work.isValid() && QDir::setCurrent(work.path());
}

WorkingGameFolder::~WorkingGameFolder()
{
    // The QTemporaryDir member is destroyed after this body, so the folder is removed only once it
    // is no longer current.
    QDir::setCurrent(startDir);
}

ServedGameFolder::ServedGameFolder()
{
    serving = served.isValid() && server.start();
    server.serveDirectory(served.path());
}

PublishedClient::PublishedClient(const QString& root)
    : root(root)
{
}

PatchEntry PublishedClient::add(const QString& name, const QByteArray& content,
                                const QByteArray& archive)
{
    // Only a null archive means "compress the content". An empty but non-null archive is written
    // as it is.
    const QByteArray packed = archive.isNull() ? lzmaCompress(content) : archive;
    writeFile(root + QLatin1Char('/') + diskPath(name) + QStringLiteral(".lzma"), packed);
    PatchEntry entry;
    entry.filename = name;
    entry.checksum = zlibCrc(packed);
    entry.original = zlibCrc(content);
    entry.size = content.size();
    entries.append(entry);
    return entry;
}

void PublishedClient::writeList() const
{
    QByteArray xml = "<patchlist>\n";
    for (const PatchEntry& e : entries) {
        QString name = e.filename;
        // The ampersand is replaced first, so the one inside &quot; is not escaped again.
        name.replace(QLatin1Char('&'), QLatin1String("&amp;")).replace(QLatin1Char('"'), QLatin1String("&quot;"));
        xml += QStringLiteral(" <archive filename=\"%1\" checksum=\"%2\" original=\"%3\" size=\"%4\"/>\n")
                   .arg(name, formatCrcText(e.checksum), formatCrcText(e.original))
                   .arg(e.size)
                   .toUtf8();
    }
    xml += "</patchlist>\n";
    writeFile(root + QStringLiteral("/patchlist.xml"), xml);
}

EngineRun::EngineRun(Updater::CheckMode checkMode, const RemoteOptions* options, const QString& language)
    : EngineRun([&] {
        Updater::Configuration configuration;
        configuration.checkMode = checkMode;
        configuration.language = language;
        configuration.options = options;
        // An interval of 0 makes the engine report every step.
        configuration.timings.progressIntervalMs = 0;
        return configuration;
    }())
{
}

EngineRun::EngineRun(Updater::Configuration configuration)
{
    if (configuration.language.isEmpty())
        configuration.language = QStringLiteral("ru");
    engine = new Updater(configuration, nullptr);
    connect(engine, &Updater::progress, this, [this](const ProgressStep& step) {
        // The file is the last one announced by currentFileChanged, which may belong to an earlier
        // step.
        const EngineRow row{wording.rowFor(step), currentFile};
        rows.append(row);
        // A cancel may come from here, as from a window's progress slot.
        if (onProgress)
            onProgress(row);
    });
    connect(engine, &Updater::currentFileChanged, this, [this](const QString& file) { currentFile = file; });
    connect(engine, &Updater::compressionProgress, this, [this](float value) {
        ++compressionReports;
        if (onCompression)
            onCompression(value);
    });
    // Every stop counts as an outcome. A fault appends to faults and faultKinds together, so their
    // indexes match.
    connect(engine, &Updater::stopped, this, [this](const Updater::Outcome& outcome) {
        switch (outcome.result) {
        case Updater::Outcome::Result::Finished:
            ++finished;
            break;
        case Updater::Outcome::Result::Fault:
            faults.append(outcome.message);
            faultKinds.append(outcome.kind);
            break;
        case Updater::Outcome::Result::NetworkError:
            networkErrors.append(outcome.networkError);
            break;
        }
        ++outcomes;
    });
    connect(engine, &Updater::patchListLoaded, this, [this] { listsLoaded = true; });
}

EngineRun::~EngineRun()
{
    // engine is a QPointer, so after cancel's deferred deletion it is null and this delete does
    // nothing.
    delete engine;
}

void EngineRun::start()
{
    engine->start();
}

bool EngineRun::waitForOutcome(int timeoutMs)
{
    // Compares against the count at call time, so a wait after retry needs a new outcome. qWait
    // keeps events flowing so the signals can arrive.
    const int before = outcomes;
    QElapsedTimer timer;
    timer.start();
    while (outcomes == before && timer.elapsed() < timeoutMs)
        QTest::qWait(5);
    return outcomes != before;
}

void EngineRun::cancel()
{
    engine->stop();
    // The deletion happens once the event loop runs. waitForDeletion spins until the QPointer
    // clears.
    engine->deleteLater();
}

bool EngineRun::waitForDeletion(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (engine && timer.elapsed() < timeoutMs)
        QTest::qWait(5);
    return !engine;
}

QStringList EngineRun::messagesStartingWith(const QString& prefix) const
{
    QStringList found;
    // Matches rows in arrival order and returns each matching message.
    for (const EngineRow& row : rows)
        if (row.message.startsWith(prefix))
            found.append(row.message);
    return found;
}
