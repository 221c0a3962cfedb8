#include "cli/headlesscommand.h"
#include "control/runsettings.h"
#include "process/catalogue.h"
#include "process/frontrequest.h"
#include "process/informationrequest.h"
#include "process/logfile.h"
#include "process/singleinstance.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QSharedMemory>
#include <QTextCodec>
#include <QTranslator>

#include <memory>
#include <optional>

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

    auto guard = std::make_unique<QSharedMemory>(singleInstanceKey());
    if (!acquireSingleInstance(*guard))
        return bringRunningCopyToFront(argc, argv, singleInstanceKey());

    // Only the copy that holds the key may rotate the log.
    installLogFile(QStringLiteral("updater.log"));

    // The pictures, cursors and catalogues live in a static library.
    Q_INIT_RESOURCE(resources);
    auto application = std::make_unique<QApplication>(argc, argv);
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("utf8"));
    // The language the player chose in the window: its texts and its patch list.
    auto language = std::make_unique<QString>(RunSettings::chosenLanguage());
    auto translator = std::make_unique<QTranslator>();
    loadCatalogue(*translator, *language);
    QCoreApplication::installTranslator(translator.get());

    auto window = std::make_unique<MainWindow>(guard.get(), *language);
    window->translator = translator.get();
    auto* frontRequests = new FrontRequestListener(singleInstanceKey(), window.get());
    QObject::connect(frontRequests, &FrontRequestListener::frontRequested, window.get(), &MainWindow::bringToFront);
    window->show();
    window->start();
    const int result = QApplication::exec();

    // Teardown in the reverse order of construction.
    window.reset();
    translator.reset();
    language.reset();
    application.reset();
    guard.reset();
    return result;
}
