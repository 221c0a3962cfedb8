/*
 * Runs the updater without a window. runHeadless parses the arguments, enters the game folder,
 * takes the single-instance guard and then the folder lock. It then either removes the game files
 * or installs the log and drives a HeadlessRun until its controller quits. main calls
 * isHeadlessRequest and refuseHeadlessOptionsWithoutFlag before any Qt application exists.
 * Argument refusals print one "korvel-updater:" line with a hint to stderr and give the
 * bad-arguments code.
 */
#include "cli/headlesscommand.h"

#include "cli/headlessrun.h"
#include "cli/removalcommand.h"
#include "control/programend.h"
#include "control/runsettings.h"
#include "gamefolder/folderlock.h"
#include "gamefolder/gamefolder.h"
#include "gamefolder/userconfig.h"
#include "platform/commandline.h"
#include "platform/console.h"
#include "process/logfile.h"
#include "process/singleinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSharedMemory>
#include <QTextCodec>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Returns the bad-arguments exit code so callers can return its result directly.
int refuseArguments(const QString& reason)
{
    std::fprintf(stderr, "korvel-updater: %s\nTry 'korvel-updater --help'.\n", qPrintable(reason));
    return int(ProgramExit::BadArguments);
}

// Makes the game folder the working folder; the exit code when it cannot be.
std::optional<int> enterGameFolder(const HeadlessOptions& options, const QString& programName)
{
    // A named folder that does not exist is refused here, before chooseGameFolder, with its own
    // message.
    if (!options.gameFolder.isEmpty() && !QDir(options.gameFolder).exists())
        return refuseArguments(QStringLiteral("the game folder \"%1\" does not exist").arg(options.gameFolder));
    const GameFolderChoice choice = chooseGameFolder(options.gameFolder, QDir::currentPath(), UserConfig().gameFolder());
    switch (choice.source) {
    case GameFolderChoice::Source::Refused:
        return refuseArguments(
            QStringLiteral("the game folder \"%1\" cannot be used: %2").arg(options.gameFolder, choice.refusal));
    case GameFolderChoice::Source::None:
        // The message names the working folder and the reason gameFolderRefusal gives for it.
        return refuseArguments(QStringLiteral("no game folder: \"%1\" cannot be one (%2) and none was chosen "
                                              "at a first start; give one with --game-dir DIR")
                                   .arg(QDir::currentPath(), gameFolderRefusal(QDir::currentPath())));
    case GameFolderChoice::Source::Argument:
    case GameFolderChoice::Source::WorkingFolder:
    case GameFolderChoice::Source::Remembered:
        break;
    }
    // From here on, relative paths such as updater.log resolve inside the game folder.
    if (!QDir::setCurrent(choice.folder))
        return refuseArguments(QStringLiteral("the game folder \"%1\" cannot be entered").arg(choice.folder));
    // The first install would replace the player's files of the game's names.
    if (!options.adoptFolder && !holdsUpdaterRecords(choice.folder) && holdsOtherFiles(choice.folder, programName))
        return refuseArguments(QStringLiteral("the game folder \"%1\" holds files but no game installed by the "
                                              "updater; files of the game would replace those of the same name. "
                                              "Add --adopt-folder to install there anyway")
                                   .arg(choice.folder));
    return std::nullopt;
}

} // namespace

bool isHeadlessRequest(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        // The flag may stand at any position, but only the exact string matches: no prefix or
        // "=value" form.
        if (std::strcmp(argv[i], HeadlessFlag) == 0)
            return true;
    }
    return false;
}

std::optional<int> refuseHeadlessOptionsWithoutFlag(int argc, const char* const* argv)
{
    // An empty result means no headless-only option was given; otherwise the returned option is
    // named in the refusal.
    const QString option = headlessOnlyOption(platform::commandLineArguments(argc, argv));
    if (option.isEmpty())
        return std::nullopt;
    platform::useParentConsole();
    return refuseArguments(QStringLiteral("%1 is an option of --headless; add --headless to update "
                                          "without a window")
                               .arg(option));
}

int runHeadless(int argc, char** argv)
{
    platform::useParentConsole();
    const HeadlessArguments arguments = parseHeadlessArguments(platform::commandLineArguments(argc, argv));
    if (!arguments.error.isEmpty())
        return refuseArguments(arguments.error);
    const HeadlessOptions& options = arguments.options;
    // The game folder is the working folder, before the guard and the log.
    // Before the application object: the program's name from its path.
    if (const std::optional<int> refused = enterGameFolder(options, QFileInfo(QFile::decodeName(argv[0])).fileName()))
        return *refused;

    // Made before the guard so that even the another-copy outcome is reported in the chosen style,
    // plain, quiet or JSON.
    const std::unique_ptr<ProgressReport> report =
        ProgressReport::create(ProgressReport::styleFor(options.quiet, options.json), stdout, stderr);
    auto guard = std::make_unique<QSharedMemory>(singleInstanceKey());
    // The instance guard is taken before the folder lock; both failures give the same another-copy
    // code with different messages.
    if (!acquireSingleInstance(*guard)) {
        report->finish({ProgramExit::AnotherCopy, QStringLiteral("another-copy"),
                        QStringLiteral("another copy of the updater is running")});
        return int(ProgramExit::AnotherCopy);
    }
    if (!GameFolderLock::acquire()) {
        report->finish({ProgramExit::AnotherCopy, QStringLiteral("another-copy"),
                        QStringLiteral("another updater is working on this game folder")});
        return int(ProgramExit::AnotherCopy);
    }
    // Before the log: its file is one of those that go.
    if (options.removeGameFiles) {
        // This path returns before installLogFile, so the log is never opened while the files are
        // removed.
        const QCoreApplication application(argc, argv); // the program's own name is reserved
        return removeGameFiles(*report);
    }
    // stderr stays for errors; the log has every line.
    installLogFile(QStringLiteral("updater.log"), false);

    auto application = std::make_unique<QCoreApplication>(argc, argv);
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("utf8"));
    // The player's language, as the window reads it.
    RunConfiguration configuration = RunConfiguration::ofThisBuild(RunSettings::chosenLanguage());
    // Freed for the new copy after a self-update.
    configuration.releaseInstance = [&guard] { guard->detach(); };
    auto run = std::make_unique<HeadlessRun>(options, std::move(configuration), *report);
    run->start();
    // runUntilQuit's status goes through exitCode, which gives the command's exit code.
    const int result = run->exitCode(runUntilQuit(run->runController()));

    // Teardown in the reverse order of construction.
    run.reset();
    // The application outlives the run and the guard outlives both, so releaseInstance never
    // reaches a freed guard.
    application.reset();
    guard.reset();
    return result;
}
