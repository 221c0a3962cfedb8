#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A real nginx for tests: serves a folder on 127.0.0.1 and a free port, with
// a config of its own, and stops with the object. Its access log records
// method, path, status, the Range header and the bytes sent of each request.
class NginxServer
{
public:
    NginxServer();
    ~NginxServer();

    static bool available(); // the nginx binary is installed
    bool start(const QString& root);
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
    QString errorLog() const;

private:
    QTemporaryDir prefix;
    QProcess process;
    quint16 serverPort = 0;
};
