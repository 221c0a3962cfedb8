// The gate in front of the browser: only web addresses get through.
#include "ui/externallinks.h"
#include "tests/support/urlrecorder.h"

#include <QDesktopServices>
#include <QLabel>
#include <QUrl>
#include <QtTest>


// The test object: QTest runs initTestCase first, then each data-driven slot once per row, and
// cleanupTestCase last, so the handlers registered at the start cover every row.
class ExternalLinksTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void onlyWebAddressesOpen_data();
    void onlyWebAddressesOpen();
    void labelLinksGoThroughTheGate_data();
    void labelLinksGoThroughTheGate();

private:
    // Every scheme the rows use, the empty one included, so that any address the gate lets through
    // ends up in the recorder rather than with the system.
    const QStringList schemes = {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
                                 QStringLiteral("javascript"), QStringLiteral("ftp"), QStringLiteral("data"),
                                 QStringLiteral("mailto"), QStringLiteral("steam"), QStringLiteral("")};
    // Receives each open request through its open slot and keeps the URLs in opened; the rows
    // share it, so each row clears it first.
    UrlRecorder recorder;
};

void ExternalLinksTest::initTestCase()
{
    // Registered before any row runs, so an address that passes the gate is recorded and no real
    // browser or file handler starts.
    for (const QString& scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &recorder, "open");
}

void ExternalLinksTest::cleanupTestCase()
{
    // Unregistered at the end so QDesktopServices no longer points at the recorder once the test
    // object is gone.
    for (const QString& scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

void ExternalLinksTest::onlyWebAddressesOpen_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opens");
    QTest::newRow("http") << "http://127.0.0.1/news/12" << true;
    QTest::newRow("https with query") << "https://127.0.0.1:8443/t?id=5&p=2#top" << true;
    // The gate has to ignore the case of the scheme: HTTPS is still a web address.
    QTest::newRow("upper-case scheme") << "HTTPS://127.0.0.1/" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("ftp") << "ftp://127.0.0.1/pub" << false;
    QTest::newRow("data") << "data:text/html,<script>x</script>" << false;
    QTest::newRow("mailto") << "mailto:player@127.0.0.1" << false;
    QTest::newRow("custom scheme") << "steam://run/1" << false;
    QTest::newRow("relative path") << "news/12.html" << false;
    // This row has a host but no scheme, and the next has a scheme but no host; both are refused,
    // so the gate needs a web scheme and a host together.
    QTest::newRow("scheme-relative") << "//127.0.0.1/news" << false;
    QTest::newRow("http without host") << "http:news/12" << false;
    QTest::newRow("windows path") << "C:\\Windows\\system32\\calc.exe" << false;
}

void ExternalLinksTest::onlyWebAddressesOpen()
{
    QFETCH(QString, address);
    QFETCH(bool, opens);
    recorder.opened.clear();
    const QUrl url(address, QUrl::TolerantMode);
    QCOMPARE(openExternalUrl(url), opens);
    // Checks more than the return value: a refused address reaches nothing, and an accepted one
    // reaches the handler exactly once, as the same URL.
    QCOMPARE(recorder.opened, opens ? QList<QUrl>{url} : QList<QUrl>{});
}

void ExternalLinksTest::labelLinksGoThroughTheGate_data()
{
    // The label rows reuse the same table, so links clicked in a label must follow the same rule
    // as direct calls.
    onlyWebAddressesOpen_data();
}

void ExternalLinksTest::labelLinksGoThroughTheGate()
{
    QFETCH(QString, address);
    QFETCH(bool, opens);
    QLabel label;
    // Qt's own link opening is switched on first, to show that routeLabelLinks turns it off; if it
    // stayed on, QLabel would open links itself and bypass the gate.
    label.setOpenExternalLinks(true);
    routeLabelLinks(&label);
    QVERIFY(!label.openExternalLinks());
    recorder.opened.clear();
    emit label.linkActivated(address);
    // Only the count is compared, because the label passes text and the URL built from it is not
    // compared with the row's address.
    QCOMPARE(recorder.opened.size(), opens ? 1 : 0);
}

QTEST_MAIN(ExternalLinksTest)
#include "externallinks_test.moc"
