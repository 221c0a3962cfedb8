// Runs one fresh install (mode 0, empty folder) against a patch list URL and
// prints the seconds it took.
//
// It times the engine alone, inside this process, without the program around
// it (start, options file, window): for diagnosis only. The proofs are
// bench/updater/fresh_install_bench.sh and latency_install_bench.sh, which
// time the real korvel-updater.
//
// Usage: korvel-bench-install <patch list base URL ending in "/">
#include "updater/updater.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <patch list base URL>\n", argv[0]);
        return 2;
    }
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    RemoteOptions options;
    options.patchLists.insert(QString(), {0, 1.0f, QString(), QString::fromLocal8Bit(argv[1])});

    Updater::Configuration configuration;
    configuration.language = QStringLiteral("ru");
    configuration.options = &options;
    Updater engine(configuration, nullptr);
    int status = -1;
    QString failure;
    QObject::connect(&engine, &Updater::stopped, [&](const Updater::Outcome& outcome) {
        failure = outcome.message;
        status = outcome.result == Updater::Outcome::Result::Finished ? 0 : 1;
    });

    QElapsedTimer timer;
    timer.start();
    engine.start();
    while (status < 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (status != 0) {
        std::fprintf(stderr, "install failed: %s\n", qPrintable(failure));
        return 1;
    }
    std::printf("%.3f\n", timer.nsecsElapsed() / 1e9);
    return 0;
}
