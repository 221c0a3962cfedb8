#pragma once

#include "updater/updater.h"

#include <QVariant>

#include <optional>

class StateStore;

// What "updater.ini" keeps between starts about the runs: whether a full
// check was interrupted, the versions the last run installed, when the
// self-update was last looked for, and the chosen language, read and
// written through the store that owns the file. Every record returns
// whether it reached the disk: false leaves the file as it was, which leads
// to the safe choices (a full check), and is for the caller to tell.
class RunSettings
{
public:
    explicit RunSettings(StateStore& store);

    bool fullCheckRunning() const;
    [[nodiscard]] bool setFullCheckRunning(bool running);
    // The flag as the file holds it, invalid when absent, and putting such a
    // value back (nothing is written when it is already there).
    QVariant fullCheckRunningRecord() const;
    [[nodiscard]] bool restoreFullCheckRunning(const QVariant& record);

    // True when `days` is above 0 and the last completed full check is
    // older than that many days, was never recorded, or lies after `now`
    // (a clock set back: the record cannot be trusted).
    bool fullCheckDue(int days, qint64 now) const;
    // A full check read every file at `now` (seconds since 1970 UTC).
    [[nodiscard]] bool recordFullCheck(qint64 now);

    // A run that was stopped before it finished: the check mode it ran and
    // the files it still had to install (-1: it had not counted them yet).
    // Kept across starts until a run finishes, so that a half-installed
    // client is never shown as ready.
    struct UnfinishedRun
    {
        Updater::CheckMode checkMode;
        int filesLeft;
    };
    std::optional<UnfinishedRun> unfinishedRun() const;
    [[nodiscard]] bool recordUnfinishedRun(const UnfinishedRun& run);
    [[nodiscard]] bool clearUnfinishedRun();

    // Invalid when no run has recorded one yet.
    QVariant clientVersion() const;
    QVariant languageVersion() const;
    // With the versions, the language (`languageCode`) they are of.
    [[nodiscard]] bool recordVersions(float client, float language, const QString& languageCode);

    // True when the self-update was not looked for within the last hour.
    bool selfCheckDue(quint32 now) const;
    [[nodiscard]] bool recordSelfCheck(quint32 now);

    // The language chosen in the window ("locale"): "en" or "ru", and "ru"
    // when the file holds a code without a catalogue; `firstLanguage`
    // before any choice.
    QString language(const QString& firstLanguage) const;
    // "en" on a system whose (first) user interface language is English,
    // else "ru": the window's first language.
    static QString systemLanguage();
    // The language as updater.ini holds it, for the catalogue a front end
    // loads before it makes its run controller (which owns the file). The
    // headless command, run by scripts and servers whose system language
    // is no player's, keeps Russian as the first language.
    static QString chosenLanguage(const QString& firstLanguage = QStringLiteral("ru"));
    // The language files count as out of date until the next run installs
    // them.
    [[nodiscard]] bool switchLanguage(const QString& code);

    // Archives downloaded at once ("parallel_downloads", 1 to 32, default
    // 8): fewer for a player whose router drops many connections, more for
    // one far from the server.
    int parallelDownloads() const;

    // The download rate limit in bytes per second ("max_download_rate" in
    // KiB/s; 0, absent or not a number: unlimited), for a player who shares
    // a slow link.
    qint64 maxDownloadRate() const;

private:
    QVariant value(const QString& key) const;

    StateStore& store;
};
