// korvel-publish: turns a game client folder into the tree the updater reads
// from the update server, and checks such a tree.

#include "tools/publish/buildcommand.h"
#include "tools/publish/keygencommand.h"
#include "tools/publish/mirrorargument.h"
#include "tools/publish/publisherror.h"
#include "tools/publish/verifycommand.h"
#include "tools/publish/workpool.h"

#include "buildconfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <cstdio>

namespace {

// Exit statuses: scripts tell a bad tree from a run that could not work.
constexpr int ExitOk = 0;
// Returned only by verify, when runVerify reports a non-zero result.
constexpr int ExitBadFiles = 1;
// A thrown PublishError or std::exception ends with this status, and so does a missing or unknown
// command.
constexpr int ExitError = 2;

// Printed to stdout for help, -h and --help. It also follows the error message on stderr when the
// command is missing or unknown.
const char* const usage =
    "Usage:\n"
    "  korvel-publish keygen PRIVATE_KEY_FILE\n"
    "  korvel-publish build --client DIR --client-version V --base-url URL --out DIR --title TEXT [options]\n"
    "  korvel-publish verify OUTPUT_DIR [--public-key KEY] [--program-public-key KEY] [--jobs N] [--mirror URL]\n"
    "  korvel-publish --version\n"
    "Run \"korvel-publish COMMAND --help\" for the options of a command.\n";

// The description heading each command's --help, e.g. "korvel-publish keygen: makes an Ed25519 key
// pair ...".
QString argumentsText(const QString& command, const QString& description)
{
    return QStringLiteral("korvel-publish %1: %2").arg(command, description);
}

// Parses the arguments after the command name; throws PublishError with the
// parser's message.
void parse(QCommandLineParser& parser, const QString& command, const QStringList& arguments)
{
    // --help is added here, so every command gets it without declaring it.
    parser.addHelpOption();
    // Qt's parser treats the first list element as the program name. The command's display name
    // takes that place and the real arguments follow; an option the caller did not add makes parse
    // fail with Qt's message.
    if (!parser.parse(QStringList{QStringLiteral("korvel-publish ") + command} + arguments))
        throw PublishError(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        // Qt names the binary's full path; operators type the command.
        QString help = parser.helpText();
        // The anchored pattern replaces only the first word after "Usage: " at the very start of
        // the text.
        help.replace(QRegularExpression(QStringLiteral("^Usage: \\S+")),
                     QStringLiteral("Usage: korvel-publish ") + command);
        std::fputs(qPrintable(help), stdout);
        // Help ends the process at once with status 0. The command never runs, so callers of parse
        // need not check for help themselves.
        std::exit(ExitOk);
    }
}

// Every required option that is missing, in one message.
void checkRequired(const QCommandLineParser& parser, const QStringList& names)
{
    // All missing names are collected before anything is thrown, so one run reports, e.g.,
    // "--client, --out are required" instead of one name per attempt. An option given as an empty
    // string counts as missing.
    QStringList missing;
    for (const QString& name : names) {
        if (parser.value(name).isEmpty())
            missing << QStringLiteral("--") + name;
    }
    // One missing name takes the singular wording; two or more are joined with commas.
    if (missing.size() == 1)
        throw PublishError(QStringLiteral("%1 is required").arg(missing.constFirst()));
    if (!missing.isEmpty())
        throw PublishError(QStringLiteral("%1 are required").arg(missing.join(QStringLiteral(", "))));
}

// Returns fallback when the option is absent. A given value must parse as an integer within
// minimum and maximum, both included. E.g. --level 12 with the range 0-9 throws "--level must be a
// number from 0 to 9"; empty or non-numeric text fails toInt and throws the same message.
int positiveNumber(const QCommandLineParser& parser, const QString& name, int fallback, int minimum, int maximum)
{
    if (!parser.isSet(name))
        return fallback;
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok || value < minimum || value > maximum)
        throw PublishError(QStringLiteral("--%1 must be a number from %2 to %3").arg(name).arg(minimum).arg(maximum));
    return value;
}

