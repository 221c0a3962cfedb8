/*
 * Publishes a game's client folder and language folders into an output tree that players' updaters
 * read: LZMA archives, deltas, patch lists, an options file, detached signatures and an optional
 * updater archive. runBuild hands the settings to a Publisher. Its run validates them, then plan
 * reads the previous options and lists, scans the sources, checks names, measures every file and
 * finds the changes, all before anything is written; a dry run stops there and prints. A real run
 * holds a lock file and builds everything in a work folder. There it links unchanged archives,
 * compresses changed ones, makes deltas and writes each list. Only then does it swap the staged
 * list folders in, write the options that name them, and swap in the kept delta bases. Each list
 * has one ListPlan, whose states run parallel to its files; allFiles indexes every (list, file)
 * pair so that each job pool works from one flat numbering.
 */
#include "tools/publish/buildcommand.h"

#include "options/signedmetadata.h"
#include "platform/publishfiles.h"
#include "trust/updatesignature.h"
#include "process/updaterversion.h"
#include "tools/publish/clienttree.h"
#include "tools/publish/listfiles.h"
#include "tools/publish/outputtree.h"
#include "tools/publish/publisherror.h"
#include "tools/publish/textformat.h"
#include "tools/publish/workpool.h"
#include "options/remoteoptions.h"
#include "updater/patchentry.h"
#include "updater/patchlistfetch.h"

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
#include <vector>

