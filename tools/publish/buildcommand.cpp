#include "tools/publish/buildcommand.h"

#include "options/signedmetadata.h"
#include "selfupdate/updatesignature.h"
#include "tools/publish/clienttree.h"
#include "tools/publish/listfiles.h"
#include "tools/publish/outputtree.h"
#include "tools/publish/publisherror.h"
#include "tools/publish/workpool.h"
#include "updater/patchentry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <unistd.h>
#include <vector>

namespace {

// The updater's own default when the options name no game program.
const QString defaultGameProgram = QStringLiteral("system\\Brinmoor.exe");

void warn(const QString& text)
{
    std::fprintf(stderr, "warning: %s\n", qPrintable(text));
}

void checkVersion(const QString& what, const QString& version)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,6}(\\.[0-9]{1,6})?$"));
    if (!pattern.match(version).hasMatch())
        throw PublishError(QStringLiteral("%1 \"%2\" is not a version number such as 1 or 2.15")
                               .arg(what, version));
}

QString normalisedBaseUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        throw PublishError(QStringLiteral("base URL \"%1\" is not an http:// or https:// address").arg(text));
    if (url.hasQuery() || url.hasFragment())
        throw PublishError(QStringLiteral("base URL \"%1\" must not have a query or a fragment").arg(text));
    // Every player would receive it in the clear.
    if (!url.userInfo().isEmpty())
        throw PublishError(QStringLiteral("base URL \"%1\" must not carry a user name or password").arg(text));
    return text.endsWith(QLatin1Char('/')) ? text : text + QLatin1Char('/');
}

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

// Where an unchanged archive is taken from: a hard link costs nothing and
// leaves the published file untouched; a copy where links are not possible.
void reuseArchive(const QString& from, const QString& to)
{
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return;
    if (!QFile::copy(from, to))
        throw PublishError(QStringLiteral("cannot copy %1 to %2").arg(from, to));
}

struct FileState
{
    PublishedFile published;
    bool reused = false;
};

// One patch list on its way to the output tree.
struct ListPlan
{
    QString lang;        // empty for the common list
    QString version;
    QString sourceFolder;
    QString folder;      // relative to the output folder
    QString stagingFolder;
    QVector<SourceFile> files;
    QHash<QString, PatchEntry> previous;
    std::vector<FileState> states;
};

class Publisher
{
public:
    explicit Publisher(const BuildSettings& settings);
    void run();

private:
    void checkSettings();
    void readPrivateKey();
    void checkPaths();
    void scanSources();
    void checkNames();
    void checkGameProgramAndMasks();
    void publish();
    void prepareWorkFolder();
    quint64 nextSequence() const;
    void loadPreviousList(ListPlan& plan);
    void measureFiles();
    void compressChangedFiles();
    std::optional<PublishedUpdater> publishUpdater();
    std::optional<PublishedUpdater> previousUpdater() const;
    void writeOptions(const std::optional<PublishedUpdater>& updater);
    void writeMetadata(const QString& path, const QByteArray& bytes) const;
    QString signatureOf(const QByteArray& bytes, const QString& what) const;
    void removeOldUpdaterArchives(const std::optional<PublishedUpdater>& keep);
    void report() const;

    QString outputPath(const QString& relative) const { return out.filePath(relative); }

    const BuildSettings settings;
    QString baseUrl;
    QDir out;
    QByteArray privateKey; // empty: this run signs nothing
    quint64 sequence = 0;
    std::vector<ListPlan> plans;
    // (list, file) of every file, so that the jobs can share one pool.
    QVector<QPair<int, int>> allFiles;
};

Publisher::Publisher(const BuildSettings& settings)
    : settings(settings)
{
}

void Publisher::run()
{
    checkSettings();
    checkPaths();
    scanSources();
    checkNames();
    checkGameProgramAndMasks();

    QDir().mkpath(settings.outputFolder);
    out = QDir(resolvedPath(settings.outputFolder));
    QLockFile lock(outputPath(QStringLiteral(".publish.lock")));
    if (!lock.tryLock(0))
        throw PublishError(QStringLiteral("another korvel-publish run is writing to %1").arg(out.path()));

    try {
        publish();
    } catch (...) {
        // Nothing of a failed run is live; its scratch space goes too.
        QDir(outputPath(OutputTree::workFolder)).removeRecursively();
        throw;
    }
    report();
}

