#pragma once

#include "tools/publish/lzmaarchive.h"

#include <QStringList>
#include <QVector>

#include <optional>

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

// Everything `korvel-publish build` takes from its command line.
struct BuildSettings
{
    QString clientFolder;
    QString clientVersion;
    QVector<LanguageSource> languages;
    QString baseUrl;
    QString outputFolder;
    QString title;
    QString uid;
    QString program;
    bool allowMultipleRun = false;
    std::optional<int> fullCheckDays;
    QStringList hardCheckMasks;
    QStringList softCheckMasks;
    std::optional<UpdaterSource> updater; // needs privateKeyFile
    QString privateKeyFile;               // empty: nothing is signed
    int level = DefaultLevel;
    int threads = 1;
};

// Publishes the folders into the output tree. Throws PublishError; the
// published tree then stays as it was before the run.
void runBuild(const BuildSettings& settings);