// An option given as an empty string is treated as absent.
QString required(const QCommandLineParser& parser, const QString& name)
{
    const QString value = parser.value(name);
    if (value.isEmpty())
        throw PublishError(QStringLiteral("--%1 is required").arg(name));
    return value;
}

// With --show-public the existing key file is only read; otherwise a new key file is made. The
// public key alone goes to stdout so a script can capture it, while the guidance goes to stderr.
int keygen(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(argumentsText(
        QStringLiteral("keygen"),
        QStringLiteral("makes an Ed25519 key pair for signing the updater. The private key goes to the "
                       "file (mode 0600, never overwritten); the public key is printed for "
                       "-DKORVEL_UPDATE_PUBLIC_KEY=...")));
    parser.addPositionalArgument(QStringLiteral("PRIVATE_KEY_FILE"), QStringLiteral("where the private key goes"));
    parser.addOption({QStringLiteral("show-public"),
                      QStringLiteral("Print the public key of the existing PRIVATE_KEY_FILE again; nothing is written.")});
    parse(parser, QStringLiteral("keygen"), arguments);
    // A wrong number of positional arguments is rejected before any key file is read or written.
    if (parser.positionalArguments().size() != 1)
        throw PublishError(QStringLiteral("keygen takes exactly one argument, the private key file"));
    // This check comes after the count check, so --show-public also needs exactly one file.
    if (parser.isSet(QStringLiteral("show-public"))) {
        std::printf("%s\n", qPrintable(publicKeyOfFile(parser.positionalArguments().constFirst())));
        return ExitOk;
    }

    // runKeygen throws before anything is printed when the file exists or cannot be written, so no
    // public key appears without its private key stored.
    const QString publicKey = runKeygen(parser.positionalArguments().constFirst());
    std::printf("%s\n", qPrintable(publicKey));
    std::fprintf(stderr,
                 "Private key written to %s: keep it secret, it signs updaters every player will run.\n"
                 "Build the updater with -DKORVEL_UPDATE_PUBLIC_KEY=%s\n",
                 qPrintable(parser.positionalArguments().constFirst()), qPrintable(publicKey));
    return ExitOk;
}

// "CODE=VALUE" of --lang and --lang-version.
QPair<QString, QString> codeAndValue(const QString& text, const QString& option)
{
    // The '=' needs text on both sides. "ru=1.2" splits into "ru" and "1.2", while "=1.2", "ru="
    // and a plain "ru" throw. Only the first '=' splits, so "ru=a=b" yields "ru" and "a=b".
    const int equals = text.indexOf(QLatin1Char('='));
    if (equals <= 0 || equals == text.size() - 1)
        throw PublishError(QStringLiteral("--%1 takes CODE=VALUE, not \"%2\"").arg(option, text));
    return {text.left(equals), text.mid(equals + 1)};
}

// Pairs each --lang CODE=DIR with a version: an explicit --lang-version CODE=V wins, else the last
// bare --lang-version V, else it is an error. E.g. --lang ru=client-ru --lang de=client-de
// --lang-version 2.0 --lang-version ru=2.1 gives ru 2.1 and de 2.0.
QVector<LanguageSource> languages(const QCommandLineParser& parser)
{
    QString defaultVersion;
    QHash<QString, QString> versions;
    const QStringList versionTexts = parser.values(QStringLiteral("lang-version"));
    for (const QString& text : versionTexts) {
        // Text without '=' is a default for all languages, and a later bare value replaces an
        // earlier one. A repeated CODE=V also keeps only the later value, since insert overwrites.
        if (!text.contains(QLatin1Char('=')))
            defaultVersion = text;
        else
            versions.insert(codeAndValue(text, QStringLiteral("lang-version")).first,
                            codeAndValue(text, QStringLiteral("lang-version")).second);
    }

    QVector<LanguageSource> result;
    // Languages keep the order of their --lang options.
    const QStringList folders = parser.values(QStringLiteral("lang"));
    for (const QString& text : folders) {
        const auto codeAndFolder = codeAndValue(text, QStringLiteral("lang"));
        LanguageSource language{codeAndFolder.first, codeAndFolder.second,
                                versions.take(codeAndFolder.first)};
        if (language.version.isEmpty())
            language.version = defaultVersion;
        if (language.version.isEmpty())
            throw PublishError(QStringLiteral("no version for language %1 (--lang-version %1=V, or --lang-version V "
                                              "for all languages)").arg(language.code));
        result.append(language);
    }
    // Only one leftover code is named; which one follows QHash's iteration order.
    if (!versions.isEmpty())
        throw PublishError(QStringLiteral("--lang-version names language %1, which no --lang gives")
                               .arg(versions.keys().constFirst()));
    return result;
}