void Publisher::publish()
{
    prepareWorkFolder();
    sequence = nextSequence();
    for (ListPlan& plan : plans)
        loadPreviousList(plan);
    measureFiles();
    compressChangedFiles();
    // Every list is written anew, unchanged or not, so that all files of the
    // run carry its sequence and a fresh signature.
    for (ListPlan& plan : plans) {
        QVector<PublishedFile> published;
        for (const FileState& state : plan.states)
            published.append(state.published);
        writeMetadata(QDir(plan.stagingFolder).filePath(OutputTree::patchListFile),
                      patchListDocument(published, sequence));
    }
    const std::optional<PublishedUpdater> updater = settings.updater ? publishUpdater() : previousUpdater();

    // Every list goes live complete with its archives, then the options that
    // name the lists and the updater; nothing is ever named before it exists.
    for (const ListPlan& plan : plans)
        replaceFolder(outputPath(plan.folder), plan.stagingFolder);
    writeOptions(updater);
    removeOldUpdaterArchives(updater);
    QDir(outputPath(OutputTree::workFolder)).removeRecursively();
}

void Publisher::checkSettings()
{
    baseUrl = normalisedBaseUrl(settings.baseUrl);
    checkVersion(QStringLiteral("client version"), settings.clientVersion);
    QSet<QString> codes;
    for (const LanguageSource& language : settings.languages) {
        static const QRegularExpression codePattern(QStringLiteral("^[A-Za-z0-9_-]{1,16}$"));
        if (!codePattern.match(language.code).hasMatch())
            throw PublishError(QStringLiteral("language code \"%1\" must be letters, digits, \"-\" or \"_\"")
                                   .arg(language.code));
        if (codes.contains(language.code.toLower()))
            throw PublishError(QStringLiteral("language %1 is given twice").arg(language.code));
        codes.insert(language.code.toLower());
        checkVersion(QStringLiteral("version of language %1").arg(language.code), language.version);
    }
    for (const QString& mask : settings.hardCheckMasks + settings.softCheckMasks) {
        if (mask.isEmpty())
            throw PublishError(QStringLiteral("a check mask is empty"));
    }
    if (settings.fullCheckDays && *settings.fullCheckDays < 0)
        throw PublishError(QStringLiteral("full check days must not be negative"));
    if (!settings.program.isEmpty()) {
        const QString reason = unpublishableReason(QString(settings.program).replace(QLatin1Char('\\'), QLatin1Char('/')));
        if (!reason.isEmpty())
            throw PublishError(QStringLiteral("game program \"%1\" is not usable: %2").arg(settings.program, reason));
    }
    if (!settings.privateKeyFile.isEmpty())
        readPrivateKey();
    if (!settings.updater)
        return;

    const UpdaterSource& updater = *settings.updater;
    if (privateKey.isEmpty())
        throw PublishError(QStringLiteral("--key is required with --updater: players refuse an unsigned updater"));
    checkVersion(QStringLiteral("updater version"), updater.version);
    if (updater.localName.contains(QLatin1Char('/')) || !unpublishableReason(updater.localName).isEmpty())
        throw PublishError(QStringLiteral("updater name \"%1\" must be a plain file name").arg(updater.localName));
    const QFileInfo executable(updater.executable);
    if (!executable.isFile() || !executable.isReadable())
        throw PublishError(QStringLiteral("updater executable %1 cannot be read").arg(updater.executable));
}

void Publisher::readPrivateKey()
{
    QFile key(settings.privateKeyFile);
    if (!key.open(QIODevice::ReadOnly))
        throw PublishError(QStringLiteral("private key %1 cannot be read: %2")
                               .arg(settings.privateKeyFile, key.errorString()));
    privateKey = key.readAll();
    if (UpdateSignature::publicKeyOf(privateKey).isEmpty())
        throw PublishError(QStringLiteral("%1 is not an Ed25519 private key (make one with korvel-publish keygen)")
                               .arg(settings.privateKeyFile));
    if (key.permissions() & (QFile::ReadGroup | QFile::ReadOther))
        warn(QStringLiteral("private key %1 can be read by other users (chmod 600 it)").arg(settings.privateKeyFile));
}

