#include "control/runsettings.h"

#include <algorithm>

namespace {

const QString fullCheckRunningKey = QStringLiteral("full_check_running");
const QString clientVersionKey = QStringLiteral("current_client_version");
const QString languageVersionKey = QStringLiteral("current_client_lang_version");
const QString lastSelfCheckKey = QStringLiteral("last_self_check");
const QString localeKey = QStringLiteral("locale");
const QString lastFullCheckKey = QStringLiteral("last_full_check");
const QString maxDownloadRateKey = QStringLiteral("max_download_rate");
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

RunSettings::RunSettings()
    : settings(QStringLiteral("updater.ini"), QSettings::IniFormat)
{
}

bool RunSettings::fullCheckRunning() const
{
    return settings.value(fullCheckRunningKey).toBool();
}

void RunSettings::setFullCheckRunning(bool running)
{
    settings.setValue(fullCheckRunningKey, running);
}

QVariant RunSettings::fullCheckRunningRecord() const
{
    return settings.value(fullCheckRunningKey);
}

void RunSettings::restoreFullCheckRunning(const QVariant& record)
{
    const QVariant current = settings.value(fullCheckRunningKey);
    if (current.isValid() == record.isValid() && current.toString() == record.toString())
        return;
    if (record.isValid())
        settings.setValue(fullCheckRunningKey, record);
    else
        settings.remove(fullCheckRunningKey);
}

bool RunSettings::fullCheckDue(int days, qint64 now) const
{
    if (days <= 0)
        return false;
    bool recorded = false;
    const qint64 lastCheck = settings.value(lastFullCheckKey).toLongLong(&recorded);
    constexpr qint64 secondsPerDay = 86400;
    return !recorded || lastCheck > now || now - lastCheck >= qint64(days) * secondsPerDay;
}

void RunSettings::recordFullCheck(qint64 now)
{
    settings.setValue(lastFullCheckKey, now);
}

std::optional<RunSettings::UnfinishedRun> RunSettings::unfinishedRun() const
{
    bool recorded = false;
    const int checkMode = settings.value(unfinishedCheckKey).toInt(&recorded);
    if (!recorded)
        return std::nullopt;
    bool counted = false;
    const int filesLeft = settings.value(unfinishedFilesKey).toInt(&counted);
    // A mode this version does not know is read as the most thorough one.
    constexpr int FullCheck = 0;
    constexpr int QuickCheck = 2;
    return UnfinishedRun{checkMode >= FullCheck && checkMode <= QuickCheck ? checkMode : FullCheck,
                         counted && filesLeft > 0 ? filesLeft : -1};
}

void RunSettings::recordUnfinishedRun(const UnfinishedRun& run)
{
    settings.setValue(unfinishedCheckKey, run.checkMode);
    if (run.filesLeft > 0)
        settings.setValue(unfinishedFilesKey, run.filesLeft);
    else
        settings.remove(unfinishedFilesKey);
}

void RunSettings::clearUnfinishedRun()
{
    settings.remove(unfinishedCheckKey);
    settings.remove(unfinishedFilesKey);
}

QVariant RunSettings::clientVersion() const
{
    return settings.value(clientVersionKey);
}

QVariant RunSettings::languageVersion() const
{
    return settings.value(languageVersionKey);
}

void RunSettings::recordVersions(float client, float language)
{
    settings.setValue(clientVersionKey, versionText(client));
    settings.setValue(languageVersionKey, versionText(language));
}

bool RunSettings::selfCheckDue(quint32 now) const
{
    const quint32 lastCheck = settings.value(lastSelfCheckKey).toUInt();
    // Unsigned arithmetic: a clock set back makes the difference huge, so
    // the check runs rather than being put off indefinitely.
    return lastCheck == 0 || quint32(now - lastCheck) > selfCheckInterval;
}

void RunSettings::recordSelfCheck(quint32 now)
{
    settings.setValue(lastSelfCheckKey, now);
    settings.sync();
}

QString RunSettings::language() const
{
    const QString chosen = settings.value(localeKey).toString();
    return chosen == QLatin1String("en") ? chosen : QStringLiteral("ru");
}

void RunSettings::switchLanguage(const QString& code)
{
    settings.setValue(localeKey, code);
    settings.remove(languageVersionKey);
    settings.sync();
}

void RunSettings::sync()
{
    settings.sync();
}

int RunSettings::parallelDownloads() const
{
    constexpr int Default = 8;
    bool valid = false;
    const int value = settings.value(QStringLiteral("parallel_downloads")).toInt(&valid);
    return valid ? std::clamp(value, 1, 32) : Default;
}

qint64 RunSettings::maxDownloadRate() const
{
    bool valid = false;
    const qint64 kibPerSecond = settings.value(maxDownloadRateKey).toLongLong(&valid);
    // Far above any link, and safe from overflow in bytes.
    constexpr qint64 MaxKibPerSecond = qint64(1) << 40;
    return valid && kibPerSecond > 0 ? std::min(kibPerSecond, MaxKibPerSecond) * 1024 : 0;
}
