#include "cli/headlesscommand.h"
#include "cli/headlessoptions.h"
#include "control/programend.h"
#include "control/runsettings.h"
#include "gamefolder/folderlock.h"
#include "gamefolder/gamefolder.h"
#include "gamefolder/userconfig.h"
#include "platform/commandline.h"
#include "platform/console.h"
#include "process/catalogue.h"
#include "process/exitcodes.h"
#include "process/frontrequest.h"
#include "process/informationrequest.h"
#include "process/logfile.h"
#include "process/singleinstance.h"
#include "ui/basicdialog.h"
#include "ui/gamefolderchooser.h"
#include "ui/highdpi.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSharedMemory>
#include <QTextCodec>
#include <QTranslator>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

// --game-dir, the working folder or the remembered one; none for a refused
// --game-dir, which is told on the terminal.
std::optional<GameFolderChoice> gameFolderOfWindow(int argc, char** argv)
{
    const QString argument = gameFolderArgument(platform::commandLineArguments(argc, argv));
    const GameFolderChoice choice = chooseGameFolder(argument, QDir::currentPath(), UserConfig().gameFolder());
    QString refusal = choice.refusal;
    if (!argument.isEmpty() && !QFileInfo(argument).isDir())
        refusal = QStringLiteral("it does not exist");
    if (refusal.isEmpty())
        return choice;
    platform::useParentConsole();
    std::fprintf(stderr, "korvel-updater: the game folder \"%s\" cannot be used: %s\n", qPrintable(argument),
                 qPrintable(refusal));
    return std::nullopt;
}

// Another updater (the headless command, another install) works on the folder.
void showFolderTaken()
{
    BasicDialog dialog;
    dialog.showMessage(QCoreApplication::translate(
        "MainWindow", "Another updater is working on this game folder. Please, wait until it has finished."));
    dialog.exec();
}

} // namespace

int main(int argc, char** argv)
{
    // Answered before the guard, the log and Qt: nothing in the folder changes.
    if (const std::optional<int> status = answerInformationRequest(argc, argv))
        return *status;
    // Before any QApplication: the headless command needs no display.
    if (isHeadlessRequest(argc, argv))
        return runHeadless(argc, argv);
    if (const std::optional<int> status = refuseHeadlessOptionsWithoutFlag(argc, argv))
        return *status;

    const std::optional<GameFolderChoice> choice = gameFolderOfWindow(argc, argv);
    if (!choice)
        return int(ProgramExit::BadArguments);

    auto guard = std::make_unique<QSharedMemory>(singleInstanceKey());
    if (!acquireSingleInstance(*guard))
        return bringRunningCopyToFront(argc, argv, singleInstanceKey());

    // The pictures, cursors and catalogues live in a static library.
    Q_INIT_RESOURCE(resources);
    enableHighDpi();
    auto application = std::make_unique<QApplication>(argc, argv);
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("utf8"));
    // A first start asks where the game goes, in the language the game will
    // speak there: the system's, as no choice is stored yet.
    auto translator = std::make_unique<QTranslator>();
    loadCatalogue(*translator, RunSettings::systemLanguage());
    QCoreApplication::installTranslator(translator.get());
    // Giving up there ends the program.
    const QString gameFolder = settleGameFolder(*choice);
    if (gameFolder.isEmpty() || !QDir::setCurrent(gameFolder))
        return 0;
    if (!GameFolderLock::acquire()) {
        showFolderTaken();
        return int(ProgramExit::AnotherCopy);
    }

    // Only the copy that holds the key and the folder may rotate the log.
    installLogFile(QStringLiteral("updater.log"));
    // The language the player chose in the window: its texts and its patch list.
    auto language = std::make_unique<QString>(RunSettings::chosenLanguage(RunSettings::systemLanguage()));
    QCoreApplication::removeTranslator(translator.get());
    loadCatalogue(*translator, *language);
    QCoreApplication::installTranslator(translator.get());

    RunConfiguration configuration = RunConfiguration::ofThisBuild(*language);
    // Freed for a new copy that takes over before this one ends.
    configuration.releaseInstance = [&guard] { guard->detach(); };
    auto window = std::make_unique<MainWindow>(configuration);
    window->translator = translator.get();
    auto* frontRequests = new FrontRequestListener(singleInstanceKey(), window.get());
    QObject::connect(frontRequests, &FrontRequestListener::frontRequested, window.get(), &MainWindow::bringToFront);
    window->show();
    window->start();
    const int result = runUntilQuit(*window->runController());

    // Teardown in the reverse order of construction.
    window.reset();
    translator.reset();
    language.reset();
    application.reset();
    guard.reset();
    return result;
}
