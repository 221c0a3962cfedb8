/*
 * Ties the controller's quit signal to the event loop's exit, so its code becomes exec's return
 * value.
 */
#include "control/programend.h"

#include "control/runcontroller.h"

#include <QCoreApplication>

int runUntilQuit(RunController& controller)
{
    QObject::connect(&controller, &RunController::quit, &controller,
                     [](ProgramExit code) { QCoreApplication::exit(int(code)); });
    return QCoreApplication::exec();
}
