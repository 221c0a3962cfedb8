#pragma once

#include "tests/support/commandrun.h"

#include <QString>
#include <QStringList>

class NginxServer;

// Sites that the real korvel-publish writes for an nginx to serve, and the
// game folders the updater installs them into, all under one work folder:
// sources in "source/", sites in "www/" (the server's root), game folders
// in "games/". Every site carries one language ("ru") besides the client.
class SitePublisher
{
public:
    SitePublisher(const QString& workFolder, const NginxServer& server, const QString& publishProgram,
                  const QString& languageVersion);

    // The language's files, published with every site from now on.
    bool writeLanguage(const FileTree& files) const;
    // Publishes `clientFiles` at `clientVersion` as site `name`, its
    // archives served from `baseUrl` (the server's by default); `extra`
    // arguments follow the usual ones. Returns the site folder, or an empty
    // string (with a warning) when korvel-publish failed.
    QString publish(const QString& name, const FileTree& clientFiles, const QString& clientVersion,
                    const QString& baseUrl = QString(), const QStringList& extra = QStringList()) const;
    // The options file of site `site` (a name, or the folder publish() returned).
    QString optionsUrl(const QString& site) const;
    // An empty game folder `name`, whatever an earlier case left there.
    QString newFolder(const QString& name) const;

    static const QString Language;

private:
    QString workFolder;
    const NginxServer& server;
    QString publishProgram;
    QString languageVersion;
};