void Publisher::checkPaths()
{
    QStringList sources{settings.clientFolder};
    for (const LanguageSource& language : settings.languages)
        sources << language.folder;
    for (int i = 0; i < sources.size(); ++i) {
        if (!QFileInfo(sources[i]).isDir())
            throw PublishError(QStringLiteral("folder %1 does not exist").arg(sources[i]));
        if (isInside(settings.outputFolder, sources[i]))
            throw PublishError(QStringLiteral("output folder %1 lies inside the input folder %2")
                                   .arg(settings.outputFolder, sources[i]));
        if (isInside(sources[i], settings.outputFolder))
            throw PublishError(QStringLiteral("input folder %1 lies inside the output folder %2")
                                   .arg(sources[i], settings.outputFolder));
        for (int j = 0; j < i; ++j) {
            if (isInside(sources[i], sources[j]) || isInside(sources[j], sources[i]))
                throw PublishError(QStringLiteral("input folders %1 and %2 overlap").arg(sources[j], sources[i]));
        }
    }
    if (!settings.privateKeyFile.isEmpty() && isInside(settings.privateKeyFile, settings.outputFolder))
        throw PublishError(QStringLiteral("private key %1 lies inside the output folder and would be uploaded")
                               .arg(settings.privateKeyFile));
    if (settings.updater && isInside(settings.updater->executable, settings.outputFolder))
        throw PublishError(QStringLiteral("updater executable %1 lies inside the output folder")
                               .arg(settings.updater->executable));
}

void Publisher::scanSources()
{
    ListPlan common;
    common.version = settings.clientVersion;
    common.sourceFolder = settings.clientFolder;
    common.folder = OutputTree::commonListFolder;
    plans.push_back(common);
    for (const LanguageSource& language : settings.languages) {
        ListPlan plan;
        plan.lang = language.code;
        plan.version = language.version;
        plan.sourceFolder = language.folder;
        plan.folder = OutputTree::languageListFolder(language.code);
        plans.push_back(plan);
    }

    QStringList problems;
    for (ListPlan& plan : plans) {
        try {
            plan.files = scanFolder(plan.sourceFolder);
        } catch (const PublishError& error) {
            problems << error.message();
        }
    }
    if (!problems.isEmpty())
        throw PublishError(problems.join(QLatin1Char('\n')));
}

// Names that would meet on the players' disks (which ignore case), archives
// that would need a folder of the same name in the output, and folders that
// would take the place of the patch list or its signature.
void Publisher::checkNames()
{
    QHash<QString, QString> owners; // lower-case name -> "list: name"
    QStringList problems;
    const QStringList listFiles{OutputTree::patchListFile, OutputTree::patchListFile + OutputTree::signatureSuffix};
    for (ListPlan& plan : plans) {
        const QString listName = plan.lang.isEmpty() ? QStringLiteral("client") : plan.lang;
        QSet<QString> archives;
        QSet<QString> folders;
        for (const SourceFile& file : plan.files) {
            const QString key = file.name.toLower();
            const QString owner = QStringLiteral("%1 (%2)").arg(file.name, listName);
            if (owners.contains(key))
                problems << QStringLiteral("%1 and %2 would be the same file on the players' disks")
                                .arg(owners.value(key), owner);
            owners.insert(key, owner);

            const QString archive = archivePathOf(file.name).toLower();
            archives.insert(archive);
            for (int slash = archive.indexOf(QLatin1Char('/')); slash >= 0;
                 slash = archive.indexOf(QLatin1Char('/'), slash + 1))
                folders.insert(archive.left(slash));
        }
        for (const QString& clash : archives & folders)
            problems << QStringLiteral("%1: the archive %2 would have the name of a folder of the output")
                            .arg(listName, clash);
        for (const QString& listFile : listFiles) {
            if (folders.contains(listFile.toLower()))
                problems << QStringLiteral("%1: the folder %2 would take the place of the list's own file")
                                .arg(listName, listFile);
        }
        plan.states.resize(size_t(plan.files.size()));
    }
    if (!problems.isEmpty()) {
        problems.sort();
        throw PublishError(problems.join(QLatin1Char('\n')));
    }
}

