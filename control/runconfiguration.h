#pragma once

#include "updater/updater.h"

#include <QString>
#include <QStringList>

#include <functional>

// What one start of the updater is given when its run controller is made:
// the language, the keys it trusts, how persistent it is with the network,
// and how a new copy of the program takes over. Tests pass their own.
struct RunConfiguration
{
    explicit RunConfiguration(const QString& language = QString());

    // This build's keys, read here and nowhere else; the rest as above.
    static RunConfiguration ofThisBuild(const QString& language);

    // Picks the language patch list; empty means "ru".
    QString language;
    // Base64 of raw Ed25519 keys: those trusted with the update metadata
    // (the options file, the patch lists), and those trusted with a new
    // updater. None: unsigned metadata is taken, and no self-update is.
    QStringList metadataKeys;
    QStringList programKeys;
    // A transient network failure is retried this many times by itself,
    // after waits of firstRetryWaitMs, twice that, and so on, before the
    // player is asked.
    int automaticRetries = 3;
    int firstRetryWaitMs = 2000;
    // The new updater's download fails when nothing arrives for this long.
    int selfUpdateTimeoutMs = 60000;
    // Each run's engine: its stall timeout and how often it reports.
    Updater::Timings engineTimings;
    // Frees the single-instance key for a new copy of the program; unset
    // where no key is held.
    std::function<void()> releaseInstance;
    // Starts the new copy at `program` (an absolute path) after a
    // self-update or a language switch; true when it started. Unset, it
    // starts detached and without arguments.
    std::function<bool(const QString& program)> startNewCopy;
};