// Returns none when --updater is absent, but then rejects --updater-version and --updater-name
// rather than ignore them. With --updater, the version is required.
std::optional<UpdaterSource> updaterSource(const QCommandLineParser& parser)
{
    const QStringList updaterOptions{QStringLiteral("updater-version"), QStringLiteral("updater-name")};
    if (!parser.isSet(QStringLiteral("updater"))) {
        for (const QString& name : updaterOptions) {
            if (parser.isSet(name))
                throw PublishError(QStringLiteral("--%1 belongs to --updater, which is not given").arg(name));
        }
        return std::nullopt;
    }
    UpdaterSource updater;
    updater.executable = required(parser, QStringLiteral("updater"));
    updater.version = required(parser, QStringLiteral("updater-version"));
    // Without --updater-name the local name is the executable's file name, e.g.
    // "/build/korvel.exe" gives "korvel.exe".
    updater.localName = parser.isSet(QStringLiteral("updater-name")) ? parser.value(QStringLiteral("updater-name"))
                                                                     : QFileInfo(updater.executable).fileName();
    return updater;
}

// Only parses and checks the options; every file is read and written by runBuild. Several settings
// are assigned only when their option is set, leaving BuildSettings' own values in place
// otherwise.
int build(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(argumentsText(
        QStringLiteral("build"),
        QStringLiteral("writes (or brings up to date) a tree ready to upload: client/ and lang/CODE/ with "
                       "patchlist.xml and one .lzma archive per file, and updater/options.v2.xml; with --key, "
                       "a .sig signature beside each of these XML files. Files unchanged since the last build "
                       "keep their archives.")));
    parser.addOptions({
        {QStringLiteral("client"), QStringLiteral("The client folder (the common patch list)."), QStringLiteral("DIR")},
        {QStringLiteral("client-version"), QStringLiteral("Version of the common patch list, such as 1.5."), QStringLiteral("V")},
        {QStringLiteral("lang"), QStringLiteral("A language folder, such as ru=client-ru (repeatable)."), QStringLiteral("CODE=DIR")},
        {QStringLiteral("drop-lang"), QStringLiteral("Stop announcing a language published before (repeatable); "
                                                     "without it, languages not given stay as published."), QStringLiteral("CODE")},
        {QStringLiteral("lang-version"), QStringLiteral("Version of a language's list (CODE=V), or of all (V)."), QStringLiteral("[CODE=]V")},
        {QStringLiteral("base-url"), QStringLiteral("Address where the output folder will be served."), QStringLiteral("URL")},
        {QStringLiteral("mirror"), QStringLiteral("Another address that serves a copy of the output folder, "
                                                  "URL[,order=N][,weight=W] (repeatable; default: as published)."),
         QStringLiteral("MIRROR")},
        {QStringLiteral("no-mirrors"), QStringLiteral("Announce no mirrors (drops those published before).")},
        {QStringLiteral("out"), QStringLiteral("Output folder (created; updated in place on later runs)."), QStringLiteral("DIR")},
        {QStringLiteral("title"), QStringLiteral("Window title of the updater."), QStringLiteral("TEXT")},
        {QStringLiteral("uid"), QStringLiteral("Application uid (informational)."), QStringLiteral("TEXT")},
        {QStringLiteral("program"), QStringLiteral("Game program to start, relative to the game folder (default: as published)."), QStringLiteral("PATH")},
        {QStringLiteral("allow-multiple-run"), QStringLiteral("Write allow_multiple_run into the options file. "
                                                              "Informational: no updater reads it.")},
        {QStringLiteral("full-check-days"), QStringLiteral("Full check frequency in days."), QStringLiteral("N")},
        {QStringLiteral("hard-check"), QStringLiteral("File mask always checked on disk (repeatable)."), QStringLiteral("MASK")},
        {QStringLiteral("soft-check"), QStringLiteral("File mask installed when missing, never replaced once present (repeatable)."), QStringLiteral("MASK")},
        {QStringLiteral("updater"), QStringLiteral("New updater executable to publish, signed."), QStringLiteral("FILE")},
        {QStringLiteral("updater-version"), QStringLiteral("Its version, such as 2.15."), QStringLiteral("V")},
        {QStringLiteral("updater-name"), QStringLiteral("Its file name on players' machines (default: FILE's name)."), QStringLiteral("NAME")},
        {QStringLiteral("key"), QStringLiteral("Private key from keygen that signs the options file and the patch lists "
                                               "(and the updater, without --program-key)."), QStringLiteral("FILE")},
        {QStringLiteral("program-key"), QStringLiteral("Private key from keygen that signs the updater (with --updater); "
                                                       "keep it offline."), QStringLiteral("FILE")},
        {QStringLiteral("level"), QStringLiteral("LZMA compression level 0-9 (default 6)."), QStringLiteral("N")},
        {QStringLiteral("jobs"), QStringLiteral("Files compressed at once (default: number of cores)."), QStringLiteral("N")},
        {QStringLiteral("delta-generations"),
         QStringLiteral("Deltas of a changed file from its last N published versions (default 1, 0: none)."),
         QStringLiteral("N")},
        {QStringLiteral("lock-out-keyed-updaters"),
         QStringLiteral("Publish without --key over a signed tree, removing its signatures: every updater built "
                        "with a key then refuses the site.")},
        {QStringLiteral("force"), QStringLiteral("Publish even when a list changed without a higher version, or "
                                                 "its version went down.")},
        {QStringLiteral("dry-run"), QStringLiteral("Print what would change (files, versions) and write nothing.")},
        {QStringLiteral("expires-days"), QStringLiteral("Days until signed players' updaters refuse this publication "
                                                        "as out of date, 1-30 (default 7); publish again before."),
         QStringLiteral("N")},
        {QStringLiteral("reset-sequence"), QStringLiteral("Publish with the clock's sequence, below the one published "
                                                          "before, and have players who took a later one accept it.")},
    });
    parse(parser, QStringLiteral("build"), arguments);
    // build takes options only; the first stray word is quoted in the error.
    if (!parser.positionalArguments().isEmpty())
        throw PublishError(QStringLiteral("build takes no argument \"%1\"").arg(parser.positionalArguments().constFirst()));

    // Every missing required option is reported in one message before any is read. The required()
    // calls below then cannot fail for these five.
    checkRequired(parser, {QStringLiteral("client"), QStringLiteral("client-version"), QStringLiteral("base-url"),
                           QStringLiteral("out"), QStringLiteral("title")});
    BuildSettings settings;
    settings.clientFolder = required(parser, QStringLiteral("client"));
    settings.clientVersion = required(parser, QStringLiteral("client-version"));
    settings.languages = languages(parser);
    settings.droppedLanguages = parser.values(QStringLiteral("drop-lang"));
    settings.baseUrl = required(parser, QStringLiteral("base-url"));
    // Both options together are contradictory, so the run stops here.
    if (parser.isSet(QStringLiteral("mirror")) && parser.isSet(QStringLiteral("no-mirrors")))
        throw PublishError(QStringLiteral("--mirror and --no-mirrors exclude each other"));
    // --no-mirrors alone passes an empty list to parseMirrorArguments, so the settings carry an
    // explicit empty mirror list. With neither option, settings.mirrors is left untouched.
    if (parser.isSet(QStringLiteral("mirror")) || parser.isSet(QStringLiteral("no-mirrors")))
        settings.mirrors = parseMirrorArguments(parser.values(QStringLiteral("mirror")));
    settings.outputFolder = required(parser, QStringLiteral("out"));
    settings.title = required(parser, QStringLiteral("title"));
    settings.uid = parser.value(QStringLiteral("uid"));
    if (parser.isSet(QStringLiteral("program")))
        settings.program = parser.value(QStringLiteral("program"));
    settings.allowMultipleRun = parser.isSet(QStringLiteral("allow-multiple-run"));
    // The range is 0 to 36500 days. The fallback 0 is never returned here, because the option is
    // known to be set.
    if (parser.isSet(QStringLiteral("full-check-days")))
        settings.fullCheckDays = positiveNumber(parser, QStringLiteral("full-check-days"), 0, 0, 36500);
    if (parser.isSet(QStringLiteral("hard-check")))
        settings.hardCheckMasks = parser.values(QStringLiteral("hard-check"));
    if (parser.isSet(QStringLiteral("soft-check")))
        settings.softCheckMasks = parser.values(QStringLiteral("soft-check"));
    settings.updater = updaterSource(parser);
    settings.privateKeyFile = parser.value(QStringLiteral("key"));
    settings.programKeyFile = parser.value(QStringLiteral("program-key"));
    // Level, jobs and delta generations fall back to their defaults when absent, and must lie in
    // their ranges when given.
    settings.level = positiveNumber(parser, QStringLiteral("level"), DefaultLevel, MinimumLevel, MaximumLevel);
    // --jobs ranges from 1 to 256; the default comes from defaultThreadCount().
    settings.threads = positiveNumber(parser, QStringLiteral("jobs"), defaultThreadCount(), 1, 256);
    // 0 is accepted and means no deltas at all.
    settings.deltaGenerations = positiveNumber(parser, QStringLiteral("delta-generations"), DefaultDeltaGenerations, 0,
                                               MaxDeltaGenerations);
    settings.lockOutKeyedUpdaters = parser.isSet(QStringLiteral("lock-out-keyed-updaters"));
    settings.force = parser.isSet(QStringLiteral("force"));
    settings.dryRun = parser.isSet(QStringLiteral("dry-run"));
    // Expiry is always set: to DefaultExpiresDays when not given, otherwise to a value from 1 to
    // MaxExpiresDays.
    settings.expiresDays = positiveNumber(parser, QStringLiteral("expires-days"), DefaultExpiresDays, 1,
                                          int(MaxExpiresDays));
    settings.resetSequence = parser.isSet(QStringLiteral("reset-sequence"));
    runBuild(settings);
    return ExitOk;
}