void Publisher::checkGameProgramAndMasks()
{
    QStringList names;
    for (const ListPlan& plan : plans) {
        for (const SourceFile& file : plan.files)
            names << file.name;
    }
    const QString program = settings.program.isEmpty() ? defaultGameProgram : settings.program;
    if (!names.contains(QString(program).replace(QLatin1Char('/'), QLatin1Char('\\')), Qt::CaseInsensitive))
        warn(QStringLiteral("the game program %1 is not among the published files").arg(program));
    // The updater's own matching, so what the operator sees is what players get.
    for (const QString& mask : settings.hardCheckMasks + settings.softCheckMasks) {
        if (std::none_of(names.cbegin(), names.cend(),
                         [&mask](const QString& name) { return fileMaskMatches(mask, name); }))
            warn(QStringLiteral("check mask \"%1\" matches no published file").arg(mask));
    }
}

void Publisher::prepareWorkFolder()
{
    QDir work(outputPath(OutputTree::workFolder));
    // Left by a run that was stopped; never published.
    if (work.exists() && !work.removeRecursively())
        throw PublishError(QStringLiteral("cannot clear %1").arg(work.path()));
    for (ListPlan& plan : plans) {
        const QString live = outputPath(plan.folder);
        if (QFileInfo::exists(live) && !QFileInfo::exists(QDir(live).filePath(OutputTree::patchListFile)))
            throw PublishError(QStringLiteral("%1 exists but holds no patch list; it was not written by "
                                              "korvel-publish, move it away or choose another output folder")
                                   .arg(live));
        plan.stagingFolder = work.filePath(QString(plan.folder).replace(QLatin1Char('/'), QLatin1Char('-')));
        QSet<QString> folders{plan.stagingFolder};
        for (const SourceFile& file : plan.files)
            folders.insert(QFileInfo(QDir(plan.stagingFolder).filePath(archivePathOf(file.name))).path());
        for (const QString& folder : folders) {
            if (!QDir().mkpath(folder))
                throw PublishError(QStringLiteral("cannot create %1").arg(folder));
        }
    }
}

// One number for every file of this run: above the previous run's, and the
// time where that is higher, so that a tree published afresh still goes up.
quint64 Publisher::nextSequence() const
{
    QFile options(outputPath(OutputTree::optionsFile));
    const quint64 previous = options.open(QIODevice::ReadOnly) ? publicationSequence(options.readAll()) : 0;
    if (previous == std::numeric_limits<quint64>::max())
        throw PublishError(QStringLiteral("%1 carries the largest possible sequence; no later one exists")
                               .arg(options.fileName()));
    return std::max(previous + 1, quint64(QDateTime::currentSecsSinceEpoch()));
}

void Publisher::loadPreviousList(ListPlan& plan)
{
    QFile list(QDir(outputPath(plan.folder)).filePath(OutputTree::patchListFile));
    if (!list.open(QIODevice::ReadOnly))
        return; // first run: everything is compressed
    const QList<PatchEntry> entries = readPatchList(list.readAll(), QString()).entries;
    for (const PatchEntry& entry : entries)
        plan.previous.insert(entry.filename, entry);
}

// Measures every file and takes over the archives of unchanged ones: same
// size and CRC as the published list says, and the archive still intact.
void Publisher::measureFiles()
{
    qint64 totalBytes = 0;
    for (int list = 0; list < int(plans.size()); ++list) {
        for (int file = 0; file < plans[size_t(list)].files.size(); ++file) {
            allFiles.append({list, file});
            totalBytes += plans[size_t(list)].files[file].size;
        }
    }
    const QStringList failures = runJobs(
        QStringLiteral("Checking   "), allFiles.size(), totalBytes, settings.threads,
        [this](int index, const std::function<void(qint64)>& addBytes) {
            ListPlan& plan = plans[size_t(allFiles[index].first)];
            const SourceFile& file = plan.files[allFiles[index].second];
            FileState& state = plan.states[size_t(allFiles[index].second)];
            state.published.name = file.name;
            state.published.source = digestFile(file.path, addBytes);

            const auto previous = plan.previous.constFind(file.name);
            if (previous == plan.previous.cend() || previous->size != state.published.source.size
                || previous->original != state.published.source.crc)
                return;
            const QString published = QDir(outputPath(plan.folder)).filePath(archivePathOf(file.name));
            if (!QFileInfo::exists(published))
                return;
            const FileDigest archive = digestFile(published, {}, StrongHash::Sha256);
            // Damaged since, or changed under the same CRC: compress again
            // rather than sign it into the new list.
            if (archive.crc != previous->checksum
                || (!previous->archiveSha256.isEmpty() && archive.sha256 != previous->archiveSha256))
                return;
            reuseArchive(published, QDir(plan.stagingFolder).filePath(archivePathOf(file.name)));
            state.published.archive = archive;
            state.reused = true;
        });
    if (!failures.isEmpty())
        throw PublishError(failures.join(QLatin1Char('\n')));
}

