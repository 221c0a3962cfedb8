// Stands in for the updater in the restart tests: holds the single-instance
// key as the program does and runs the start's self-update step with the
// options and the key given on the command line. It prints what the self-update tells:
// "message: <text>" for a failure (exit code 1), "without" when no update is
// needed (exit code 0), "restarting" before the self-update ends the program.
//
//   selfupdate_host <url> <version> <localName> <releaseSignature> <publicKey>
//
// After a restart it lingers until the new copy has reported, so that the
// new copy provably found the key free while this process still lived.
#include "control/runconfiguration.h"
#include "control/selfupdatestep.h"
#include "options/remoteoptions.h"
#include "process/exitcodes.h"
#include "process/singleinstance.h"
#include "tests/app/restartprobe.h"

#include <QCoreApplication>
#include <QSharedMemory>
#include <QTimer>

#include <cstdio>

namespace {

void print(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QSharedMemory guard(singleInstanceKey());
    if (!RestartProbe::takeKey(guard, 10000))
        return 3;
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 6)
        return 2;

    RemoteOptions options;
    options.updaterUrl = arguments[1];
    options.updaterVersion = arguments[2].toFloat();
    options.updaterVersionText = arguments[2];
    options.updaterLocalName = arguments[3];
    options.updaterReleaseSignature = arguments[4];

    RunConfiguration configuration;
    configuration.programKeys = QStringList{arguments[5]};
    configuration.releaseInstance = [&guard] { guard.detach(); };
    SelfUpdateStep step(configuration, options);
    QObject::connect(&step, &SelfUpdateStep::upToDate, [] {
        print(QStringLiteral("without"));
        QCoreApplication::exit(0);
    });
    QObject::connect(&step, &SelfUpdateStep::failed, [](SelfUpdate::FailureKind, const QString& message) {
        print(QStringLiteral("message: ") + message);
        QCoreApplication::exit(1);
    });
    QObject::connect(&step, &SelfUpdateStep::handedOver, [] {
        print(QStringLiteral("restarting"));
        QCoreApplication::exit(int(ProgramExit::Restarted));
    });
    // Inside the event loop, which the step's outcome ends.
    QTimer::singleShot(0, &step, &SelfUpdateStep::start);
    const int result = QCoreApplication::exec();

    if (result == int(ProgramExit::Restarted))
        RestartProbe::waitForRecord(QStringLiteral("."), 20000);
    return result;
}
