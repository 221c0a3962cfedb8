#include "cli/headlesscommand.h"

#include "cli/headlessrun.h"
#include "cli/removalcommand.h"
#include "platform/commandline.h"
#include "platform/console.h"
#include "process/logfile.h"
#include "process/singleinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QSharedMemory>
#include <QTextCodec>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

int refuseArguments(const QString& reason)
{
    std::fprintf(stderr, "korvel-updater: %s\nTry 'korvel-updater --help'.\n", qPrintable(reason));
    return int(ExitCode::BadArguments);
}

} // namespace

bool isHeadlessRequest(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], HeadlessFlag) == 0)
            return true;
    }
    return false;
}

std::optional<int> refuseHeadlessOptionsWithoutFlag(int argc, const char* const* argv)
{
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
    if (!options.gameFolder.isEmpty()
        && (!QDir(options.gameFolder).exists() || !QDir::setCurrent(options.gameFolder)))
        return refuseArguments(QStringLiteral("the game folder \"%1\" does not exist").arg(options.gameFolder));

    const std::unique_ptr<ProgressReport> report =
        ProgressReport::create(ProgressReport::styleFor(options.quiet, options.json), stdout, stderr);
    auto guard = std::make_unique<QSharedMemory>(singleInstanceKey());
    if (!acquireSingleInstance(*guard)) {
        report->finish({ExitCode::AnotherCopy, QStringLiteral("another-copy"),
                        QStringLiteral("another copy of the updater is running")});
        return int(ExitCode::AnotherCopy);
    }
    // Before the log: its file is one of those that go.
    if (options.removeGameFiles) {
        const QCoreApplication application(argc, argv); // the program's own name is reserved
        return removeGameFiles(*report);
    }
    // stderr stays for errors; the log has every line.
    installLogFile(QStringLiteral("updater.log"), false);

    auto application = std::make_unique<QCoreApplication>(argc, argv);
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("utf8"));
    auto run = std::make_unique<HeadlessRun>(options, guard.get(), *report);
    run->start();
    const int result = run->exitCode(QCoreApplication::exec());

    // Teardown in the reverse order of construction.
    run.reset();
    application.reset();
    guard.reset();
    return result;
}
