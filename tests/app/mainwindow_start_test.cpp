// The window's start: version label, title before and after the options.
#include "tests/support/loopbackserver.h"
#include "ui/mainwindow.h"

#include "ui/basicdialog.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

namespace {
QString logged;
void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    logged += message + QLatin1Char('\n');
}
} // namespace

class MainWindowStartTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void titleComesFromTheOptions_data();
    void titleComesFromTheOptions();

private:
    LoopbackHttpServer server;
    QTemporaryDir gameFolder;
};

void MainWindowStartTest::initTestCase()
{
    QVERIFY(server.start());
    QVERIFY(gameFolder.isValid());
    QVERIFY(QDir::setCurrent(gameFolder.path()));
    qputenv("KORVEL_NEWS_URL", server.url("/news").toUtf8());
}

void MainWindowStartTest::titleComesFromTheOptions_data()
{
    QTest::addColumn<QByteArray>("optionsPath");
    QTest::addColumn<QString>("title");
    QTest::newRow("options arrive") << QByteArray("/updater/options.v2.xml") << "Korvel Online";
    // No options: the title stays the form's own (and the retry prompt shows).
    QTest::newRow("options missing") << QByteArray("/missing.xml") << QString();
}

void MainWindowStartTest::titleComesFromTheOptions()
{
    QFETCH(QByteArray, optionsPath);
    QFETCH(QString, title);
    server.setResponse("/updater/options.v2.xml",
                       CannedResponse{200, "<options><title>Korvel Online</title></options>", {}});
    qputenv("KORVEL_OPTIONS_URL", server.url(QString::fromLatin1(optionsPath)).toUtf8());

    MainWindow window(RunConfiguration{QStringLiteral("ru")});
    auto* version = window.findChild<QLabel*>(QStringLiteral("lbVersion"));
    QVERIFY(version);
    QCOMPARE(version->text(), QStringLiteral("v2.14"));
    const QString formTitle = window.windowTitle();
    QVERIFY(formTitle != QLatin1String("Korvel Online")); // the form's own title until then

    // What follows the options (the self-update check, the retry prompt of a
    // run without patch lists) waits for answers this test does not give.
    QTimer promptCloser;
    connect(&promptCloser, &QTimer::timeout, &window, [&window] {
        const QList<BasicDialog*> prompts = window.findChildren<BasicDialog*>();
        for (BasicDialog* prompt : prompts)
            prompt->reject();
    });
    promptCloser.start(20);

    server.clearRequests();
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    window.start();
    QTRY_COMPARE_WITH_TIMEOUT(server.requestsFor(optionsPath).size(), 1, 10000);
    // Once the reply has been handled the title is the options' own.
    QTRY_VERIFY_WITH_TIMEOUT(logged.contains("OptionsFile Data size:"), 10000);
    QCOMPARE(window.windowTitle(), title.isNull() ? formTitle : title);
}

QTEST_MAIN(MainWindowStartTest)
#include "mainwindow_start_test.moc"
