#pragma once

#include <QMap>
#include <QVariant>

#include <optional>

// What "updater.ini" in the game folder keeps between starts about the runs:
// whether a full check was interrupted, the versions the last run installed,
// when the self-update was last looked for, and the chosen language. The
// file in the working folder is read at construction; every change is
// written at once, as a new file that replaces the old one (never through a
// link at its name), keeping the keys this class does not know.
class RunSettings
{
public:
    RunSettings();

    bool fullCheckRunning() const;
    void setFullCheckRunning(bool running);
    // The flag as the file holds it, invalid when absent, and putting such a
    // value back (nothing is written when it is already there).
    QVariant fullCheckRunningRecord() const;
    void restoreFullCheckRunning(const QVariant& record);

    // True when `days` is above 0 and the last completed full check is
    // older than that many days, was never recorded, or lies after `now`
    // (a clock set back: the record cannot be trusted).
    bool fullCheckDue(int days, qint64 now) const;
    // A full check read every file at `now` (seconds since 1970 UTC).
    void recordFullCheck(qint64 now);

    // A run that was stopped before it finished: the check mode it ran and
    // the files it still had to install (-1: it had not counted them yet).
    // Kept across starts until a run finishes, so that a half-installed
    // client is never shown as ready.
    struct UnfinishedRun
    {
        int checkMode;
        int filesLeft;
    };
    std::optional<UnfinishedRun> unfinishedRun() const;
    void recordUnfinishedRun(const UnfinishedRun& run);
    void clearUnfinishedRun();

    // Invalid when no run has recorded one yet.
    QVariant clientVersion() const;
    QVariant languageVersion() const;
    void recordVersions(float client, float language);

    // True when the self-update was not looked for within the last hour.
    bool selfCheckDue(quint32 now) const;
    void recordSelfCheck(quint32 now);

    // The language chosen in the window ("locale"): "en" or "ru", and "ru"
    // when none was chosen or the file holds a code without a catalogue.
    QString language() const;
    // The language files count as out of date until the next run installs
    // them.
    void switchLanguage(const QString& code);

    // Archives downloaded at once ("parallel_downloads", 1 to 32, default
    // 8): fewer for a player whose router drops many connections, more for
    // one far from the server.
    int parallelDownloads() const;

    // The download rate limit in bytes per second ("max_download_rate" in
    // KiB/s; 0, absent or not a number: unlimited), for a player who shares
    // a slow link.
    qint64 maxDownloadRate() const;

private:
    QVariant value(const QString& key) const { return values.value(key); }
    // A null text removes the key. A failed write is logged: the file then
    // keeps what it held, which leads to the safe choices (a full check).
    void store(const QList<QPair<QString, QString>>& changes);

    QMap<QString, QVariant> values;
};
