/*
 * Reads and writes the run records kept between starts, each under its own key, through the shared
 * StateStore. Every setter returns the store's write result, and keys that belong together go in
 * one write call. Numbers are stored as decimal text and are mostly read back with a validity
 * check, so a missing or garbled value falls back to a default rather than passing as a real
 * record.
 */
#include "control/runsettings.h"

#include "state/statestore.h"

#include <QLocale>

#include <algorithm>

namespace {

// These texts are the key names in updater.ini, so renaming one loses what earlier starts recorded
// under it.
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
    // Nine significant digits always read back as the same float, so the cap ends the loop by
    // then; it also keeps a NaN, which never equals itself, from looping forever.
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

RunSettings::RunSettings(StateStore& store)
    : store(store)
{
}

QVariant RunSettings::value(const QString& key) const
{
    return store.value(key);
}

bool RunSettings::fullCheckRunning() const
{
    return value(fullCheckRunningKey).toBool();
}

bool RunSettings::setFullCheckRunning(bool running)
{
    return store.write({{fullCheckRunningKey, booleanText(running)}});
}

QVariant RunSettings::fullCheckRunningRecord() const
{
    return value(fullCheckRunningKey);
}

bool RunSettings::restoreFullCheckRunning(const QVariant& record)
{
    const QVariant current = value(fullCheckRunningKey);
    // Presence and text are compared, so putting back the value already there writes nothing and
    // cannot fail on the disk.
    if (current.isValid() == record.isValid() && current.toString() == record.toString())
        return true;
    return store.write({{fullCheckRunningKey, record.isValid() ? record.toString() : QString()}});
}

bool RunSettings::fullCheckDue(int days, qint64 now) const
{
    if (days <= 0)
        return false;
    bool recorded = false;
    const qint64 lastCheck = value(lastFullCheckKey).toLongLong(&recorded);
    constexpr qint64 secondsPerDay = 86400;
    // Example with days 7 (604800 s): a check recorded at 1000 is due from now 605800 on; a record
    // of 2000 read at now 1500 lies in the future and is due at once.
    return !recorded || lastCheck > now || now - lastCheck >= qint64(days) * secondsPerDay;
}

bool RunSettings::recordFullCheck(qint64 now)
{
    return store.write({{lastFullCheckKey, QString::number(now)}});
}

std::optional<RunSettings::UnfinishedRun> RunSettings::unfinishedRun() const
{
    bool recorded = false;
    const int checkMode = value(unfinishedCheckKey).toInt(&recorded);
    if (!recorded)
        return std::nullopt;
    bool counted = false;
    // A count of 0, a negative count or no count at all comes back as -1, the value for not yet
    // counted.
    const int filesLeft = value(unfinishedFilesKey).toInt(&counted);
    // A mode this version does not know is read as the most thorough one.
    const bool known = checkMode >= Updater::FullCheck && checkMode <= Updater::QuickCheck;
    return UnfinishedRun{known ? Updater::CheckMode(checkMode) : Updater::FullCheck,
                         counted && filesLeft > 0 ? filesLeft : -1};
}

bool RunSettings::recordUnfinishedRun(const UnfinishedRun& run)
{
    // Counts of 0 or below are not written as numbers, which is why unfinishedRun reads them back
    // as -1.
    return store.write({{unfinishedCheckKey, QString::number(run.checkMode)},
           {unfinishedFilesKey, run.filesLeft > 0 ? QString::number(run.filesLeft) : QString()}});
}

bool RunSettings::clearUnfinishedRun()
{
    return store.write({{unfinishedCheckKey, QString()}, {unfinishedFilesKey, QString()}});
}

QVariant RunSettings::clientVersion() const
{
    return value(clientVersionKey);
}

QVariant RunSettings::languageVersion() const
{
    return value(languageVersionKey);
}

bool RunSettings::recordVersions(float client, float language, const QString& languageCode)
{
    // The language goes with its version: a first language taken from the
    // system stays the game's when the system's changes.
    return store.write({{clientVersionKey, versionText(client)}, {languageVersionKey, versionText(language)},
                        {localeKey, languageCode}});
}

bool RunSettings::selfCheckDue(quint32 now) const
{
    // Example: a record of 1000 with now 4601 gives 3601, so the check is due; now 4600 gives
    // exactly 3600, not yet due. A missing or unreadable record reads as 0 and is always due.
    const quint32 lastCheck = value(lastSelfCheckKey).toUInt();
    // Unsigned arithmetic: a clock set back makes the difference huge, so
    // the check runs rather than being put off indefinitely.
    return lastCheck == 0 || quint32(now - lastCheck) > selfCheckInterval;
}

bool RunSettings::recordSelfCheck(quint32 now)
{
    return store.write({{lastSelfCheckKey, QString::number(now)}});
}

QString RunSettings::language(const QString& firstLanguage) const
{
    const QString chosen = value(localeKey).toString();
    if (chosen.isEmpty())
        return firstLanguage;
    return chosen == QLatin1String("en") ? chosen : QStringLiteral("ru");
}

QString RunSettings::systemLanguage()
{
    const QStringList languages = QLocale::system().uiLanguages();
    // The first of the user's interface languages decides; when none is listed, the system locale
    // itself is asked.
    const QLocale first = languages.isEmpty() ? QLocale::system() : QLocale(languages.first());
    return first.language() == QLocale::English ? QStringLiteral("en") : QStringLiteral("ru");
}

QString RunSettings::chosenLanguage(const QString& firstLanguage)
{
    StateStore readOnly;
    return RunSettings(readOnly).language(firstLanguage);
}

bool RunSettings::switchLanguage(const QString& code)
{
    return store.write({{localeKey, code}, {languageVersionKey, QString()}});
}

int RunSettings::parallelDownloads() const
{
    constexpr int Default = 8;
    bool valid = false;
    const int downloads = value(QStringLiteral("parallel_downloads")).toInt(&valid);
    // A number out of range is clamped, not discarded: "0" gives 1 and "64" gives 32. Only text
    // that is not an integer falls back to 8.
    return valid ? std::clamp(downloads, 1, 32) : Default;
}

qint64 RunSettings::maxDownloadRate() const
{
    bool valid = false;
    const qint64 kibPerSecond = value(maxDownloadRateKey).toLongLong(&valid);
    // Far above any link, and safe from overflow in bytes.
    constexpr qint64 MaxKibPerSecond = qint64(1) << 40;
    // Example: 512 KiB/s gives 524288 bytes per second. The cap of 2^40 KiB becomes 2^50 bytes,
    // well inside a qint64; negative values give 0, which means unlimited.
    return valid && kibPerSecond > 0 ? std::min(kibPerSecond, MaxKibPerSecond) * 1024 : 0;
}
