#include "tests/support/sitepublisher.h"

#include "tests/support/nginxserver.h"

#include <QDir>
#include <QFileInfo>

const QString SitePublisher::Language = QStringLiteral("ru");

SitePublisher::SitePublisher(const QString& workFolder, const NginxServer& server, const QString& publishProgram,
                             const QString& languageVersion)
    : workFolder(workFolder)
    , server(server)
    , publishProgram(publishProgram)
    , languageVersion(languageVersion)
{
}

bool SitePublisher::writeLanguage(const FileTree& files) const
{
    return writeTree(workFolder + QStringLiteral("/source/lang-") + Language, files);
}

QString SitePublisher::publish(const QString& name, const FileTree& clientFiles, const QString& clientVersion,
                               const QString& baseUrl, const QStringList& extra) const
{
    const QString source = workFolder + QStringLiteral("/source/") + name;
    const QString site = workFolder + QStringLiteral("/www/") + name;
    if (!writeTree(source, clientFiles))
        return QString();
    const QStringList arguments = QStringList{
        QStringLiteral("build"),
        QStringLiteral("--client"), source,
        QStringLiteral("--client-version"), clientVersion,
        QStringLiteral("--lang"), Language + QLatin1Char('=') + workFolder + QStringLiteral("/source/lang-") + Language,
        QStringLiteral("--lang-version"), languageVersion,
        QStringLiteral("--base-url"), baseUrl.isEmpty() ? server.url(QLatin1Char('/') + name + QLatin1Char('/')) : baseUrl,
        QStringLiteral("--out"), site,
        QStringLiteral("--title"), QStringLiteral("Korvel"),
        QStringLiteral("--program"), QStringLiteral("korvel.exe"),
        QStringLiteral("--level"), QStringLiteral("1")} + extra;
    const CommandRun run = runCommand(publishProgram, arguments);
    if (run.exitCode != 0) {
        qWarning("korvel-publish failed (%d): %s", run.exitCode, qPrintable(run.err));
        return QString();
    }
    return site;
}

QString SitePublisher::optionsUrl(const QString& site) const
{
    return server.url(QLatin1Char('/') + QFileInfo(site).fileName() + QStringLiteral("/updater/options.v2.xml"));
}

QString SitePublisher::newFolder(const QString& name) const
{
    const QString path = workFolder + QStringLiteral("/games/") + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}
