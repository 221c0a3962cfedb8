#include "control/runsettings.h"

#include "platform/inifile.h"

#include <QDebug>
#include <QSettings>

#include <algorithm>

namespace {

const QString fullCheckRunningKey = QStringLiteral("full_check_running");
const QString clientVersionKey = QStringLiteral("current_client_version");
const QString languageVersionKey = QStringLiteral("current_client_lang_version");
const QString lastSelfCheckKey = QStringLiteral("last_self_check");
const QString localeKey = QStringLiteral("locale");
const QString lastFullCheckKey = QStringLiteral("last_full_check");
const QString maxDownloadRateKey = QStringLiteral("max_download_rate");
const QString fileName = QStringLiteral("updater.ini");
const QString unfinishedCheckKey = QStringLiteral("unfinished_check");
const QString unfinishedFilesKey = QStringLiteral("unfinished_files");

// The self-update is looked for at most once in this many seconds.
constexpr quint32 selfCheckInterval = 3600;

// The shortest decimal text that reads back as the same float: six digits
// would store 123456.7 as 123457, and 123456.8 would then never be fetched.
QString versionText(float version)
{
    for (int digits = 6;; ++digits) {
        const QString text = QString::number(double(version), 'g', digits);
        if (text.toFloat() == version || digits >= 9)
            return text;
    }
}

} // namespace

QString booleanText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// QSettings reads the file as it always has; it never writes it.
RunSettings::RunSettings()
{
    const QSettings file(fileName, QSettings::IniFormat);
    for (const QString& key : file.allKeys())
        values.insert(key, file.value(key));
}

void RunSettings::store(const QList<QPair<QString, QString>>& changes)
{
    for (const auto& change : changes) {
        if (change.second.isNull())
            values.remove(change.first);
        else
            values.insert(change.first, change.second);
    }
    if (!updateIniFile(fileName, changes))
        qWarning().noquote() << "Failed to write" << fileName;
}

bool RunSettings::fullCheckRunning() const
{
    return value(fullCheckRunningKey).toBool();
}

void RunSettings::setFullCheckRunning(bool running)
{
    store({{fullCheckRunningKey, booleanText(running)}});
}

QVariant RunSettings::fullCheckRunningRecord() const
{
    return value(fullCheckRunningKey);
}

void RunSettings::restoreFullCheckRunning(const QVariant& record)
{
    const QVariant current = value(fullCheckRunningKey);
    if (current.isValid() == record.isValid() && current.toString() == record.toString())
        return;
    store({{fullCheckRunningKey, record.isValid() ? record.toString() : QString()}});
}

bool RunSettings::fullCheckDue(int days, qint64 now) const
{
    if (days <= 0)
        return false;
    bool recorded = false;
    const qint64 lastCheck = value(lastFullCheckKey).toLongLong(&recorded);
    constexpr qint64 secondsPerDay = 86400;
    return !recorded || lastCheck > now || now - lastCheck >= qint64(days) * secondsPerDay;
}

void RunSettings::recordFullCheck(qint64 now)
{
    store({{lastFullCheckKey, QString::number(now)}});
}

std::optional<RunSettings::UnfinishedRun> RunSettings::unfinishedRun() const
{
    bool recorded = false;
    const int checkMode = value(unfinishedCheckKey).toInt(&recorded);
    if (!recorded)
        return std::nullopt;
    bool counted = false;
    const int filesLeft = value(unfinishedFilesKey).toInt(&counted);
    // A mode this version does not know is read as the most thorough one.
    constexpr int FullCheck = 0;
    constexpr int QuickCheck = 2;
    return UnfinishedRun{checkMode >= FullCheck && checkMode <= QuickCheck ? checkMode : FullCheck,
                         counted && filesLeft > 0 ? filesLeft : -1};
}

void RunSettings::recordUnfinishedRun(const UnfinishedRun& run)
{
    store({{unfinishedCheckKey, QString::number(run.checkMode)},
           {unfinishedFilesKey, run.filesLeft > 0 ? QString::number(run.filesLeft) : QString()}});
}

void RunSettings::clearUnfinishedRun()
{
    store({{unfinishedCheckKey, QString()}, {unfinishedFilesKey, QString()}});
}

QVariant RunSettings::clientVersion() const
{
    return value(clientVersionKey);
}

QVariant RunSettings::languageVersion() const
{
    return value(languageVersionKey);
}

void RunSettings::recordVersions(float client, float language)
{
    store({{clientVersionKey, versionText(client)}, {languageVersionKey, versionText(language)}});
}

bool RunSettings::selfCheckDue(quint32 now) const
{
    const quint32 lastCheck = value(lastSelfCheckKey).toUInt();
    // Unsigned arithmetic: a clock set back makes the difference huge, so
    // the check runs rather than being put off indefinitely.
    return lastCheck == 0 || quint32(now - lastCheck) > selfCheckInterval;
}

void RunSettings::recordSelfCheck(quint32 now)
{
    store({{lastSelfCheckKey, QString::number(now)}});
}

QString RunSettings::language() const
{
    const QString chosen = value(localeKey).toString();
    return chosen == QLatin1String("en") ? chosen : QStringLiteral("ru");
}

void RunSettings::switchLanguage(const QString& code)
{
    store({{localeKey, code}, {languageVersionKey, QString()}});
}

int RunSettings::parallelDownloads() const
{
    constexpr int Default = 8;
    bool valid = false;
    const int downloads = value(QStringLiteral("parallel_downloads")).toInt(&valid);
    return valid ? std::clamp(downloads, 1, 32) : Default;
}

qint64 RunSettings::maxDownloadRate() const
{
    bool valid = false;
    const qint64 kibPerSecond = value(maxDownloadRateKey).toLongLong(&valid);
    // Far above any link, and safe from overflow in bytes.
    constexpr qint64 MaxKibPerSecond = qint64(1) << 40;
    return valid && kibPerSecond > 0 ? std::min(kibPerSecond, MaxKibPerSecond) * 1024 : 0;
}
