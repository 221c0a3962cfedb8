#include "app/logfile.h"

#include <QFile>
#include <QString>

#include <cstdio>

namespace {

FILE* logStream = nullptr;
bool echoToStderr = true;

void writeLine(QtMsgType, const QMessageLogContext&, const QString& message)
{
    const QByteArray line = message.toUtf8() + '\n';
    if (echoToStderr)
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    if (logStream) {
        std::fwrite(line.constData(), 1, size_t(line.size()), logStream);
        std::fflush(logStream); // a crash must not swallow the last lines
    }
}

} // namespace

void installLogFile(const QString& fileName, bool toStderr)
{
    echoToStderr = toStderr;
    const QString previous = fileName + QLatin1String(".1");
    QFile::remove(previous);
    QFile::rename(fileName, previous);
    logStream = std::fopen(QFile::encodeName(fileName).constData(), "w");
    qInstallMessageHandler(writeLine);
}
