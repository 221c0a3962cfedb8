// The engine against nginx, the real range-honouring server: a fresh install,
// a resumed archive, and the checksum repeat whose range nginx refuses (416).
#include "tests/support/nginxserver.h"
#include "tests/updater/engineharness.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

class UpdaterNginxTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void installsAndResumes();
    void refusedRangeStartsAfresh();
    void corruptedArchiveAfterOneRepeat();

private:
    // The log lines of `path`, once there are `count` of them or the wait
    // for nginx to write them is over.
    QList<NginxServer::LogLine> logFor(const QString& path, int count) const;

    // A fresh game folder, a folder nginx serves, and the client published into it; init rebuilds
    // them for every test.
    QScopedPointer<WorkingGameFolder> game;
    QScopedPointer<QTemporaryDir> served;
    QScopedPointer<NginxServer> nginx;
    QScopedPointer<PublishedClient> client;
    RemoteOptions options;
};

void UpdaterNginxTest::init()
{
    // Every test needs a real nginx; without one it is skipped rather than failed.
    if (!NginxServer::available())
        QSKIP("nginx is not installed");
    game.reset(new WorkingGameFolder);
    served.reset(new QTemporaryDir);
    QVERIFY(game->isReady());
    // This first client publishes at the served root. Every test replaces it with one under
    // /client, the path the options point at.
    client.reset(new PublishedClient(served->path()));
    nginx.reset(new NginxServer);
    QVERIFY(nginx->start(served->path()));
    options = RemoteOptions();
    // The empty key is the common list, fetched from /client/ on the running nginx.
    options.patchLists.insert(QString(), {0, 1.0f, QString(), nginx->url(QStringLiteral("/client/"))});
}

void UpdaterNginxTest::cleanup()
{
    nginx.reset();
    game.reset();
}

QList<NginxServer::LogLine> UpdaterNginxTest::logFor(const QString& path, int count) const
{
    // Only the lines whose request path is the given one are kept, so the counts below ignore the
    // patch list and the other archives.
    return nginx->waitForAccessLog(0, count, [&path](const NginxServer::LogLine& line) { return line.path == path; });
}

void UpdaterNginxTest::installsAndResumes()
{
    client.reset(new PublishedClient(served->path() + QStringLiteral("/client")));
    // A fixed seed gives the same contents on every run, and sixteen letters from a to p make text
    // that lzma can compress.
    QRandomGenerator random(5);
    QMap<QString, QByteArray> contents;
    for (const QString& name : {QStringLiteral("system\\korvel.exe"), QStringLiteral("data\\maps\\a.bin"),
                                QStringLiteral("readme.txt")}) {
        QByteArray data(150000, Qt::Uninitialized);
        for (char& c : data)
            c = char(random.bounded(16) + 'a');
        contents[name] = data;
        client->add(name, data);
    }
    client->writeList();
    const QByteArray archive = readFileBytes(served->path() + "/client/data/maps/a.bin.lzma");
    // The first 3000 bytes of a.bin's published archive are left in tmp as a partial download, so
    // the run must ask only for the rest.
    writeFile("tmp/data/maps/a.bin.lzma", archive.left(3000));

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QVERIFY2(run.faults.isEmpty(), qPrintable(run.faults.join('\n')));
    QCOMPARE(run.finished, 1);
    for (auto it = contents.cbegin(); it != contents.cend(); ++it)
        QCOMPARE(readFileBytes(diskPath(it.key())), it.value());
    // A finished run removes the tmp folder.
    QVERIFY(!QDir(QStringLiteral("tmp")).exists());

    // There is exactly one request for the archive. nginx answered 206 to bytes=3000- and sent the
    // remaining archive.size() - 3000 bytes, so the kept part was never fetched again.
    const QList<NginxServer::LogLine> resumed = logFor(QStringLiteral("/client/data/maps/a.bin.lzma"), 1);
    QCOMPARE(resumed.size(), 1);
    QCOMPARE(resumed.first().status, 206);
    QCOMPARE(resumed.first().range, QStringLiteral("bytes=3000-"));
    QCOMPARE(resumed.first().bytesSent, qint64(archive.size() - 3000));
}

void UpdaterNginxTest::refusedRangeStartsAfresh()
{
    // A partial archive longer than the one now published (left from an
    // older publication): nginx refuses the range past its end, and only
    // that refusal throws the partial archive away.
    client.reset(new PublishedClient(served->path() + QStringLiteral("/client")));
    const QByteArray content(20000, 'q');
    client->add(QStringLiteral("stale.bin"), content);
    client->writeList();
    const qint64 archiveSize = QFileInfo(served->path() + "/client/stale.bin.lzma").size();
    // The partial file is 500 bytes longer than the archive now served, so a resume asks from past
    // the end: bytes=archiveSize+500-.
    writeFile("tmp/stale.bin.lzma", QByteArray(int(archiveSize) + 500, 's'));

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QVERIFY2(run.faults.isEmpty(), qPrintable(run.faults.join('\n')));
    QVERIFY(run.networkErrors.isEmpty());
    QCOMPARE(run.finished, 1);
    QCOMPARE(readFileBytes("stale.bin"), content);

    const QList<NginxServer::LogLine> lines = logFor(QStringLiteral("/client/stale.bin.lzma"), 2);
    QCOMPARE(lines.size(), 2);
    // The first request is the resume, which nginx refuses with 416. The second asks for the whole
    // archive without a Range header, which nginx logs as "-", and gets 200.
    QCOMPARE(lines[0].status, 416);
    QCOMPARE(lines[0].range, QStringLiteral("bytes=%1-").arg(archiveSize + 500));
    QCOMPARE(lines[1].status, 200);
    QCOMPARE(lines[1].range, QStringLiteral("-"));
}

void UpdaterNginxTest::corruptedArchiveAfterOneRepeat()
{
    client.reset(new PublishedClient(served->path() + QStringLiteral("/client")));
    client->add(QStringLiteral("bad.bin"), QByteArray(20000, 'q'));
    // Flipping one bit of the listed checksum makes the real archive fail its check on every
    // fetch.
    client->entries.first().checksum ^= 0x10;
    client->writeList();

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    // The run ends in the corrupted-archive fault after one repeat, not in a network error.
    QCOMPARE(run.faults, QStringList{"Downloaded patch file bad.bin is corrupted. Please, try to "
                                     "relaunch updater or repeat update."});
    QVERIFY(run.networkErrors.isEmpty());

    // The repeat fetches the whole archive again; the bad copy is not kept.
    const QList<NginxServer::LogLine> lines = logFor(QStringLiteral("/client/bad.bin.lzma"), 2);
    QCOMPARE(lines.size(), 2);
    for (const NginxServer::LogLine& line : lines) {
        QCOMPARE(line.status, 200);
        QCOMPARE(line.range, QStringLiteral("-"));
    }
    // The archive that failed twice is not left in tmp.
    QVERIFY(!QFile::exists("tmp/bad.bin.lzma"));
}

QTEST_GUILESS_MAIN(UpdaterNginxTest)
#include "updater_nginx_test.moc"
