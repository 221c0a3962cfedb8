// Mirrors as players meet them: the real korvel-updater --headless (built
// with the test key) against real nginx instances on 127.0.0.1 that serve
// one signed publication from several places. The primary is down, refuses
// or answers errors; one mirror serves an older publication, another a
// tampered copy; one serves the publication. The run must complete from the
// good copy without a prompt, install exactly the published bytes and say
// in its log and JSON which place served what.
#include "process/singleinstance.h"
#include "tests/support/commandrun.h"
#include "tests/support/nginxserver.h"
#include "tests/support/programenvironment.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

namespace {

constexpr int RunTimeoutMs = 120000;
const QStringList OwnFiles{QStringLiteral("updater.ini"), QStringLiteral("updater.ini.lock"),
                           QStringLiteral("pathlist.xml"), QStringLiteral("cache.dat"),
                           QStringLiteral("updater.log"), QStringLiteral("updater.log.1"),
                           QStringLiteral("updater.lock"), QStringLiteral("options.last.xml"),
                           QStringLiteral("options.last.xml.sig")};

FileTree clientOf(quint32 seed)
{
    FileTree client;
    client.insert(QStringLiteral("game.exe"), noiseBytes(30000, 1));
    for (int i = 0; i < 6; ++i)
        client.insert(QStringLiteral("data/pack%1.bin").arg(i), noiseBytes(200000 + i * 50000, seed + quint32(i)));
    return client;
}

CommandRun publish(const QString& source, const QString& out, const QString& version, const QString& baseUrl,
                   const QStringList& mirrors)
{
    QStringList arguments{QStringLiteral("build"),       QStringLiteral("--client"),  source,
                          QStringLiteral("--client-version"), version,              QStringLiteral("--base-url"),
                          baseUrl,                        QStringLiteral("--out"),     out,
                          QStringLiteral("--title"),      QStringLiteral("Korvel"),    QStringLiteral("--program"),
                          QStringLiteral("game.exe"),     QStringLiteral("--level"),   QStringLiteral("0"),
                          QStringLiteral("--key"),        QStringLiteral(KORVEL_TESTKEY_PATH)};
    for (const QString& mirror : mirrors)
        arguments << QStringLiteral("--mirror") << mirror;
    return runCommand(QStringLiteral(KORVEL_PUBLISH_PATH), arguments);
}

// Every archive of the tree with one byte changed in its middle: lengths
// stay, so only the checksums tell.
FileTree tampered(FileTree tree)
{
    for (auto file = tree.begin(); file != tree.end(); ++file) {
        if (file.key().endsWith(QLatin1String(".lzma")) && !file.value().isEmpty())
            file.value()[file.value().size() / 2] = char(file.value().at(file.value().size() / 2) ^ 0x5A);
    }
    return tree;
}

} // namespace

class MirrorTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void failsOverToTheGoodCopy_data();
    void failsOverToTheGoodCopy();

private:
    QTemporaryDir work;
    NginxServer copies; // the stale and the tampered mirror
    NginxServer good;   // the good mirror, which also serves the options
};

void MirrorTest::initTestCase()
{
    if (!NginxServer::available())
        QSKIP("nginx is not installed");
    QVERIFY(work.isValid());
    if (qEnvironmentVariableIsSet("KORVEL_E2E_KEEP")) {
        work.setAutoRemove(false);
        qInfo("Keeping %s", qPrintable(work.path()));
    }
    QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("copies"))));
    QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("good"))));
    QVERIFY2(copies.start(work.filePath(QStringLiteral("copies"))), qPrintable(copies.errorLog()));
    QVERIFY2(good.start(work.filePath(QStringLiteral("good"))), qPrintable(good.errorLog()));
}

void MirrorTest::failsOverToTheGoodCopy_data()
{
    QTest::addColumn<QString>("primary"); // what the primary does
    QTest::addColumn<QStringList>("order"); // the mirrors' order, first asked first
    QTest::addColumn<QString>("program");   // the updater built with the test key, or without keys

    const QStringList badFirst{QStringLiteral("stale"), QStringLiteral("tampered"), QStringLiteral("good")};
    const QString keyed = QStringLiteral(KORVEL_TESTKEY_UPDATER_PATH);
    QTest::newRow("primary down, the bad copies asked first") << "down" << badFirst << keyed;
    QTest::newRow("primary answers 503") << "503" << badFirst << keyed;
    QTest::newRow("primary has lost the files (404)") << "404" << badFirst << keyed;
    QTest::newRow("primary down, tampered copy first")
        << "down" << QStringList{QStringLiteral("tampered"), QStringLiteral("good"), QStringLiteral("stale")} << keyed;
    // Without keys nothing a mirror sends could be checked: the primary alone.
    QTest::newRow("an updater without keys ignores the mirrors")
        << "down" << QStringList{QStringLiteral("good")} << QStringLiteral(KORVEL_UPDATER_PATH);
}

