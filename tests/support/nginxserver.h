#pragma once

#include "tests/support/tiedprocess.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// A real nginx for tests: serves a folder on 127.0.0.1 and a free port, with
// a config of its own, and stops with the object (or with the test process,
// should that crash). Its access log records method, path, status, the Range
// header and the bytes sent of each request. Its output goes to files in its
// own folder, never to the test's channels.
class NginxServer
{
public:
    NginxServer();
    ~NginxServer();

    static bool available(); // the nginx binary is installed
    // A port on 127.0.0.1 that nothing listens on now.
    static quint16 freePort();
    // `serverConfig` goes into the server block of `root` (locations, say),
    // `httpConfig` beside it (further server blocks).
    bool start(const QString& root, const QString& serverConfig = QString(),
               const QString& httpConfig = QString());
    void stop();

    quint16 port() const { return serverPort; }
    QString url(const QString& path) const;

    struct LogLine
    {
        QString method;
        QString path;
        int status = 0;
        QString range; // "-" when the request had none
        qint64 bytesSent = 0;
    };
    QList<LogLine> accessLog() const;
    // nginx writes a request's line after the client has its answer, so a
    // test waits for the lines it expects: the lines from index `from` on
    // that pass `filter` (all when it is empty), once there are `count` of
    // them, or as they stand when `timeoutMs` have passed. Waiting runs the
    // caller's event loop: a proxy in the test may have a request to finish.
    using LineFilter = std::function<bool(const LogLine&)>;
    QList<LogLine> waitForAccessLog(int from, int count, const LineFilter& filter = LineFilter(),
                                    int timeoutMs = 5000) const;
    // What nginx printed (start-up failures) and its error log.
    QString errorLog() const;

private:
    QTemporaryDir prefix;
    TiedProcess process;
    quint16 serverPort = 0;
};