void Publisher::compressChangedFiles()
{
    QVector<QPair<int, int>> changed;
    qint64 totalBytes = 0;
    for (const QPair<int, int>& ref : qAsConst(allFiles)) {
        const ListPlan& plan = plans[size_t(ref.first)];
        if (!plan.states[size_t(ref.second)].reused) {
            changed.append(ref);
            totalBytes += plan.files[ref.second].size;
        }
    }
    const QStringList failures = runJobs(
        QStringLiteral("Compressing"), changed.size(), totalBytes, settings.threads,
        [this, &changed](int index, const std::function<void(qint64)>& addBytes) {
            ListPlan& plan = plans[size_t(changed[index].first)];
            const SourceFile& file = plan.files[changed[index].second];
            FileState& state = plan.states[size_t(changed[index].second)];
            state.published.archive = writeLzmaArchive(
                file.path, state.published.source,
                QDir(plan.stagingFolder).filePath(archivePathOf(file.name)), settings.level, addBytes);
        });
    if (!failures.isEmpty())
        throw PublishError(failures.join(QLatin1Char('\n')));
}

std::optional<PublishedUpdater> Publisher::publishUpdater()
{
    const UpdaterSource& source = *settings.updater;
    const QString packed = outputPath(OutputTree::workFolder + QStringLiteral("/updater.lzma"));
    const FileDigest executable = digestFile(source.executable);
    const FileDigest archive = writeLzmaArchive(source.executable, executable, packed, settings.level);

    QFile file(packed);
    if (!file.open(QIODevice::ReadOnly))
        throw PublishError(QStringLiteral("cannot read %1: %2").arg(packed, file.errorString()));
    const QByteArray bytes = file.readAll();
    file.close();
    PublishedUpdater updater;
    updater.version = source.version;
    updater.localName = source.localName;
    updater.signature = signatureOf(bytes, QStringLiteral("the updater archive"));
    updater.releaseSignature = signatureOf(
        UpdateSignature::releaseMessage(bytes, updater.version, updater.localName),
        QStringLiteral("the updater release"));

    // A new name for new bytes: a player who read the previous options file
    // still finds the archive its signature belongs to.
    const QString name = QStringLiteral("updater-%1-%2.lzma").arg(source.version, formatCrcText(archive.crc));
    const QString target = outputPath(OutputTree::updaterFolder + QLatin1Char('/') + name);
    QDir().mkpath(outputPath(OutputTree::updaterFolder));
    QFile::remove(target);
    if (!QFile::rename(packed, target))
        throw PublishError(QStringLiteral("cannot move the updater archive to %1").arg(target));
    updater.url = baseUrl + OutputTree::updaterFolder + QLatin1Char('/') + name;
    std::fprintf(stderr, "Updater %s signed with the key %s\n", qPrintable(source.version),
                 qPrintable(UpdateSignature::publicKeyOf(privateKey)));
    return updater;
}

// A build without a new updater keeps announcing the one published before,
// as long as its archive is still in place.
std::optional<PublishedUpdater> Publisher::previousUpdater() const
{
    QFile file(outputPath(OutputTree::optionsFile));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<PublishedUpdater> previous = readPublishedUpdater(file.readAll());
    if (!previous)
        return std::nullopt;

    static const QRegularExpression archiveName(QStringLiteral("^updater-[0-9.]+-[0-9A-F]+\\.lzma$"));
    const QString name = previous->url.section(QLatin1Char('/'), -1);
    if (!archiveName.match(name).hasMatch()
        || !QFileInfo::exists(outputPath(OutputTree::updaterFolder + QLatin1Char('/') + name))) {
        warn(QStringLiteral("the updater announced before (%1) is no longer published").arg(previous->url));
        return std::nullopt;
    }
    previous->url = baseUrl + OutputTree::updaterFolder + QLatin1Char('/') + name;
    std::fprintf(stderr, "Keeping updater %s published earlier\n", qPrintable(previous->version));
    if (previous->releaseSignature.isEmpty())
        warn(QStringLiteral("the updater announced before has no releaseSignature, so current updaters refuse it; "
                            "publish it again with --updater and --key"));
    return previous;
}