void MirrorTest::failsOverToTheGoodCopy()
{
    QFETCH(QString, primary);
    QFETCH(QStringList, order);
    QFETCH(QString, program);

    const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[^a-z0-9]+"), "-");
    const QString root = work.filePath(name);
    NginxServer primaryServer;
    QVERIFY(QDir().mkpath(root + QStringLiteral("/primary")));
    const QString primaryConfig = primary == QLatin1String("503") ? QStringLiteral("location /site/ { return 503; }")
                                                                  : QString();
    QVERIFY2(primaryServer.start(root + QStringLiteral("/primary"), primaryConfig), qPrintable(primaryServer.errorLog()));
    const QString base = primaryServer.url(QStringLiteral("/site/"));
    const QMap<QString, QString> places{{QStringLiteral("stale"), copies.url(QLatin1Char('/') + name + QStringLiteral("-stale/"))},
                                        {QStringLiteral("tampered"), copies.url(QLatin1Char('/') + name + QStringLiteral("-tampered/"))},
                                        {QStringLiteral("good"), good.url(QLatin1Char('/') + name + QLatin1Char('/'))}};
    QStringList mirrors;
    for (int i = 0; i < order.size(); ++i)
        mirrors << places.value(order.at(i)) + QStringLiteral(",order=%1").arg(i + 1);

    // An older publication, then the current one; the mirrors get copies.
    const FileTree older = clientOf(100);
    FileTree current = clientOf(200);
    current.insert(QStringLiteral("game.exe"), older.value(QStringLiteral("game.exe"))); // unchanged
    const QString site = root + QStringLiteral("/site");
    QVERIFY(writeTree(root + QStringLiteral("/source-old"), older));
    QVERIFY(writeTree(root + QStringLiteral("/source"), current));
    CommandRun run = publish(root + QStringLiteral("/source-old"), site, QStringLiteral("1.4"), base, mirrors);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(writeTree(work.filePath(QStringLiteral("copies/") + name + QStringLiteral("-stale")), readTree(site)));
    run = publish(root + QStringLiteral("/source"), site, QStringLiteral("1.5"), base, mirrors);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    FileTree published = readTree(site);
    for (const QString& path : published.keys()) {
        if (path.startsWith(QLatin1String(".publish/")))
            published.remove(path);
    }
    QVERIFY(writeTree(work.filePath(QStringLiteral("good/") + name), published));
    QVERIFY(writeTree(work.filePath(QStringLiteral("copies/") + name + QStringLiteral("-tampered")), tampered(published)));
    if (primary == QLatin1String("down"))
        primaryServer.stop();
    else if (primary == QLatin1String("503"))
        QVERIFY(writeTree(root + QStringLiteral("/primary/site"), published));
    // "404": the primary's folder stays empty.

    const QString game = root + QStringLiteral("/game");
    QVERIFY(QDir().mkpath(game));
    const QProcessEnvironment environment = programEnvironment();
    for (const QString& key : environment.keys())
        qputenv(qPrintable(key), environment.value(key).toLocal8Bit());
    qputenv("KORVEL_OPTIONS_URL", (places.value(QStringLiteral("good")) + QStringLiteral("updater/options.v2.xml")).toUtf8());
    qputenv("KORVEL_NEWS_URL", good.url(QStringLiteral("/news")).toUtf8());
    run = runCommand(program, {QStringLiteral("--headless"), QStringLiteral("--json"), QStringLiteral("--game-dir"), game},
                     RunTimeoutMs);
    const QString log = QString::fromUtf8(readFileBytes(game + QStringLiteral("/updater.log")));
    if (program == QLatin1String(KORVEL_UPDATER_PATH)) {
        QVERIFY2(run.exitCode > 0, qPrintable(run.out + run.err + log));
        QVERIFY2(log.contains(QStringLiteral("Mirrors ignored: the update information is not signed")), qPrintable(log));
        QVERIFY2(!log.contains(places.value(QStringLiteral("good")) + QStringLiteral("client/")), qPrintable(log));
        QCOMPARE(readTree(game, OwnFiles), FileTree());
        return;
    }
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err + log));

    // Exactly the published bytes, nothing of the stale or tampered copies.
    QCOMPARE(readTree(game, OwnFiles), current);
    // No prompt, no automatic retry: the failover needed none.
    QVERIFY2(!run.out.contains(QLatin1String("automatic retry")), qPrintable(run.out));
    // The log says where each archive came from, and what was set aside.
    for (const QString& file : current.keys()) {
        const QString from = QStringLiteral("Archive %1 fetched from %2")
                                 .arg(QString(file).replace(QLatin1Char('/'), QLatin1Char('\\')), places.value(QStringLiteral("good")));
        QVERIFY2(log.contains(from), qPrintable(from + QLatin1Char('\n') + log));
    }
    // Each bad place before the good one was set aside: the primary after
    // its failures, the stale copy for its list, the tampered one for its
    // first archive.
    QStringList setAside{base};
    for (const QString& place : order.mid(0, order.indexOf(QStringLiteral("good"))))
        setAside << places.value(place);
    for (const QString& place : setAside)
        QVERIFY2(log.contains(QStringLiteral("Mirror set aside for 120 s: ") + place), qPrintable(place + QLatin1Char('\n') + log));
    // The JSON names the place that serves each file.
    bool named = false;
    for (const QString& line : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        named = named || object.value(QStringLiteral("mirror")).toString() == places.value(QStringLiteral("good"));
    }
    QVERIFY2(named, qPrintable(run.out));
}

QTEST_GUILESS_MAIN(MirrorTest)
#include "mirror_test.moc"
