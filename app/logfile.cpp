/*
 * Routes Qt's messages through writeLine, which formats each one with formatLogLine and writes it
 * to stderr, the log file, or both. The two file-scope variables are the shared state:
 * installLogFile sets them before it installs the handler. installStderrLog installs the handler
 * with stderr echo left on and no file.
 */
#include "app/logfile.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace {

// Null when no log file was opened or fopen failed; writeLine then skips the file.
FILE* logStream = nullptr;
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
    // Fallback for a value outside the listed enumerators.
    return "debug";
}

void writeLine(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    const QByteArray line = formatLogLine(type, QDateTime::currentDateTime(), message).toUtf8() + '\n';
    if (echoToStderr)
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    if (logStream) {
        std::fwrite(line.constData(), 1, size_t(line.size()), logStream);
        std::fflush(logStream); // a crash must not swallow the last lines
    }
}

} // namespace

QString formatLogLine(QtMsgType type, const QDateTime& time, const QString& message)
{
    const QString prefix = time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QLatin1String(" [")
                           + QLatin1String(levelName(type)) + QLatin1String("] ");
    // Each line of a multi-line message gets its own prefix: "a\nb" at info level gives two lines,
    // each starting with the time and " [info] ".
    QStringList lines = message.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line.prepend(prefix);
    return lines.join(QLatin1Char('\n'));
}

void installLogFile(const QString& fileName, bool toStderr)
{
    echoToStderr = toStderr;
    const QString previous = fileName + QLatin1String(".1");
    QFile::remove(previous);
    // Any older ".1" file is removed first so the current file can be renamed into its place; when
    // no log exists yet, the rename simply fails.
    QFile::rename(fileName, previous);
    logStream = std::fopen(QFile::encodeName(fileName).constData(), "w");
    qInstallMessageHandler(writeLine);
}

void installStderrLog()
{
    qInstallMessageHandler(writeLine);
}
