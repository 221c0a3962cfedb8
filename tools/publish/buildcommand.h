#pragma once

#include "net/mirrorset.h"
#include "options/publication.h"
#include "tools/publish/lzmaarchive.h"

#include <QStringList>
#include <QVector>

#include <optional>

// Deltas from the last published version only; a list carries at most
// MaxDeltaGenerations per file (the updater reads no more).
constexpr int DefaultDeltaGenerations = 1;
constexpr int MaxDeltaGenerations = 8;

// A week: a cron job that republishes daily has six days to be mended.
constexpr int DefaultExpiresDays = 7;

struct LanguageSource
{
    QString code;
    QString folder;
    QString version;
};

struct UpdaterSource
{
    QString executable;
    QString version;
    QString localName;
};

// Everything `korvel-publish build` takes from its command line. What is
// left unset is carried over from the options file already in the output.
struct BuildSettings
{
    QString clientFolder;
    QString clientVersion;
    QVector<LanguageSource> languages;
    QStringList droppedLanguages; // published before, no longer announced
    QString baseUrl;
    // Places that serve copies of the output folder; none given: as
    // published, an empty list: none.
    std::optional<QList<Mirror>> mirrors;
    QString outputFolder;
    QString title;
    QString uid;
    std::optional<QString> program;
    bool allowMultipleRun = false; // informational: no updater reads it
    std::optional<int> fullCheckDays;
    std::optional<QStringList> hardCheckMasks;
    std::optional<QStringList> softCheckMasks;
    std::optional<UpdaterSource> updater; // needs privateKeyFile
    QString privateKeyFile;               // signs the metadata; empty: nothing is signed
    // Signs the updater release; empty: privateKeyFile, as before the two
    // roles were apart. Kept offline, it is needed only with `updater`.
    QString programKeyFile;
    int level = DefaultLevel;
    int threads = 1;
    int deltaGenerations = DefaultDeltaGenerations;
    // Publish without --key over a signed tree: every updater built with a
    // key then refuses the site, so this is never done by default.
    bool lockOutKeyedUpdaters = false;
    bool force = false;  // publish despite a version that players would not take as new
    bool dryRun = false; // print the changes, write nothing
    int expiresDays = DefaultExpiresDays; // 1..MaxExpiresDays
    // Publish with the clock as sequence even below the published one, and
    // mark the publication as a reset (options/publication.h).
    bool resetSequence = false;
};

// Publishes the folders into the output tree (or, for a dry run, prints
// what would change). Throws PublishError; the published tree then stays as
// it was before the run.
void runBuild(const BuildSettings& settings);

// The version an updater program file says it is (its version marker);
// empty when it carries none.
QString embeddedUpdaterVersion(const QString& executable);