namespace {

// The updater's own default when the options name no game program.
const QString defaultGameProgram = QStringLiteral("system\\Brinmoor.exe");

// Only prints to stderr; the run goes on.
void warn(const QString& text)
{
    std::fprintf(stderr, "warning: %s\n", qPrintable(text));
}

// Printed to stdout, so the operator sees each value the run took from the published options.
void carriedOver(const QString& what)
{
    std::printf("carried over from the published options: %s\n", qPrintable(what));
}

void checkVersion(const QString& what, const QString& version)
{
    // One to six digits, optionally followed by a dot and one to six more: "2" and "2.15" pass,
    // while "2.", "v2" and "1.2.3" throw.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,6}(\\.[0-9]{1,6})?$"));
    if (!pattern.match(version).hasMatch())
        throw PublishError(QStringLiteral("%1 \"%2\" is not a version number such as 1 or 2.15")
                               .arg(what, version));
}

// Returns the operator's text, not a re-encoded form of the parsed URL, with a slash added when it
// has none, so the rest of the code can append folder and file names directly.
QString normalisedBaseUrl(const QString& text)
{
    // In strict mode malformed text makes the URL invalid instead of being patched up, so it is
    // refused below.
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

// Where an unchanged archive is taken from: a hard link costs nothing and
// leaves the published file untouched; a copy where links are not possible.
void reuseArchive(const QString& from, const QString& to)
{
    // linkFile returning false is not an error here; the copy is tried next, and only its failure
    // throws.
    if (linkFile(from, to))
        return;
    if (!QFile::copy(from, to))
        throw PublishError(QStringLiteral("cannot copy %1 to %2").arg(from, to));
}

// One per file of a list, at the same index as its SourceFile in ListPlan::files. When reused, the
// published archive at liveArchive is linked into the staging folder instead of being compressed
// again.
struct FileState
{
    PublishedFile published;
    bool reused = false;
    QString liveArchive; // the published archive a reused file links to
};

// How the updater reads a version: as a float, so 1.10 is 1.1.
float versionValue(const QString& version)
{
    // toFloat makes "1.10" and "1.1" the same value, so checkVersions treats them as equal.
    return version.toFloat();
}

// "1.10 (read as 1.1 by the updater)" where the two differ, so the operator sees why.
QString versionAsRead(const QString& version)
{
    // The float goes through double with QString::number's default six significant digits, so
    // "2.15" prints back as "2.15" and only forms such as "1.10" get the note.
    const QString value = QString::number(double(versionValue(version)));
    return value == version ? version : QStringLiteral("%1 (read as %2 by the updater)").arg(version, value);
}

// One patch list on its way to the output tree.
struct ListPlan
{
    QString lang;        // empty for the common list
    QString version;
    QString publishedVersion; // empty: never published
    bool carried = false;     // a language this run does not give: its published list, re-signed
    QString sourceFolder;
    QString folder;      // relative to the output folder
    QString stagingFolder;
    QByteArray listBytes; // the patch list this run writes, which the options bind
    QVector<SourceFile> files;
    // The published list's entries by file name; empty on a first run, so every file counts as
    // added.
    QHash<QString, PatchEntry> previous;
    // Sized to match files by checkNames for given lists; for a carried list, takeOverCarriedList
    // appends one state per published entry.
    std::vector<FileState> states;
    // added, changed and removed are filled by findChanges and drive hasChanges, checkVersions,
    // printChanges and report.
    QStringList added;
    QStringList changed;
    QVector<PatchEntry> removed;

    QString title() const { return lang.isEmpty() ? QStringLiteral("client") : QStringLiteral("language ") + lang; }
    QString versionOption() const
    {
        // Names the option the operator must give to raise this list's version, as quoted in
        // checkVersions' messages.
        return lang.isEmpty() ? QStringLiteral("--client-version V") : QStringLiteral("--lang-version %1=V").arg(lang);
    }
    bool hasChanges() const { return !added.isEmpty() || !changed.isEmpty() || !removed.isEmpty(); }
};

// Works on its own copy of the settings, which carryOver completes; the public run is the only
// entry point, and every private step expects the ones before it to have run.
class Publisher
{
public:
    explicit Publisher(const BuildSettings& settings);
    void run();

private:
    void plan();
    void readPreviousOptions();
    void carryOver();
    void checkSettings();
    QByteArray readPrivateKey(const QString& path) const;
    void refuseUnsignedOverSigned();
    void warnOfDebugInformation(const QString& executable);
    void refuseOtherVersion(const UpdaterSource& updater);
    void checkPaths();
    void scanSources();
    void checkNames();
    void checkGameProgramAndMasks();
    void checkUpdaterName(const QString& localName, const QString& program) const;
    void publish();
    void checkLiveFolders() const;
    void prepareWorkFolder();
    quint64 nextSequence() const;
    void loadPreviousList(ListPlan& plan);
    void takeOverCarriedList(ListPlan& plan);
    void measureFiles();
    void findChanges();
    void checkVersions() const;
    void printChanges() const;
    void linkReusedArchives();
    void carryDeltas(const ListPlan& plan, FileState& state) const;
    void makeDeltas();
    QVector<DeltaBase> deltaBases(const ListPlan& plan, const QString& name, const FileDigest& target) const;
    void gatherDeltaBases() const;
    QString keptBases(const QString& root, const ListPlan& plan) const;
    void keepRemovedArchives();
    void compressChangedFiles();
    std::optional<PublishedUpdater> publishUpdater();
    std::optional<PublishedUpdater> previousUpdater() const;
    void writeOptions(const std::optional<PublishedUpdater>& updater);
    void writeMetadata(const QString& path, const QByteArray& bytes) const;
    static QString signatureOf(const QByteArray& bytes, const QString& what, const QByteArray& key);
    void removeOldUpdaterArchives(const std::optional<PublishedUpdater>& keep);
    void report() const;

    QString outputPath(const QString& relative) const { return out.filePath(relative); }

    BuildSettings settings; // completed by what the published options carry over
    QString baseUrl;
    QDir out;
    std::optional<OptionsContent> publishedOptions; // the options file found in the output
    QByteArray privateKey; // signs the metadata; empty: this run signs nothing
    // The same key as privateKey when no --program-key is given.
    QByteArray programKey; // signs the updater release
    // Set by nextSequence only in a real run; a dry run leaves it 0.
    quint64 sequence = 0;
    qint64 expiresAt = 0; // of this run's publication, seconds since 1970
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
    // These checks see only what the command line gave: languages carried over from the published
    // options are added later, in plan, with no folder to check.
    checkSettings();
    checkPaths();
    out = QDir(resolvedPath(settings.outputFolder));
    // Needs out, set just above, and privateKey, read by checkSettings.
    refuseUnsignedOverSigned();
    // A dry run never creates the output folder or takes the lock. It can still throw from
    // checkVersions, after the changes have been printed.
    if (settings.dryRun) {
        plan();
        printChanges();
        checkVersions(); // the real run's verdict, after what it would do
        return;
    }
    QDir().mkpath(settings.outputFolder);
    // tryLock(0) fails at once instead of waiting while another run holds the lock; QLockFile
    // releases it when lock goes out of scope at the end of run.
    QLockFile lock(outputPath(QStringLiteral(".publish.lock")));
    if (!lock.tryLock(0))
        throw PublishError(QStringLiteral("another korvel-publish run is writing to %1").arg(out.path()));
    plan();
    // Version problems stop the run here, before the work folder exists, unless --force turns them
    // into warnings.
    checkVersions();

    try {
        publish();
    } catch (...) {
        // Nothing of a failed run is live; its scratch space goes too.
        QDir(outputPath(OutputTree::workFolder)).removeRecursively();
        // The bare rethrow keeps the original error for the caller, which prints it.
        throw;
    }
    report();
}

// Everything a run works out before it writes; a dry run prints it.
void Publisher::plan()
{
    // Order matters. carryOver must come before scanSources, which turns the carried languages
    // into plans. checkNames sizes the states that measureFiles fills in. loadPreviousList fills
    // the previous entries that measureFiles and findChanges compare against.
    readPreviousOptions();
    carryOver();
    scanSources();
    checkNames();
    checkGameProgramAndMasks();
    checkLiveFolders();
    for (ListPlan& plan : plans)
        loadPreviousList(plan);
    measureFiles();
    findChanges();
}

void Publisher::publish()
{
    prepareWorkFolder();
    // expiresAt must be set before nextSequence, which refuses a previous sequence at or past it;
    // the qint64 cast makes the product 64-bit.
    expiresAt = QDateTime::currentSecsSinceEpoch() + qint64(settings.expiresDays) * SecondsPerDay;
    sequence = nextSequence();
    // Reused archives and their carried deltas are staged first. Removed files' archives are
    // staged only where no new archive or folder already holds their place. makeDeltas needs the
    // archive sizes that compressing records, and gatherDeltaBases needs the final delta lists.
    linkReusedArchives();
    keepRemovedArchives();
    compressChangedFiles();
    makeDeltas();
    gatherDeltaBases();
    // Every list is written anew, unchanged or not, so that all files of the
    // run carry its sequence and a fresh signature.
    for (ListPlan& plan : plans) {
        // States are in the list's file order, so the written list follows that order.
        QVector<PublishedFile> published;
        for (const FileState& state : plan.states)
            published.append(state.published);
        // Kept in the plan because writeOptions records the SHA-256 and length of exactly these
        // bytes.
        plan.listBytes = patchListDocument(published, sequence);
        writeMetadata(QDir(plan.stagingFolder).filePath(OutputTree::patchListFile), plan.listBytes);
    }
    // Without --updater, the previously announced updater is kept only when its archive is still
    // in the output.
    const std::optional<PublishedUpdater> updater = settings.updater ? publishUpdater() : previousUpdater();

    // Every list goes live complete with its archives, then the options that
    // name the lists and the updater; nothing is ever named before it exists.
    for (const ListPlan& plan : plans)
        replaceFolder(outputPath(plan.folder), plan.stagingFolder);
    // Written only after every list folder has been replaced, so the options' hashes always
    // describe live lists.
    writeOptions(updater);
    // The bases gathered for the next run replace the old kept folder only after the new options
    // are live.
    replaceFolder(outputPath(OutputTree::keptBasesFolder), outputPath(OutputTree::workFolder + QLatin1Char('/') + OutputTree::keptBasesFolder));
    // Removes every updater archive except the one the new options name.
    removeOldUpdaterArchives(updater);
    QDir(outputPath(OutputTree::workFolder)).removeRecursively();
}

void Publisher::readPreviousOptions()
{
    // A missing or unreadable options file leaves publishedOptions empty, and the run then behaves
    // as a first publication.
    QFile file(outputPath(OutputTree::optionsFile));
    if (file.open(QIODevice::ReadOnly))
        publishedOptions = readPublishedOptions(file.readAll());
}

// What the command line leaves out stays as published, rather than falling
// back to defaults that would change every player's setup.
void Publisher::carryOver()
{
    // A setting is filled in only when the command line left it out entirely. For the masks, an
    // explicitly given empty list still counts as given, because carryMasks returns as soon as the
    // optional holds a value.
    if (!publishedOptions)
        return;
    if (!settings.program && !publishedOptions->program.isEmpty()) {
        settings.program = publishedOptions->program;
        carriedOver(QStringLiteral("game program %1").arg(publishedOptions->program));
    }
    const auto carryMasks = [](std::optional<QStringList>& masks, const QStringList& before, const QString& kind) {
        if (masks || before.isEmpty())
            return;
        masks = before;
        carriedOver(QStringLiteral("%1 masks %2").arg(kind, before.join(QLatin1Char(' '))));
    };
    carryMasks(settings.hardCheckMasks, publishedOptions->hardCheckMasks, QStringLiteral("hard-check"));
    carryMasks(settings.softCheckMasks, publishedOptions->softCheckMasks, QStringLiteral("soft-check"));
    if (!settings.fullCheckDays && publishedOptions->fullCheckDays) {
        settings.fullCheckDays = publishedOptions->fullCheckDays;
        carriedOver(QStringLiteral("full check every %1 days").arg(*publishedOptions->fullCheckDays));
    }
    if (!settings.mirrors && !publishedOptions->mirrors.isEmpty()) {
        settings.mirrors = publishedOptions->mirrors;
        QStringList names;
        for (const Mirror& mirror : qAsConst(publishedOptions->mirrors))
            names << mirror.baseUrl;
        carriedOver(QStringLiteral("mirrors %1").arg(names.join(QLatin1Char(' '))));
    }
    // The common list (empty lang) always counts as given. A published language missing from the
    // command line is either skipped when dropped, with its folder left in the output, or appended
    // with an empty folder, which scanSources turns into a carried plan.
    for (const PublishedList& list : qAsConst(publishedOptions->lists)) {
        const bool given = list.lang.isEmpty()
            || std::any_of(settings.languages.cbegin(), settings.languages.cend(),
                           [&list](const LanguageSource& language) { return language.code == list.lang; });
        if (given)
            continue;
        if (settings.droppedLanguages.contains(list.lang)) {
            std::printf("language %s is no longer announced; %s stays in the output until you delete it\n",
                        qPrintable(list.lang), qPrintable(OutputTree::languageListFolder(list.lang)));
            continue;
        }
        // Empty folder, the published version: the list is re-signed as it is, and no version
        // check can fail for it.
        settings.languages.append(LanguageSource{list.lang, QString(), list.version});
        carriedOver(QStringLiteral("language %1, version %2, as published").arg(list.lang, list.version));
    }
}

void Publisher::checkSettings()
{
    // Stored normalised, so every URL built later is baseUrl followed by a relative path.
    baseUrl = normalisedBaseUrl(settings.baseUrl);
    checkVersion(QStringLiteral("client version"), settings.clientVersion);
    QSet<QString> codes;
    for (const LanguageSource& language : settings.languages) {
        // Up to 16 letters, digits, "-" or "_".
        static const QRegularExpression codePattern(QStringLiteral("^[A-Za-z0-9_-]{1,16}$"));
        if (!codePattern.match(language.code).hasMatch())
            throw PublishError(QStringLiteral("language code \"%1\" must be letters, digits, \"-\" or \"_\"")
                                   .arg(language.code));
        // Codes are stored lower-cased, so "de" and "DE" count as the same language; the dropped
        // check below compares the code as given.
        if (codes.contains(language.code.toLower()))
            throw PublishError(QStringLiteral("language %1 is given twice").arg(language.code));
        codes.insert(language.code.toLower());
        checkVersion(QStringLiteral("version of language %1").arg(language.code), language.version);
        if (settings.droppedLanguages.contains(language.code))
            throw PublishError(QStringLiteral("language %1 is both given and dropped").arg(language.code));
    }
    // Masks of both kinds are checked together; an empty mask is refused.
    for (const QString& mask : settings.hardCheckMasks.value_or(QStringList())
                                   + settings.softCheckMasks.value_or(QStringList())) {
        if (mask.isEmpty())
            throw PublishError(QStringLiteral("a check mask is empty"));
    }
    if (settings.fullCheckDays && *settings.fullCheckDays < 0)
        throw PublishError(QStringLiteral("full check days must not be negative"));
    const QString program = settings.program.value_or(QString());
    if (!program.isEmpty()) {
        // Checked in slash form; writeOptions publishes the same name with backslashes.
        const QString reason = unpublishableReason(QString(program).replace(QLatin1Char('\\'), QLatin1Char('/')));
        if (!reason.isEmpty())
            throw PublishError(QStringLiteral("game program \"%1\" is not usable: %2").arg(program, reason));
    }
    // Read here, before run calls refuseUnsignedOverSigned, which looks at whether a key was
    // given.
    if (!settings.privateKeyFile.isEmpty())
        privateKey = readPrivateKey(settings.privateKeyFile);
    // Without --updater there is nothing to sign with a program key, so giving one is an error.
    if (!settings.updater) {
        if (!settings.programKeyFile.isEmpty())
            throw PublishError(QStringLiteral("--program-key belongs to --updater, which is not given"));
        return;
    }

    const UpdaterSource& updater = *settings.updater;
    if (privateKey.isEmpty())
        throw PublishError(QStringLiteral("--key is required with --updater: players refuse an unsigned updater"));
    if (settings.programKeyFile.isEmpty()) {
        warn(QStringLiteral("the updater is signed with the metadata key (--key); players' updaters built with a "
                            "program key of their own (KORVEL_PROGRAM_PUBLIC_KEY) refuse it: give --program-key"));
        // The metadata key doubles as the program key; the warning above is printed every time
        // this happens.
        programKey = privateKey;
    } else {
        programKey = readPrivateKey(settings.programKeyFile);
    }
    checkVersion(QStringLiteral("updater version"), updater.version);
    // A slash, or anything unpublishableReason refuses, makes the name unusable.
    if (updater.localName.contains(QLatin1Char('/')) || !unpublishableReason(updater.localName).isEmpty())
        throw PublishError(QStringLiteral("updater name \"%1\" must be a plain file name").arg(updater.localName));
    const QFileInfo executable(updater.executable);
    if (!executable.isFile() || !executable.isReadable())
        throw PublishError(QStringLiteral("updater executable %1 cannot be read").arg(updater.executable));
    // A warning only; refuseOtherVersion may still throw.
    warnOfDebugInformation(updater.executable);
    refuseOtherVersion(updater);
}

// What the operator announces must be what the program is: an updater that
// announces itself as newer than it is would be downloaded again by every
// player at every check.
void Publisher::refuseOtherVersion(const UpdaterSource& updater)
{
    // An empty result, meaning no marker or an unreadable file, only warns. A marker is compared
    // as a number, so "2.1" and "2.10" agree.
    const QString embedded = embeddedUpdaterVersion(updater.executable);
    if (embedded.isEmpty()) {
        warn(QStringLiteral("updater executable %1 carries no version marker: that it is version %2 cannot be "
                            "checked")
                 .arg(updater.executable, updater.version));
        return;
    }
    if (embedded.toDouble() != updater.version.toDouble())
        throw PublishError(QStringLiteral("updater executable %1 is version %2, not the --updater-version %3")
                               .arg(updater.executable, embedded, updater.version));
}

// Players' updaters built with a key accept only signed options: publishing
// a signed tree again without the key would lock every one of them out.
void Publisher::refuseUnsignedOverSigned()
{
    // Applies only when this run has no key and the output already holds the options' signature
    // file; otherwise there is nothing to refuse.
    if (!privateKey.isEmpty() || !QFileInfo::exists(outputPath(OutputTree::optionsFile + QStringLiteral(".sig"))))
        return;
    if (!settings.lockOutKeyedUpdaters)
        throw PublishError(QStringLiteral("the published tree is signed; without --key every signature goes and "
                                          "every updater built with a key refuses the site. Give --key, or "
                                          "--lock-out-keyed-updaters to publish unsigned all the same"));
    warn(QStringLiteral("publishing unsigned over a signed tree (--lock-out-keyed-updaters): updaters built with "
                        "a key will refuse this site"));
}

// A program built with debug information is many times its release size,
// and every player downloads it.
void Publisher::warnOfDebugInformation(const QString& executable)
{
    // An unreadable file is skipped silently; checkSettings has already required it to be
    // readable.
    QFile file(executable);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // The section's name, as ELF and PE (MinGW) programs both carry it.
    const QByteArray marker(".debug_info");
    // Reads 4 MiB at a time. The last marker.size() - 1 bytes of each chunk (10 for this 11-byte
    // marker) are prepended to the next one, so a marker split across two reads is still found.
    constexpr qint64 ChunkBytes = 4 * 1024 * 1024;
    QByteArray tail;
    while (!file.atEnd()) {
        const QByteArray chunk = tail + file.read(ChunkBytes);
        if (chunk.contains(marker)) {
            // The size is the whole file's, in MiB with one decimal.
            warn(QStringLiteral("updater executable %1 carries debug information (%2 MiB); build it with "
                                "-DCMAKE_BUILD_TYPE=Release, or strip it, before publishing")
                     .arg(executable)
                     .arg(double(file.size()) / (1024 * 1024), 0, 'f', 1));
            return;
        }
        tail = chunk.right(marker.size() - 1);
    }
}

// A key is accepted only when a public key can be derived from it. A key file that others can read
// still gets used, after a warning.
QByteArray Publisher::readPrivateKey(const QString& path) const
{
    QFile key(path);
    if (!key.open(QIODevice::ReadOnly))
        throw PublishError(QStringLiteral("private key %1 cannot be read: %2").arg(path, key.errorString()));
    const QByteArray pem = key.readAll();
    if (UpdateSignature::publicKeyOf(pem).isEmpty())
        throw PublishError(QStringLiteral("%1 is not an Ed25519 private key (make one with korvel-publish keygen)")
                               .arg(path));
    if (key.permissions() & (QFile::ReadGroup | QFile::ReadOther))
        warn(QStringLiteral("private key %1 can be read by other users (chmod 600 it)").arg(path));
    return pem;
}

// Each source folder must exist, must not overlap the output folder in either direction, and must
// not overlap any earlier source folder; j < i compares each pair once.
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
    // Key files inside the output folder are refused, since the output is what gets uploaded.
    for (const QString& keyFile : {settings.privateKeyFile, settings.programKeyFile}) {
        if (!keyFile.isEmpty() && isInside(keyFile, settings.outputFolder))
            throw PublishError(QStringLiteral("private key %1 lies inside the output folder and would be uploaded")
                                   .arg(keyFile));
    }
    if (settings.updater && isInside(settings.updater->executable, settings.outputFolder))
        throw PublishError(QStringLiteral("updater executable %1 lies inside the output folder")
                               .arg(settings.updater->executable));
}

// The common list is always plans[0], then one plan per language in settings order; writeOptions
// uses this index as each list's id.
void Publisher::scanSources()
{
    // Empty when the published options lack the list, which checkVersions reads as never
    // published.
    const auto publishedVersion = [this](const QString& lang) {
        for (const PublishedList& list : publishedOptions ? publishedOptions->lists : QVector<PublishedList>()) {
            if (list.lang == lang)
                return list.version;
        }
        return QString();
    };
    ListPlan common;
    common.version = settings.clientVersion;
    common.publishedVersion = publishedVersion(QString());
    common.sourceFolder = settings.clientFolder;
    common.folder = OutputTree::commonListFolder;
    plans.push_back(common);
    for (const LanguageSource& language : settings.languages) {
        ListPlan plan;
        plan.lang = language.code;
        plan.version = language.version;
        plan.publishedVersion = publishedVersion(language.code);
        plan.sourceFolder = language.folder;
        plan.folder = OutputTree::languageListFolder(language.code);
        // Only carryOver adds a language with no folder, so carried means a language taken over
        // from the published options.
        plan.carried = language.folder.isEmpty();
        plans.push_back(plan);
    }

    QStringList problems;
    // Every folder is scanned even after one fails, so all problems are reported together.
    for (ListPlan& plan : plans) {
        if (plan.carried)
            continue;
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
// would take the place of the patch list or its signature. A player installs
// the common list and one language, so two languages may hold the same path;
// a language and the common list may not.
void Publisher::checkNames()
{
    // commonOwners holds the common list's names only. Each list starts from a copy of it, so
    // clashes within a list or with the common list are found, but two languages never see each
    // other's names.
    QHash<QString, QString> commonOwners; // lower-case name -> "name (list)"
    QStringList problems;
    const QStringList listFiles{OutputTree::patchListFile, OutputTree::patchListFile + OutputTree::signatureSuffix};
    for (ListPlan& plan : plans) {
        const QString listName = plan.lang.isEmpty() ? QStringLiteral("client") : plan.lang;
        QHash<QString, QString> owners = commonOwners;
        QSet<QString> archives;
        QSet<QString> folders;
        for (const SourceFile& file : plan.files) {
            // Lower-cased so that names differing only in case collide.
            const QString key = file.name.toLower();
            const QString owner = QStringLiteral("%1 (%2)").arg(file.name, listName);
            if (owners.contains(key))
                problems << QStringLiteral("%1 and %2 would be the same file on the players' disks")
                                .arg(owners.value(key), owner);
            owners.insert(key, owner);

            const QString archive = archivePathOf(file.name).toLower();
            archives.insert(archive);
            // Adds every prefix that ends before a slash: for an archive path a/b/c it adds a and
            // a/b, the folders that path needs in the output.
            for (int slash = archive.indexOf(QLatin1Char('/')); slash >= 0;
                 slash = archive.indexOf(QLatin1Char('/'), slash + 1))
                folders.insert(archive.left(slash));
        }
        // An archive whose path equals a folder another archive needs.
        for (const QString& clash : archives & folders)
            problems << QStringLiteral("%1: the archive %2 would have the name of a folder of the output")
                            .arg(listName, clash);
        for (const QString& listFile : listFiles) {
            if (folders.contains(listFile.toLower()))
                problems << QStringLiteral("%1: the folder %2 would take the place of the list's own file")
                                .arg(listName, listFile);
        }
        // A carried list has no files yet and gets no states here; takeOverCarriedList appends
        // them later.
        plan.states.resize(size_t(plan.files.size()));
        // The common list comes first in plans, so every language is checked against it.
        if (plan.lang.isEmpty())
            commonOwners = owners;
    }
    // Sorted so the same problems always print in the same order.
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
    // An empty or missing program is checked under the updater's default name.
    const QString program = settings.program.value_or(QString()).isEmpty() ? defaultGameProgram : *settings.program;
    // Compared case-insensitively in backslash form, the form writeOptions publishes; a miss only
    // warns.
    if (!names.contains(QString(program).replace(QLatin1Char('/'), QLatin1Char('\\')), Qt::CaseInsensitive))
        warn(QStringLiteral("the game program %1 is not among the published files").arg(program));
    // The updater's own matching, so what the operator sees is what players get.
    for (const QString& mask : settings.hardCheckMasks.value_or(QStringList())
                                   + settings.softCheckMasks.value_or(QStringList())) {
        if (std::none_of(names.cbegin(), names.cend(),
                         [&mask](const QString& name) { return fileMaskMatches(mask, name); }))
            warn(QStringLiteral("check mask \"%1\" matches no published file").arg(mask));
    }
    // The only check here that can throw.
    if (settings.updater)
        checkUpdaterName(settings.updater->localName, QString(program).replace(QLatin1Char('/'), QLatin1Char('\\')));
}

// Players' updaters refuse a new updater whose name would land on one of
// their own files or a game file: refused here first, with the same rule.
void Publisher::checkUpdaterName(const QString& localName, const QString& program) const
{
    // Fills only the game program and soft-check masks, the announced values this name is judged
    // against.
    RemoteOptions announced;
    announced.gameProgram = program;
    announced.softCheckMasks = settings.softCheckMasks.value_or(QStringList());
    const QString refusal = updaterFileNameRefusal(localName, announced);
    if (!refusal.isEmpty())
        throw PublishError(QStringLiteral("updater name \"%1\" cannot be used: it is %2").arg(localName, refusal));
}

void Publisher::checkLiveFolders() const
{
    for (const ListPlan& plan : plans) {
        const QString live = outputPath(plan.folder);
        // A folder without a patch list would otherwise be replaced wholesale by replaceFolder.
        if (QFileInfo::exists(live) && !QFileInfo::exists(QDir(live).filePath(OutputTree::patchListFile)))
            throw PublishError(QStringLiteral("%1 exists but holds no patch list; it was not written by "
                                              "korvel-publish, move it away or choose another output folder")
                                   .arg(live));
        // A carried list's archives are linked from its live folder, so that folder must still
        // exist.
        if (plan.carried && !QFileInfo::exists(live))
            throw PublishError(QStringLiteral("language %1 is in the published options but %2 is gone; give it "
                                              "with --lang %1=DIR")
                                   .arg(plan.lang, live));
    }
}

void Publisher::prepareWorkFolder()
{
    QDir work(outputPath(OutputTree::workFolder));
    // Left by a run that was stopped; never published.
    if (work.exists() && !work.removeRecursively())
        throw PublishError(QStringLiteral("cannot clear %1").arg(work.path()));
    for (ListPlan& plan : plans) {
        // Slashes become dashes, so the staging folders lie flat in the work folder: a list folder
        // a/b is staged as a-b.
        plan.stagingFolder = work.filePath(QString(plan.folder).replace(QLatin1Char('/'), QLatin1Char('-')));
        QSet<QString> folders{plan.stagingFolder};
        // Every archive's parent folder is made up front, together with the staging folder itself,
        // so the compressing jobs never create folders.
        for (const SourceFile& file : plan.files)
            folders.insert(QFileInfo(QDir(plan.stagingFolder).filePath(archivePathOf(file.name))).path());
        for (const QString& folder : folders) {
            if (!QDir().mkpath(folder))
                throw PublishError(QStringLiteral("cannot create %1").arg(folder));
        }
    }
}

// One number for every file of this run: the clock, or one above the
// previous run's where that is higher (two runs in one second), so that a
// tree published afresh still goes up. Players refuse a sequence past the
// publication's expiry: one the clock does not reach before then can only
// go with a reset.
quint64 Publisher::nextSequence() const
{
    // Example: previous 1000 with the clock at 1000 gives 1001; previous 900 with the clock at
    // 1000 gives 1000. With --reset-sequence the clock is used even when it is lower than the
    // previous sequence.
    const quint64 now = quint64(QDateTime::currentSecsSinceEpoch());
    if (settings.resetSequence)
        return now;
    QFile options(outputPath(OutputTree::optionsFile));
    // No readable options file counts as 0, so the clock wins.
    const quint64 previous = options.open(QIODevice::ReadOnly) ? publicationSequence(options.readAll()) : 0;
    if (previous >= quint64(expiresAt))
        throw PublishError(QStringLiteral("%1 carries the sequence %2, which lies past this publication's expiry "
                                          "(the clock says %3); publish with --reset-sequence")
                               .arg(options.fileName())
                               .arg(previous)
                               .arg(now));
    return std::max(previous + 1, now);
}

void Publisher::loadPreviousList(ListPlan& plan)
{
    // No readable list leaves previous empty.
    QFile list(QDir(outputPath(plan.folder)).filePath(OutputTree::patchListFile));
    if (!list.open(QIODevice::ReadOnly))
        return; // first run: everything is compressed
    // A name that appears twice keeps its last entry.
    const QList<PatchEntry> entries = readPatchList(list.readAll(), QString()).entries;
    for (const PatchEntry& entry : entries)
        plan.previous.insert(entry.filename, entry);
    if (plan.carried)
        takeOverCarriedList(plan);
}

// A language published before and not given now stays as it was: its
// records and archives go into the new publication unchanged.
void Publisher::takeOverCarriedList(ListPlan& plan)
{
    // Sorted so a carried list's files keep a fixed order from run to run.
    QStringList names = plan.previous.keys();
    names.sort();
    for (const QString& name : qAsConst(names)) {
        const PatchEntry& entry = plan.previous[name];
        // An empty source path: carried files are never read, since measureFiles, makeDeltas and
        // compressChangedFiles work only from allFiles, which skips carried lists.
        plan.files.append(SourceFile{name, QString(), entry.size});
        FileState state;
        state.published.name = name;
        // The source is known only by size and CRC, as the list records them; its SHA-256 is left
        // empty.
        state.published.source = FileDigest{entry.size, entry.original, {}};
        state.published.archive = FileDigest{entry.archiveLength, entry.checksum, entry.archiveSha256};
        state.reused = true;
        state.liveArchive = QDir(outputPath(plan.folder)).filePath(archivePathOf(name));
        plan.states.push_back(state);
    }
}

// Measures every file and takes over the archives of unchanged ones: same
// size and CRC as the published list says, and the archive still intact.
void Publisher::measureFiles()
{
    // allFiles is built here once, in list then file order, and makeDeltas and
    // compressChangedFiles pick from it too.
    qint64 totalBytes = 0;
    for (int list = 0; list < int(plans.size()); ++list) {
        if (plans[size_t(list)].carried)
            continue;
        for (int file = 0; file < plans[size_t(list)].files.size(); ++file) {
            allFiles.append({list, file});
            totalBytes += plans[size_t(list)].files[file].size;
        }
    }
    // Each job touches only the FileState at its own index. The returned failures are every job's
    // error messages, thrown together.
    const QStringList failures = runJobs(
        QStringLiteral("Checking   "), allFiles.size(), totalBytes, settings.threads,
        [this](int index, const std::function<void(qint64)>& addBytes) {
            ListPlan& plan = plans[size_t(allFiles[index].first)];
            const SourceFile& file = plan.files[allFiles[index].second];
            FileState& state = plan.states[size_t(allFiles[index].second)];
            state.published.name = file.name;
            // Every file is digested in full, with progress reported through addBytes, whether or
            // not it turns out to be reused.
            state.published.source = digestFile(file.path, addBytes);

            const auto previous = plan.previous.constFind(file.name);
            // Reuse needs a previous entry with the same size and CRC; any other file keeps reused
            // false and is compressed later.
            if (previous == plan.previous.cend() || previous->size != state.published.source.size
                || previous->original != state.published.source.crc)
                return;
            const QString published = QDir(outputPath(plan.folder)).filePath(archivePathOf(file.name));
            if (!QFileInfo::exists(published))
                return;
            // The live archive is hashed with SHA-256 as well; the SHA-256 is compared only when
            // the previous list recorded one.
            const FileDigest archive = digestFile(published, {}, StrongHash::Sha256);
            // Damaged since, or changed under the same CRC: compress again
            // rather than sign it into the new list.
            if (archive.crc != previous->checksum
                || (!previous->archiveSha256.isEmpty() && archive.sha256 != previous->archiveSha256))
                return;
            // The archive digest measured here is what the new list records for the reused file.
            state.published.archive = archive;
            state.reused = true;
            state.liveArchive = published;
        });
    if (!failures.isEmpty())
        throw PublishError(failures.join(QLatin1Char('\n')));
}

// A name missing from the previous list is added, and a different size or CRC means changed. An
// unchanged file lands in neither list, so a carried list, whose states copy its previous entries,
// has no changes.
void Publisher::findChanges()
{
    for (ListPlan& plan : plans) {
        QSet<QString> current;
        for (const FileState& state : plan.states) {
            current.insert(state.published.name);
            const auto previous = plan.previous.constFind(state.published.name);
            if (previous == plan.previous.cend())
                plan.added << state.published.name;
            else if (previous->size != state.published.source.size || previous->original != state.published.source.crc)
                plan.changed << state.published.name;
        }
        // Previous entries no current state names are the removed files, sorted by name for stable
        // output.
        for (const PatchEntry& entry : qAsConst(plan.previous)) {
            if (!current.contains(entry.filename))
                plan.removed.append(entry);
        }
        std::sort(plan.removed.begin(), plan.removed.end(),
                  [](const PatchEntry& a, const PatchEntry& b) { return a.filename < b.filename; });
    }
}

// Players take a list only when its version, read as a float, rises above
// the one they recorded: a change under the same or a lower version never
// reaches them, and a lower version holds back later ones.
void Publisher::checkVersions() const
{
    // Lists never published are skipped. Example: version 1.10 over a published 1.1 reads as
    // equal, so any added, changed or removed file makes it a problem.
    QStringList problems;
    for (const ListPlan& plan : plans) {
        if (plan.publishedVersion.isEmpty())
            continue;
        const float next = versionValue(plan.version);
        const float before = versionValue(plan.publishedVersion);
        // A lower version is a problem even when nothing changed.
        if (next < before) {
            problems << QStringLiteral("%1: version %2 is below the published %3; players who have %3 would take "
                                       "no update until a version passes it. Give %4 with V above %3.")
                            .arg(plan.title(), versionAsRead(plan.version), plan.publishedVersion, plan.versionOption());
        } else if (next == before && plan.hasChanges()) {
            problems << QStringLiteral("%1: %2 changed, but version %3 is not above the published %4, so players "
                                       "would not download the change. Give %5 with V above %4.")
                            .arg(plan.title(), fileCount(plan.added.size() + plan.changed.size() + plan.removed.size()),
                                 versionAsRead(plan.version), plan.publishedVersion, plan.versionOption());
        }
    }
    if (problems.isEmpty())
        return;
    // Without --force every problem is thrown at once; with it each becomes a warning and
    // publishing goes on.
    if (!settings.force)
        throw PublishError(problems.join(QLatin1Char('\n'))
                           + QStringLiteral("\nTo publish anyway, add --force."));
    for (const QString& problem : qAsConst(problems))
        warn(QStringLiteral("published anyway (--force): ") + problem);
}

void Publisher::printChanges() const
{
    std::printf("Dry run: nothing was written to %s\n", qPrintable(out.path()));
    for (const ListPlan& plan : plans) {
        const QString before = plan.publishedVersion.isEmpty() ? QStringLiteral("(not published)") : plan.publishedVersion;
        // Carried lists appear too, marked as carried over.
        std::printf("%s: version %s -> %s%s: %d added, %d changed, %d removed\n", qPrintable(plan.folder),
                    qPrintable(before), qPrintable(plan.version), plan.carried ? " (carried over)" : "",
                    plan.added.size(), plan.changed.size(), plan.removed.size());
        for (const QString& name : plan.added)
            std::printf("  added   %s\n", qPrintable(name));
        for (const QString& name : plan.changed)
            std::printf("  changed %s\n", qPrintable(name));
        for (const PatchEntry& entry : plan.removed)
            std::printf("  removed %s\n", qPrintable(entry.filename));
    }
}

void Publisher::linkReusedArchives()
{
    for (ListPlan& plan : plans) {
        for (FileState& state : plan.states) {
            if (!state.reused)
                continue;
            // The staged archive takes the same relative path it has in the live folder.
            reuseArchive(state.liveArchive, QDir(plan.stagingFolder).filePath(archivePathOf(state.published.name)));
            carryDeltas(plan, state);
        }
    }
}

// An unchanged file keeps the deltas that lead to it from older versions,
// those whose files are still intact, up to the generations asked for.
void Publisher::carryDeltas(const ListPlan& plan, FileState& state) const
{
    const auto previous = plan.previous.constFind(state.published.name);
    if (previous == plan.previous.cend())
        return;
    for (const DeltaRecord& record : previous->deltas) {
        // Stops once deltaGenerations deltas are kept, taking them in the previous list's order.
        if (state.published.deltas.size() >= settings.deltaGenerations)
            break;
        const QString live = QDir(outputPath(plan.folder)).filePath(record.path);
        // A delta file that is gone, or whose size or SHA-256 no longer matches its record, is
        // skipped rather than failing the run.
        if (!QFileInfo(live).isFile())
            continue;
        const FileDigest found = digestFile(live, {}, StrongHash::Sha256);
        if (found.size != record.length || found.sha256 != record.sha256)
            continue;
        // Staged under the same relative path as the live delta.
        const QString staged = QDir(plan.stagingFolder).filePath(record.path);
        QDir().mkpath(QFileInfo(staged).path());
        reuseArchive(live, staged);
        state.published.deltas.append(publishedDeltaOf(record));
    }
}

// Each changed file gets a delta from each of its last published versions
// (newest first) where that is clearly smaller than its archive.
void Publisher::makeDeltas()
{
    // With zero generations no deltas are made. Carried deltas can still be kept, because
    // carryDeltas compares the count against the limit before taking each one.
    if (settings.deltaGenerations == 0)
        return;
    QVector<QPair<int, int>> changed;
    qint64 totalBytes = 0;
    for (const QPair<int, int>& ref : qAsConst(allFiles)) {
        const ListPlan& plan = plans[size_t(ref.first)];
        const FileState& state = plan.states[size_t(ref.second)];
        // Only changed files: they are not reused and were in the previous list. An added file has
        // no earlier version to start from.
        if (!state.reused && plan.previous.contains(state.published.name)) {
            changed.append(ref);
            totalBytes += plan.files[ref.second].size;
        }
    }
    const QStringList failures = runJobs(
        QStringLiteral("Deltas     "), changed.size(), totalBytes, settings.threads,
        [this, &changed](int index, const std::function<void(qint64)>& addBytes) {
            ListPlan& plan = plans[size_t(changed[index].first)];
            const SourceFile& file = plan.files[changed[index].second];
            FileState& state = plan.states[size_t(changed[index].second)];
            // Hashed again with SHA-256; a size or CRC other than the measured one means the file
            // was edited during the run, and that is an error.
            const FileDigest target = digestFile(file.path, {}, StrongHash::Sha256);
            if (target.size != state.published.source.size || target.crc != state.published.source.crc)
                throw PublishError(QStringLiteral("%1 changed while it was published").arg(file.path));
            // One scratch folder per job index, so jobs running at the same time never share one;
            // each is removed when its job ends.
            const QString scratch = outputPath(OutputTree::workFolder + QStringLiteral("/scratch-%1").arg(index));
            if (!QDir().mkpath(scratch))
                throw PublishError(QStringLiteral("cannot create %1").arg(scratch));
            for (const DeltaBase& base : deltaBases(plan, file.name, target)) {
                PublishedDelta made;
                // Gets the new archive's size to measure the delta against; only deltas reported
                // as made go into the list.
                if (makePublishedDelta(base, file.name, file.path, target, state.published.archive.size,
                                       plan.stagingFolder, scratch, made))
                    state.published.deltas.append(made);
            }
            QDir(scratch).removeRecursively();
            // Progress is counted once per file, after all its bases are done.
            addBytes(file.size);
        });
    if (!failures.isEmpty())
        throw PublishError(failures.join(QLatin1Char('\n')));
}

// The previous version's archive, then the older versions the previous
// list's deltas started from, as far as they are kept; each version once,
// never the new file itself.
QVector<DeltaBase> Publisher::deltaBases(const ListPlan& plan, const QString& name, const FileDigest& target) const
{
    const PatchEntry& previous = plan.previous[name];
    // The previous archive comes first, known by its size and CRC only.
    QVector<DeltaBase> candidates{
        {FileDigest{previous.size, previous.original, {}}, QDir(outputPath(plan.folder)).filePath(archivePathOf(name))}};
    // Then the base each previous delta started from, looked up in the kept-bases folder of the
    // live output.
    for (const DeltaRecord& record : previous.deltas)
        candidates.append(keptBaseOf(record, keptBases(out.path(), plan), name));
    QVector<DeltaBase> bases;
    const auto sameVersion = [](const FileDigest& a, const FileDigest& b) { return a.size == b.size && a.crc == b.crc; };
    for (const DeltaBase& base : qAsConst(candidates)) {
        // At most deltaGenerations bases, taken in candidate order.
        if (bases.size() == settings.deltaGenerations)
            break;
        // A base equal to the new file (a file changed back), one whose archive is missing, and a
        // version already chosen are all skipped.
        if (sameVersion(base.digest, target) || !QFileInfo::exists(base.archive)
            || std::any_of(bases.cbegin(), bases.cend(),
                           [&](const DeltaBase& chosen) { return sameVersion(chosen.digest, base.digest); }))
            continue;
        bases.append(base);
    }
    return bases;
}

// The archives of every version a listed delta starts from, so that the
// next run can make deltas from them too; the versions no list names any
// more are dropped with the old keep folder.
void Publisher::gatherDeltaBases() const
{
    // Each delta's base archive is copied into the work folder's kept-bases folder. When the base
    // is the previous version, the copy comes from the live archive, because it is not in the old
    // kept folder; any other base comes from the old kept folder. A base already gathered or not
    // found is skipped.
    const QString work = outputPath(OutputTree::workFolder);
    QDir().mkpath(QDir(work).filePath(OutputTree::keptBasesFolder));
    for (const ListPlan& plan : plans) {
        for (const FileState& state : plan.states) {
            const QString name = state.published.name;
            const auto previous = plan.previous.constFind(name);
            for (const PublishedDelta& delta : state.published.deltas) {
                const QString kept = keptBasePath(keptBases(work, plan), name, delta.base);
                QString from = keptBasePath(keptBases(out.path(), plan), name, delta.base);
                if (previous != plan.previous.cend() && previous->size == delta.base.size
                    && previous->original == delta.base.crc)
                    from = QDir(outputPath(plan.folder)).filePath(archivePathOf(name));
                // A folder that cannot be created also means skipping; no error is raised.
                if (!QFileInfo::exists(from) || QFileInfo::exists(kept) || !QDir().mkpath(QFileInfo(kept).path()))
                    continue;
                reuseArchive(from, kept);
            }
        }
    }
}

QString Publisher::keptBases(const QString& root, const ListPlan& plan) const
{
    // root/keptBasesFolder/list folder, so the live output and the work folder use the same
    // layout.
    return QDir(root).filePath(OutputTree::keptBasesFolder + QLatin1Char('/') + plan.folder);
}

// A player who read the previous list may still be fetching its archives:
// those of removed files stay for this one publication. The next run does
// not find them in its previous list, so they go then.
void Publisher::keepRemovedArchives()
{
    for (const ListPlan& plan : plans) {
        for (const PatchEntry& entry : plan.removed) {
            const QString live = QDir(outputPath(plan.folder)).filePath(archivePathOf(entry.filename));
            const QString kept = QDir(plan.stagingFolder).filePath(archivePathOf(entry.filename));
            // An archive whose place a new file's archive already holds is not staged.
            if (!QFileInfo::exists(live) || QFileInfo::exists(kept) || !QDir().mkpath(QFileInfo(kept).path()))
                continue; // gone already, or its place is taken by a new file's folder
            reuseArchive(live, kept);
        }
    }
}

void Publisher::compressChangedFiles()
{
    QVector<QPair<int, int>> changed;
    qint64 totalBytes = 0;
    // Added and changed files of the given lists: every entry in allFiles that is not reused.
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
            // The returned digest describes the archive written into the staging folder; the list
            // records its size and checksum.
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
    // Packed inside the work folder first, so a failure before the rename leaves nothing in the
    // updater folder.
    const FileDigest archive = writeLzmaArchive(source.executable, executable, packed, settings.level);

    QFile file(packed);
    if (!file.open(QIODevice::ReadOnly))
        throw PublishError(QStringLiteral("cannot read %1: %2").arg(packed, file.errorString()));
    const QByteArray bytes = file.readAll();
    file.close();
    PublishedUpdater updater;
    updater.version = source.version;
    updater.localName = source.localName;
    // Two signatures with the program key: one over the archive bytes, and one over a release
    // message that ties those bytes to the version and local name.
    updater.signature = signatureOf(bytes, QStringLiteral("the updater archive"), programKey);
    updater.releaseSignature = signatureOf(
        UpdateSignature::releaseMessage(bytes, updater.version, updater.localName),
        QStringLiteral("the updater release"), programKey);

    // A new name for new bytes: a player who read the previous options file
    // still finds the archive its signature belongs to.
    const QString name = QStringLiteral("updater-%1-%2.lzma").arg(source.version, formatCrcText(archive.crc));
    const QString target = outputPath(OutputTree::updaterFolder + QLatin1Char('/') + name);
    QDir().mkpath(outputPath(OutputTree::updaterFolder));
    // Any earlier file of the same name is removed first, because QFile::rename does not overwrite
    // an existing file.
    QFile::remove(target);
    if (!QFile::rename(packed, target))
        throw PublishError(QStringLiteral("cannot move the updater archive to %1").arg(target));
    updater.url = baseUrl + OutputTree::updaterFolder + QLatin1Char('/') + name;
    // Goes to stderr, naming the public half of the key that players' updaters must hold.
    std::fprintf(stderr, "Updater %s signed with the key %s\n", qPrintable(source.version),
                 qPrintable(UpdateSignature::publicKeyOf(programKey)));
    return updater;
}

// A build without a new updater keeps announcing the one published before,
// as long as its archive is still in place.
std::optional<PublishedUpdater> Publisher::previousUpdater() const
{
    if (!publishedOptions || !publishedOptions->updater)
        return std::nullopt;
    std::optional<PublishedUpdater> previous = publishedOptions->updater;

    // Only names of the form publishUpdater writes are accepted; anything else is dropped with a
    // warning, and no updater is announced.
    static const QRegularExpression archiveName(QStringLiteral("^updater-[0-9.]+-[0-9A-F]+\\.lzma$"));
    const QString name = previous->url.section(QLatin1Char('/'), -1);
    if (!archiveName.match(name).hasMatch()
        || !QFileInfo::exists(outputPath(OutputTree::updaterFolder + QLatin1Char('/') + name))) {
        warn(QStringLiteral("the updater announced before (%1) is no longer published").arg(previous->url));
        return std::nullopt;
    }
    // The URL is rebuilt on this run's base URL, so a changed base URL applies to the carried
    // updater too.
    previous->url = baseUrl + OutputTree::updaterFolder + QLatin1Char('/') + name;
    carriedOver(QStringLiteral("updater %1 (%2)").arg(previous->version, name));
    if (previous->releaseSignature.isEmpty())
        warn(QStringLiteral("the updater announced before has no releaseSignature, so current updaters refuse it; "
                            "publish it again with --updater and --key"));
    return previous;
}

void Publisher::writeOptions(const std::optional<PublishedUpdater>& updater)
{
    OptionsContent content;
    // The sequence and expiry are the ones this run computed; sequenceReset tells players that the
    // sequence may have gone down.
    content.sequence = sequence;
    content.expiresAt = expiresAt;
    content.sequenceReset = settings.resetSequence;
    content.title = settings.title;
    content.uid = settings.uid;
    content.optionsUrl = baseUrl + OutputTree::optionsFile;
    content.mirrorBase = baseUrl;
    content.mirrors = settings.mirrors.value_or(QList<Mirror>());
    // The list id is the plan's index, 0 for the common list; the SHA-256 and length bind each
    // list to the bytes staged earlier.
    for (size_t i = 0; i < plans.size(); ++i) {
        PublishedList list;
        list.id = int(i);
        list.lang = plans[i].lang;
        list.version = plans[i].version;
        list.url = baseUrl + plans[i].folder + QLatin1Char('/');
        list.sha256 = QString::fromLatin1(UpdateSignature::sha256Hex(plans[i].listBytes));
        list.length = plans[i].listBytes.size();
        content.lists.append(list);
    }
    content.updater = updater;
    content.fullCheckDays = settings.fullCheckDays;
    // An unset program is published as empty, not as the default name, and in backslash form.
    content.program = settings.program.value_or(QString()).replace(QLatin1Char('/'), QLatin1Char('\\'));
    content.allowMultipleRun = settings.allowMultipleRun;
    content.hardCheckMasks = settings.hardCheckMasks.value_or(QStringList());
    content.softCheckMasks = settings.softCheckMasks.value_or(QStringList());
    QDir().mkpath(outputPath(OutputTree::updaterFolder));
    writeMetadata(outputPath(OutputTree::optionsFile), optionsDocument(content));
}

// The file, then its detached signature when this run signs; an earlier
// run's signature would no longer match, so an unsigned run removes it.
void Publisher::writeMetadata(const QString& path, const QByteArray& bytes) const
{
    // The signature file holds the signature text and a newline. Without a key, a signature left
    // from an earlier run is removed, and failing to remove it is an error.
    writePublishedFile(path, bytes);
    const QString signaturePath = path + OutputTree::signatureSuffix;
    if (!privateKey.isEmpty())
        writePublishedFile(signaturePath, signatureOf(bytes, path, privateKey).toLatin1() + '\n');
    else if (QFileInfo::exists(signaturePath) && !QFile::remove(signaturePath))
        throw PublishError(QStringLiteral("cannot remove the stale signature %1").arg(signaturePath));
}

// Checked against the key's own public half, so a signing fault never ships.
QString Publisher::signatureOf(const QByteArray& bytes, const QString& what, const QByteArray& key)
{
    // A signature that does not verify with the key's own public half throws, naming what was
    // being signed.
    const QString signature = UpdateSignature::sign(bytes, key);
    if (!UpdateSignature::verify(bytes, signature, UpdateSignature::publicKeyOf(key)))
        throw PublishError(QStringLiteral("signing %1 failed").arg(what));
    return signature;
}

void Publisher::removeOldUpdaterArchives(const std::optional<PublishedUpdater>& keep)
{
    // The last URL segment is the archive's file name. With no updater nothing is kept, and every
    // updater-*.lzma file in the folder is removed.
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
            // A carried list's states are all reused, so it reports no files compressed.
            reused += state.reused ? 1 : 0;
            sourceBytes += state.published.source.size;
            archiveBytes += state.published.archive.size;
        }
        // Compressed means not reused: the file count minus the reused ones.
        std::printf("%s: %s, %d compressed, %d reused, %s in %s of archives\n",
                    qPrintable(plan.folder), qPrintable(fileCount(plan.files.size())), plan.files.size() - reused,
                    reused, qPrintable(byteSize(sourceBytes)), qPrintable(byteSize(archiveBytes)));
        if (!plan.removed.isEmpty())
            std::printf("%s: %s removed; archives of removed files stay until the next publication\n",
                        qPrintable(plan.folder), qPrintable(fileCount(plan.removed.size())));
    }
    std::printf("options: %s\n", qPrintable(outputPath(OutputTree::optionsFile)));
    if (privateKey.isEmpty())
        std::printf("sequence %llu, not signed (no --key)\n", static_cast<unsigned long long>(sequence));
    else
        std::printf("sequence %llu, signed with the key %s\n", static_cast<unsigned long long>(sequence),
                    qPrintable(UpdateSignature::publicKeyOf(privateKey)));
    std::printf("valid until %s: publish again before then\n",
                qPrintable(formatExpiry(expiresAt)));
}

} // namespace

void runBuild(const BuildSettings& settings)
{
    // Any failure leaves as a thrown error, typically a PublishError, for the caller to report.
    Publisher(settings).run();
}

QString embeddedUpdaterVersion(const QString& executable)
{
    // Returns empty when the file cannot be read or no marker is followed by a version.
    QFile file(executable);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    const QByteArray marker(KORVEL_VERSION_MARKER);
    static const QRegularExpression version(QStringLiteral("^[0-9]+\\.[0-9]+$"));
    // Every occurrence of the marker is tried in order. The NUL-terminated text after it is taken
    // when it is digits, a dot and digits: the marker followed by "2.15" and a NUL gives "2.15".
    for (int at = bytes.indexOf(marker); at >= 0; at = bytes.indexOf(marker, at + 1)) {
        const int start = at + marker.size();
        const int end = bytes.indexOf('\0', start);
        // With no NUL after the marker there is no terminated text, and the search stops.
        if (end < 0)
            break;
        const QString text = QString::fromLatin1(bytes.mid(start, end - start));
        if (version.match(text).hasMatch())
            return text;
    }
    return QString();
}