// Checks the single folder argument and that each key decodes to a raw public key, then hands over
// to runVerify. A non-zero result becomes exit status 1, while a thrown error gives 2.
int verify(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(argumentsText(
        QStringLiteral("verify"),
        QStringLiteral("decodes every archive of a published tree with the updater's own decoder and checks "
                       "sizes, CRCs and SHA-256 against the patch lists, the sequence and the signatures of the "
                       "options file and the lists; lists each bad file. Exit status 1 when any is bad.")));
    parser.addPositionalArgument(QStringLiteral("OUTPUT_DIR"), QStringLiteral("The folder build wrote."));
    parser.addOptions({
        {QStringLiteral("public-key"), QStringLiteral("Check the signatures against this key (base64; repeatable, any one may have signed)."), QStringLiteral("KEY")},
        {QStringLiteral("program-public-key"), QStringLiteral("Check the updater's signatures against this key instead "
                                                              "(repeatable)."), QStringLiteral("KEY")},
        {QStringLiteral("jobs"), QStringLiteral("Archives decoded at once (default: number of cores)."), QStringLiteral("N")},
        {QStringLiteral("mirror"), QStringLiteral("Also fetch every published file from this mirror's address and "
                                                  "compare it with the tree's."), QStringLiteral("URL")},
    });
    parse(parser, QStringLiteral("verify"), arguments);
    if (parser.positionalArguments().size() != 1)
        throw PublishError(QStringLiteral("verify takes exactly one argument, the output folder"));

    VerifySettings settings;
    // The folder is taken as given; whether it exists is left to runVerify.
    settings.outputFolder = parser.positionalArguments().constFirst();
    settings.publicKeys = parser.values(QStringLiteral("public-key"));
    settings.programKeys = parser.values(QStringLiteral("program-public-key"));
    // Both key options are checked the same way, so a mistyped key fails before any archive is
    // decoded.
    for (const QString& option : {QStringLiteral("public-key"), QStringLiteral("program-public-key")}) {
        for (const QString& key : parser.values(option)) {
            // A raw Ed25519 key: 32 bytes, as keygen prints it.
            constexpr int PublicKeyBytes = 32;
            // In abort mode, invalid base64 decodes to an empty array, so bad characters and a
            // wrong length both fail the size test. E.g. a 44-character base64 key decodes to 32
            // bytes and passes.
            if (QByteArray::fromBase64(key.toLatin1(), QByteArray::AbortOnBase64DecodingErrors).size()
                != PublicKeyBytes)
                throw PublishError(QStringLiteral("--%1 \"%2\" is not a public key (keygen prints one; "
                                                  "keygen --show-public KEY_FILE prints it again)")
                                       .arg(option, key));
        }
    }
    settings.threads = positiveNumber(parser, QStringLiteral("jobs"), defaultThreadCount(), 1, 256);
    // Only one --mirror value is used, and only its base URL; any order or weight given with it is
    // dropped.
    if (parser.isSet(QStringLiteral("mirror")))
        settings.mirrorUrl = parseMirrorArguments({parser.value(QStringLiteral("mirror"))}).constFirst().baseUrl;
    // Any non-zero count from runVerify maps to exit status 1, which keeps a bad tree apart from a
    // failed run.
    return runVerify(settings) == 0 ? ExitOk : ExitBadFiles;
}

} // namespace

