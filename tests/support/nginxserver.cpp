#include "tests/support/nginxserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace {

QString nginxBinary()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    return found.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("nginx"), {"/usr/sbin", "/sbin"}) : found;
}

} // namespace

NginxServer::NginxServer() = default;

NginxServer::~NginxServer()
{
    stop();
}

bool NginxServer::available()
{
    return !nginxBinary().isEmpty();
}

quint16 NginxServer::freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool NginxServer::start(const QString& root, const QString& serverConfig, const QString& httpConfig)
{
    if (!prefix.isValid() || !available())
        return false;
    serverPort = freePort();
    const QString dir = prefix.path();
    QDir(dir).mkpath(QStringLiteral("temp"));
    // One process, no user switch: the test's own (private) folders stay readable.
    const QString config = QStringLiteral(R"(
daemon off;
master_process off;
worker_processes 1;
pid %1/nginx.pid;
error_log %1/error.log info;
events { worker_connections 64; }
http {
    default_type application/octet-stream;
    types { application/xml xml; }
    log_format ranges '$request_method $uri $status "$http_range" $body_bytes_sent';
    access_log %1/access.log ranges;
    client_body_temp_path %1/temp/body;
    proxy_temp_path %1/temp/proxy;
    fastcgi_temp_path %1/temp/fastcgi;
    uwsgi_temp_path %1/temp/uwsgi;
    scgi_temp_path %1/temp/scgi;
    sendfile on;
    server {
        listen 127.0.0.1:%2;
        root %3;
        location / { }
        %4
    }
    %5
}
)").arg(dir).arg(serverPort).arg(QDir(root).absolutePath(), serverConfig, httpConfig);
    QFile file(dir + QStringLiteral("/nginx.conf"));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
        return false;
    file.close();

    process.setStandardOutputFile(dir + QStringLiteral("/stdout.log"));
    process.setStandardErrorFile(dir + QStringLiteral("/stderr.log"));
    process.start(nginxBinary(), {"-p", dir, "-c", file.fileName()});
    if (!process.waitForStarted(5000))
        return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, serverPort);
        if (probe.waitForConnected(100))
            return true;
        if (process.state() != QProcess::Running)
            return false;
        QThread::msleep(50);
    }
    return false;
}

void NginxServer::stop()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

QString NginxServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort).arg(path);
}

QList<NginxServer::LogLine> NginxServer::accessLog() const
{
    QList<LogLine> lines;
    QFile file(prefix.path() + QStringLiteral("/access.log"));
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    while (!file.atEnd()) {
        const QString text = QString::fromUtf8(file.readLine()).trimmed();
        const int quote = text.indexOf(QLatin1Char('"'));
        const int closing = text.lastIndexOf(QLatin1Char('"'));
        if (quote < 0 || closing <= quote)
            continue;
        const QStringList head = text.left(quote).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (head.size() < 3)
            continue;
        LogLine line;
        // $uri is decoded: a path may hold spaces, the status is the last word.
        line.method = head.first();
        line.path = head.mid(1, head.size() - 2).join(QLatin1Char(' '));
        line.status = head.last().toInt();
        line.range = text.mid(quote + 1, closing - quote - 1);
        line.bytesSent = text.mid(closing + 1).trimmed().toLongLong();
        lines.append(line);
    }
    return lines;
}

QList<NginxServer::LogLine> NginxServer::waitForAccessLog(int from, int count, const LineFilter& filter,
                                                          int timeoutMs) const
{
    const auto wanted = [&] {
        const QList<LogLine> log = accessLog();
        QList<LogLine> lines;
        for (int i = from; i < log.size(); ++i) {
            if (!filter || filter(log[i]))
                lines.append(log[i]);
        }
        return lines;
    };
    const QDeadlineTimer deadline(timeoutMs);
    QList<LogLine> lines = wanted();
    while (lines.size() < count && !deadline.hasExpired()) {
        QEventLoop pause;
        QTimer::singleShot(20, &pause, &QEventLoop::quit);
        pause.exec();
        lines = wanted();
    }
    return lines;
}

QString NginxServer::errorLog() const
{
    QString text;
    for (const char* name : {"/stderr.log", "/error.log"}) {
        QFile file(prefix.path() + QLatin1String(name));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}
