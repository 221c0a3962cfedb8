// The language a player chose reaches the real program at its next start:
// "locale" in updater.ini picks the language patch list it fetches. Before
// any choice the system's language does when the window speaks it, else
// Russian, and the finished run records the language it installed.
#include "tests/support/loopbackserver.h"
#include "tests/support/programenvironment.h"
#include "tests/support/tiedprocess.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class StartLanguageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void languagePatchList_data();
    void languagePatchList();

private:
    LoopbackHttpServer server;
};

void StartLanguageTest::initTestCase()
{
    QVERIFY(server.start());
    const QByteArray options = QStringLiteral(
        "<options><title>Korvel test</title>"
        "<patchlist id=\"1\" version=\"1\">%1/client/</patchlist>"
        "<patchlist id=\"2\" version=\"1\" lang=\"ru\">%1/ru/</patchlist>"
        "<patchlist id=\"3\" version=\"1\" lang=\"en\">%1/en/</patchlist>"
        "</options>").arg(server.baseUrl()).toUtf8();
    server.setResponse("/updater/options.v2.xml", CannedResponse{200, options, {}});
    for (const QByteArray list : {"/client/patchlist.xml", "/ru/patchlist.xml", "/en/patchlist.xml"})
        server.setResponse(list, CannedResponse{200, "<patchlist/>", {}});
}

void StartLanguageTest::languagePatchList_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("system"); // the user interface languages of the system
    QTest::addColumn<QByteArray>("fetched");
    QTest::addColumn<QByteArray>("notFetched");
    const QByteArray en("/en/patchlist.xml");
    const QByteArray ru("/ru/patchlist.xml");
    QTest::newRow("english") << QByteArray("locale=en\n") << "" << en << ru;
    QTest::newRow("russian") << QByteArray("locale=ru\n") << "" << ru << en;
    QTest::newRow("none chosen") << QByteArray() << "" << ru << en;
    QTest::newRow("unknown code") << QByteArray("locale=fr\n") << "" << ru << en;
    QTest::newRow("none chosen, an English system") << QByteArray() << "en_GB:ru" << en << ru;
    QTest::newRow("none chosen, a Russian system") << QByteArray() << "ru_RU" << ru << en;
    QTest::newRow("none chosen, a German system") << QByteArray() << "de_DE:en" << ru << en;
    QTest::newRow("russian chosen, an English system") << QByteArray("locale=ru\n") << "en_US" << ru << en;
}

void StartLanguageTest::languagePatchList()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, system);
    QFETCH(QByteArray, fetched);
    QFETCH(QByteArray, notFetched);

    QTemporaryDir gameFolder;
    QVERIFY(gameFolder.isValid());
    QFile ini(QDir(gameFolder.path()).filePath(QStringLiteral("updater.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // The self-update was looked for a moment ago: the run follows the options.
    ini.write("[General]\n" + settings + "last_self_check="
              + QByteArray::number(QDateTime::currentSecsSinceEpoch()) + '\n');
    ini.close();
    server.clearRequests();

    TiedProcess updater;
    QProcessEnvironment environment = programEnvironment();
    environment.insert(QStringLiteral("KORVEL_OPTIONS_URL"), server.url(QStringLiteral("/updater/options.v2.xml")));
    environment.insert(QStringLiteral("KORVEL_NEWS_URL"), server.url(QStringLiteral("/news")));
    environment.insert(QStringLiteral("LANGUAGE"), system);
    updater.setProcessEnvironment(environment);
    updater.setWorkingDirectory(gameFolder.path());
    updater.setStandardOutputFile(QProcess::nullDevice());
    updater.setStandardErrorFile(QProcess::nullDevice());
    updater.start(QStringLiteral(KORVEL_UPDATER_PATH), QStringList());
    QVERIFY(updater.waitForStarted());
    auto stop = qScopeGuard([&updater] {
        updater.kill();
        updater.waitForFinished();
    });

    // The common list comes first, the language list right after it.
    QTRY_COMPARE_WITH_TIMEOUT(server.requestsFor(fetched).size(), 1, 30000);
    QCOMPARE(server.requestsFor("/client/patchlist.xml").size(), 1);
    QCOMPARE(server.requestsFor(notFetched).size(), 0);
    // The run installed that language: it stays the game's, whatever the
    // system says at the next start.
    const QString installed = QString::fromLatin1(fetched.mid(1, 2));
    const QString iniPath = ini.fileName();
    QTRY_COMPARE_WITH_TIMEOUT(QSettings(iniPath, QSettings::IniFormat).value(QStringLiteral("locale")).toString(),
                              installed, 30000);
}

QTEST_GUILESS_MAIN(StartLanguageTest)
#include "startlanguage_test.moc"