// Dispatches on the first argument and passes the rest to that command. An exception escaping a
// command is printed to stderr and turned into exit status 2.
int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    // The shared libraries' diagnostics are for the updater's log, not here.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));

    // mid(1) drops the program path. The command name is then taken off the front, so each command
    // sees only its own arguments.
    QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString command = arguments.isEmpty() ? QString() : arguments.takeFirst();
    try {
        if (command == QLatin1String("keygen"))
            return keygen(arguments);
        if (command == QLatin1String("build"))
            return build(arguments);
        if (command == QLatin1String("verify"))
            return verify(arguments);
        // --version and the help words are recognised only as the first argument; after a command,
        // --help goes to that command's parser.
        if (command == QLatin1String("--version")) {
            std::printf("korvel-publish %s\n", KORVEL_BUILD_VERSION);
            return ExitOk;
        }
        if (command == QLatin1String("help") || command == QLatin1String("--help") || command == QLatin1String("-h")) {
            std::fputs(usage, stdout);
            return ExitOk;
        }
        // An empty command is reported as missing, and anything else as unknown with its text
        // quoted; both are followed by the usage.
        std::fprintf(stderr, "korvel-publish: %s\n%s",
                     command.isEmpty() ? "no command given" : qPrintable(QStringLiteral("unknown command \"%1\"").arg(command)),
                     usage);
        return ExitError;
    } catch (const PublishError& error) {
        std::fprintf(stderr, "korvel-publish: error: %s\n", qPrintable(error.message()));
        return ExitError;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "korvel-publish: error: %s\n", error.what());
        return ExitError;
    }
}
