// A full check (mode 0) of an up-to-date client of 20,000 files, 1 GiB in
// all, in the page cache, against computing the CRC-32 of the same files with
// zlib in a plain loop, in one run.
//
// Usage: korvel-bench-fullcheck [folder]   (default: a temporary folder; an
// existing folder made by an earlier run is reused)
//
// It times the engine alone, inside this process, without the program around
// it (start, options file, window): for diagnosis only. The proof is
// bench/updater/full_check_bench.sh, which times the real korvel-updater.
#include "tests/support/loopbackserver.h"
#include "updater/localfilelist.h"
#include "updater/patchentry.h"
#include "updater/updater.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

#include <zlib.h>

namespace {

constexpr int fileCount = 20000;
constexpr qint64 totalBytes = qint64(1) << 30;

QString fileName(int i)
{
    return QStringLiteral("data\\d%1\\file%2.bin").arg(i % 100).arg(i);
}

quint32 zlibFileCrc(const QString& path, QByteArray& buffer)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    uLong crc = ::crc32(0, nullptr, 0);
    qint64 got;
    while ((got = file.read(buffer.data(), buffer.size())) > 0)
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(buffer.constData()), uInt(got));
    return quint32(crc);
}

// Writes the client (once) and returns its patch list body.
QByteArray prepareClient(QByteArray& buffer)
{
    QRandomGenerator random(3);
    QByteArray list = "<patchlist>\n";
    const int size = int(totalBytes / fileCount);
    const bool exists = QFile::exists(QStringLiteral("pathlist.xml"));
    LocalFileList local(QStringLiteral("pathlist.xml"));
    local.beginBatch();
    for (int i = 0; i < fileCount; ++i) {
        const QString name = fileName(i);
        const QString path = diskPath(name);
        if (!exists) {
            QByteArray data(size, Qt::Uninitialized);
            random.fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
            QDir().mkpath(path.left(path.lastIndexOf('/')));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(data) != size)
                qFatal("cannot write %s", qPrintable(path));
        }
        PatchEntry entry;
        entry.filename = name;
        entry.original = zlibFileCrc(path, buffer);
        entry.size = size;
        entry.checksum = entry.original ^ 0x5A5A5A5Au;
        if (!exists)
            local.recordEntry(entry);
        list += QStringLiteral(" <archive filename=\"%1\" checksum=\"%2\" original=\"%3\" size=\"%4\"/>\n")
                    .arg(name, formatCrcText(entry.checksum), formatCrcText(entry.original))
                    .arg(size)
                    .toUtf8();
    }
    local.endBatch();
    return list + "</patchlist>\n";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The engine's per-file debug lines would measure the terminal.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    QTemporaryDir temporary;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    QDir().mkpath(folder);
    QDir::setCurrent(folder);
    QByteArray buffer(512 * 1024, Qt::Uninitialized);
    std::printf("preparing %d files, %lld MiB in %s ...\n", fileCount, totalBytes >> 20, qPrintable(folder));
    std::fflush(stdout);
    const QByteArray list = prepareClient(buffer); // also brings every file into the page cache

    LoopbackHttpServer server;
    server.start();
    server.setResponse("/patchlist.xml", {200, list, {}});
    RemoteOptions options;
    options.patchLists.insert(QString(), {0, 1.0f, QString(), server.url(QStringLiteral("/"))});

    double engineBest = 1e30, zlibBest = 1e30;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        quint32 sum = 0;
        for (int i = 0; i < fileCount; ++i)
            sum ^= zlibFileCrc(diskPath(fileName(i)), buffer);
        zlibBest = qMin(zlibBest, timer.nsecsElapsed() / 1e9);

        Updater::Configuration configuration;
        configuration.language = QStringLiteral("ru");
        configuration.options = &options;
        Updater engine(configuration, nullptr);
        bool done = false;
        int queued = -1;
        // The check follows the lists at once.
        QObject::connect(&engine, &Updater::patchListLoaded, [&] { timer.restart(); });
        QObject::connect(&engine, &Updater::stopped, [&] { done = true; });
        QObject::connect(&engine, &Updater::progress, [&](const ProgressStep& step) {
            if (step.activity == ProgressStep::Activity::Fetching)
                queued = 1;
        });
        engine.start();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        engineBest = qMin(engineBest, timer.nsecsElapsed() / 1e9);
        if (queued > 0)
            qFatal("the check queued files of an up-to-date client");
        (void)sum;
    }
    std::printf("zlib loop over the files:  %.3f s\n", zlibBest);
    std::printf("engine full check (mode 0): %.3f s\n", engineBest);
    std::printf("ratio engine / zlib loop: %.2fx (goal <= 1.25x)\n", engineBest / zlibBest);
    return 0;
}
