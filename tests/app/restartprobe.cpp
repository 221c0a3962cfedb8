/*
 * Shared by the restarted program and the tests. record runs inside the new copy: it tries the
 * single-instance key, gives it back at once, and writes what it found to newcopy.txt in its
 * working folder. waitForRecord polls for that file from the test side, and takeKey polls for the
 * key itself. Because the key is released before the record is committed, a test that sees the
 * record can start the next copy straight away.
 */
#include "tests/app/restartprobe.h"

#include "process/singleinstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QSharedMemory>
#include <QStringList>
#include <QThread>

namespace {
const QString RecordName = QStringLiteral("newcopy.txt");
}

namespace RestartProbe {

bool record(int argumentCount)
{
    QSharedMemory guard(singleInstanceKey());
    const bool keyWasFree = acquireSingleInstance(guard);
    // Detaching here, before any file work, means the key is already free once the record exists.
    guard.detach();
    const QSettings settings(QStringLiteral("updater.ini"), QSettings::IniFormat);

    QStringList lines;
    lines << QStringLiteral("arguments=%1").arg(argumentCount)
          << QStringLiteral("key_was_free=%1").arg(int(keyWasFree))
          << QStringLiteral("instance_key=%1").arg(guard.key())
          << QStringLiteral("locale=%1").arg(settings.value(QStringLiteral("locale")).toString())
          << QStringLiteral("has_lang_version=%1")
                 .arg(int(settings.contains(QStringLiteral("current_client_lang_version"))));

    // Whole or not at all: the waiting side reads it as soon as it exists.
    QSaveFile file(RecordName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(lines.join(QLatin1Char('\n')).toUtf8());
    // The record appears under its final name only if commit succeeds; a failed write leaves no
    // partial file behind.
    return file.commit();
}

bool takeKey(QSharedMemory& guard, int ms)
{
    QElapsedTimer waited;
    waited.start();
    // Tries the key every 50 ms. The timeout is checked only after a failed try, so the last
    // attempt may come up to 50 ms past ms.
    while (!acquireSingleInstance(guard)) {
        if (waited.elapsed() > ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

QMap<QString, QString> waitForRecord(const QString& folder, int ms)
{
    QFile file(QDir(folder).filePath(RecordName));
    QElapsedTimer waited;
    waited.start();
    // Polls every 20 ms. If the file never appears, open fails below and an empty map is returned,
    // so every compare on it fails.
    while (!file.exists() && waited.elapsed() < ms)
        QThread::msleep(20);
    QMap<QString, QString> values;
    if (!file.open(QIODevice::ReadOnly))
        return values;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const int equals = line.indexOf(QLatin1Char('='));
        // equals > 0 skips lines without '=' and lines with an empty key. Only the first '='
        // splits a line, so a value may itself contain '='.
        if (equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1));
    }
    return values;
}

} // namespace RestartProbe