void Publisher::writeOptions(const std::optional<PublishedUpdater>& updater)
{
    OptionsContent content;
    content.sequence = sequence;
    content.title = settings.title;
    content.uid = settings.uid;
    content.optionsUrl = baseUrl + OutputTree::optionsFile;
    for (size_t i = 0; i < plans.size(); ++i) {
        PublishedList list;
        list.id = int(i);
        list.lang = plans[i].lang;
        list.version = plans[i].version;
        list.url = baseUrl + plans[i].folder + QLatin1Char('/');
        content.lists.append(list);
    }
    content.updater = updater;
    content.fullCheckDays = settings.fullCheckDays;
    content.program = QString(settings.program).replace(QLatin1Char('/'), QLatin1Char('\\'));
    content.allowMultipleRun = settings.allowMultipleRun;
    content.hardCheckMasks = settings.hardCheckMasks;
    content.softCheckMasks = settings.softCheckMasks;
    QDir().mkpath(outputPath(OutputTree::updaterFolder));
    writeMetadata(outputPath(OutputTree::optionsFile), optionsDocument(content));
}

// The file, then its detached signature when this run signs; an earlier
// run's signature would no longer match, so an unsigned run removes it.
void Publisher::writeMetadata(const QString& path, const QByteArray& bytes) const
{
    writeFileAtomically(path, bytes);
    const QString signaturePath = path + OutputTree::signatureSuffix;
    if (!privateKey.isEmpty())
        writeFileAtomically(signaturePath, signatureOf(bytes, path).toLatin1() + '\n');
    else if (QFileInfo::exists(signaturePath) && !QFile::remove(signaturePath))
        throw PublishError(QStringLiteral("cannot remove the stale signature %1").arg(signaturePath));
}

// Checked against the key's own public half, so a signing fault never ships.
QString Publisher::signatureOf(const QByteArray& bytes, const QString& what) const
{
    const QString signature = UpdateSignature::sign(bytes, privateKey);
    if (!UpdateSignature::verify(bytes, signature, UpdateSignature::publicKeyOf(privateKey)))
        throw PublishError(QStringLiteral("signing %1 failed").arg(what));
    return signature;
}

void Publisher::removeOldUpdaterArchives(const std::optional<PublishedUpdater>& keep)
{
    const QString kept = keep ? keep->url.section(QLatin1Char('/'), -1) : QString();
    QDir folder(outputPath(OutputTree::updaterFolder));
    const QStringList archives = folder.entryList({QStringLiteral("updater-*.lzma")}, QDir::Files);
    for (const QString& name : archives) {
        if (name != kept)
            folder.remove(name);
    }
}

void Publisher::report() const
{
    for (const ListPlan& plan : plans) {
        int reused = 0;
        qint64 sourceBytes = 0;
        qint64 archiveBytes = 0;
        for (const FileState& state : plan.states) {
            reused += state.reused ? 1 : 0;
            sourceBytes += state.published.source.size;
            archiveBytes += state.published.archive.size;
        }
        std::printf("%s: %d files, %d compressed, %d reused, %s MB in %s MB of archives\n",
                    qPrintable(plan.folder), plan.files.size(), plan.files.size() - reused, reused,
                    qPrintable(megabytes(sourceBytes)), qPrintable(megabytes(archiveBytes)));
    }
    std::printf("options: %s\n", qPrintable(outputPath(OutputTree::optionsFile)));
    if (privateKey.isEmpty())
        std::printf("sequence %llu, not signed (no --key)\n", static_cast<unsigned long long>(sequence));
    else
        std::printf("sequence %llu, signed with the key %s\n", static_cast<unsigned long long>(sequence),
                    qPrintable(UpdateSignature::publicKeyOf(privateKey)));
}

} // namespace

void runBuild(const BuildSettings& settings)
{
    Publisher(settings).run();
}
