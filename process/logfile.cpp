#include "process/logfile.h"

#include "platform/atomicfile.h"
#include "platform/gamepath.h"

#include <QDateTime>
#include <QDebug>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <mutex>

namespace {

// Lines come from worker threads too.
std::mutex logMutex;
std::unique_ptr<AtomicFile> logFile;
bool echoToStderr = true;

const char* levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "error";
    case QtFatalMsg:
        return "fatal";
    }
    return "debug";
}

// Qt warns so on every lost connection, after the reply already carries the
// error we report ourselves: the line says nothing to a player.
bool isQtNoise(const QString& message)
{
    return message.startsWith(QLatin1String("QNetworkReplyImplPrivate::error: Internal problem"));
}

void writeLine(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (isQtNoise(message))
        return;
    const QByteArray line = formatLogLine(type, QDateTime::currentDateTime(), message).toUtf8() + '\n';
    if (echoToStderr)
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    const std::lock_guard<std::mutex> lock(logMutex);
    // Unbuffered: a crash must not swallow the last lines.
    if (logFile)
        logFile->device().write(line);
}

} // namespace

QString formatLogLine(QtMsgType type, const QDateTime& time, const QString& message)
{
    const QString prefix = time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QLatin1String(" [")
                           + QLatin1String(levelName(type)) + QLatin1String("] ");
    QStringList lines = message.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line.prepend(prefix);
    return lines.join(QLatin1Char('\n'));
}

void installLogFile(const QString& fileName, bool toStderr)
{
    echoToStderr = toStderr;
    // Renames move a link at either name itself; the new log is a file of
    // our own that takes the name at once and is then written to.
    replaceGameFile(fileName, fileName + QLatin1String(".1"));
    auto file = std::make_unique<AtomicFile>(fileName);
    if (file->open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file->putInPlace())
        logFile = std::move(file);
    qInstallMessageHandler(writeLine);
    if (!logFile)
        qWarning().noquote() << "Cannot write the log file" << fileName;
}

void installStderrLog()
{
    qInstallMessageHandler(writeLine);
}
