// Stands in for the updater in the language switch tests: builds the main
// window in the working folder, runs its language switch and answers the
// confirmation.
//
//   languageswitch_host <en|ru> <ok|cancel>
//
// Started without arguments it is the copy that the switch starts: it
// records how it was started and ends. After a restart the first copy
// lingers until that record exists, so the new copy provably started while
// the old one was still alive.
#include "control/programend.h"
#include "process/singleinstance.h"
#include "tests/app/restartprobe.h"
#include "ui/basicdialog.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QPushButton>
#include <QSharedMemory>
#include <QTimer>

int main(int argc, char** argv)
{
    if (argc == 1) {
        QCoreApplication application(argc, argv);
        return RestartProbe::record(0) ? 0 : 1;
    }

    QSharedMemory guard(singleInstanceKey());
    if (!RestartProbe::takeKey(guard, 10000))
        return 3;
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3)
        return 2;
    const char* const slot = arguments[1] == QLatin1String("en") ? "on_pbEnglish_clicked" : "on_pbRussian_clicked";
    const QString answer = arguments[2] == QLatin1String("ok") ? QStringLiteral("btnOk") : QStringLiteral("btnCancel");

    // The window speaks the other language: a switch to its own asks nothing.
    RunConfiguration configuration(arguments[1] == QLatin1String("en") ? QStringLiteral("ru") : QStringLiteral("en"));
    configuration.releaseInstance = [&guard] { guard.detach(); };
    MainWindow window(configuration);
    window.show();

    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, &window, [&] {
        auto* confirmation = window.findChild<BasicDialog*>();
        if (!confirmation || !confirmation->isVisible())
            return;
        answerer.stop();
        confirmation->findChild<QPushButton*>(answer)->click();
    });
    answerer.start(10);
    QTimer::singleShot(0, &window, [&] {
        QMetaObject::invokeMethod(&window, slot);
        // Reached only when the switch did not end the program.
        QTimer::singleShot(200, [] { QCoreApplication::exit(0); });
    });
    // As the program runs: the window's controller ends it.
    const int result = runUntilQuit(*window.runController());

    if (result == 12)
        RestartProbe::waitForRecord(QStringLiteral("."), 20000);
    return result;
}
