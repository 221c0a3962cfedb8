// The test servers themselves: other tests trust their range handling and faults.
#include "tests/support/loopbackserver.h"
#include "tests/support/nginxserver.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Fetched
{
    int status = 0;
    QByteArray body;
    QByteArray contentRange;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

Fetched fetch(const QString& url, const QByteArray& range = QByteArray())
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    if (!range.isEmpty())
        request.setRawHeader("Range", range);
    QNetworkReply* reply = manager.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(10000);
    Fetched result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.contentRange = reply->rawHeader("Content-Range");
    result.error = reply->error();
    delete reply;
    return result;
}

} // namespace

class TestServersTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ranges_data();
    void ranges();
    void loopbackFaults();

private:
    QTemporaryDir root;
    LoopbackHttpServer loopback;
    NginxServer nginx;
    const QByteArray content = "0123456789abcdefghij";
};

void TestServersTest::initTestCase()
{
    QVERIFY(root.isValid());
    QFile file(root.filePath("file.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QVERIFY(loopback.start());
    loopback.serveDirectory(root.path());
    QVERIFY(NginxServer::available());
    QVERIFY2(nginx.start(root.path()), qPrintable(nginx.errorLog()));
}

void TestServersTest::ranges_data()
{
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("whole") << QByteArray() << 200 << content;
    QTest::newRow("open range") << QByteArray("bytes=15-") << 206 << content.mid(15);
    QTest::newRow("closed range") << QByteArray("bytes=2-4") << 206 << content.mid(2, 3);
    QTest::newRow("past the end") << QByteArray("bytes=20-") << 416 << QByteArray();
}

void TestServersTest::ranges()
{
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    // Every earlier request's line is in: each row waits for its own.
    const int logged = nginx.accessLog().size();
    for (const QString& url : {loopback.url("/file.bin"), nginx.url("/file.bin")}) {
        const Fetched got = fetch(url, range);
        QCOMPARE(got.status, status);
        if (status != 416)
            QCOMPARE(got.body, body);
        else
            QCOMPARE(got.contentRange, QByteArray("bytes */20"));
    }
    QCOMPARE(loopback.requestsFor("/file.bin").last().header("Range"), range);
    const QList<NginxServer::LogLine> lines = nginx.waitForAccessLog(logged, 1);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().status, status);
    QCOMPARE(lines.first().range, range.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(range));
}

void TestServersTest::loopbackFaults()
{
    ServerFault ignore;
    ignore.ignoreRange = true;
    loopback.setFault("/file.bin", ignore);
    QCOMPARE(fetch(loopback.url("/file.bin"), "bytes=5-").status, 200);

    ServerFault drop;
    drop.closeAfterBytes = 7;
    drop.remaining = 1;
    loopback.setFault("/file.bin", drop);
    const Fetched cut = fetch(loopback.url("/file.bin"));
    QVERIFY(cut.error != QNetworkReply::NoError);
    QCOMPARE(fetch(loopback.url("/file.bin")).body, content); // the fault was used up
    loopback.clearFaults();
}

QTEST_GUILESS_MAIN(TestServersTest)
#include "testservers_test.moc"
