/*
 * Drives one updater process for an end-to-end test. The constructor seeds the environment from
 * programEnvironment(), and setEnvironment and setWorkingFolder can change it before start().
 * start() adds the two server URLs, moves the previous updater.log aside and launches the program.
 * waitForLog and waitForExit poll the log file or the process state while running the caller's
 * events, and log() rereads updater.log on every call. kill() stops the process and removes the
 * local socket named after its instance key; the destructor calls it.
 */
#include "tests/e2e/updaterprocess.h"

#include "process/frontrequest.h"
#include "tests/support/programenvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace {

// Lets the test's own sockets (the proxy) work while we wait.
void pause()
{
    // Runs the test's own sockets for up to 20 ms, then sleeps 20 ms, so polling loops neither
    // starve the proxy nor spin the CPU.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(20);
}

} // namespace

UpdaterProcess::UpdaterProcess(const QString& program, const QString& gameFolder)
    : gameFolder(gameFolder)
    , workingFolder(gameFolder)
    , program(program)
    , environment(programEnvironment())
{
}

UpdaterProcess::~UpdaterProcess()
{
    kill();
}

void UpdaterProcess::setEnvironment(const QString& name, const QString& value)
{
    environment.insert(name, value);
}

bool UpdaterProcess::start(const QString& optionsUrl, const QString& newsUrl)
{
    environment.insert(QStringLiteral("KORVEL_OPTIONS_URL"), optionsUrl);
    environment.insert(QStringLiteral("KORVEL_NEWS_URL"), newsUrl);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingFolder);
    // Only this run's lines may satisfy waitForLog(); earlier runs' logs
    // stay for a look after a failure.
    QDir folder(gameFolder);
    int run = 1;
    // With updater.log.run1 and updater.log.run2 present, run ends at 3 and updater.log becomes
    // updater.log.run3; with no updater.log the rename fails and nothing moves.
    while (folder.exists(QStringLiteral("updater.log.run%1").arg(run)))
        ++run;
    folder.rename(QStringLiteral("updater.log"), QStringLiteral("updater.log.run%1").arg(run));
    // The same lines go to "updater.log", which is what the test reads.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, QStringList());
    return process.waitForStarted(10000);
}

bool UpdaterProcess::waitForLog(const QString& line, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!log().contains(line)) {
        // The log is checked once more because the line may have been written between the loop
        // test and the deadline or the exit.
        if (deadline.hasExpired() || !running())
            return log().contains(line);
        pause();
    }
    return true;
}

bool UpdaterProcess::waitForExit(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (running()) {
        if (deadline.hasExpired())
            return false;
        // waitForFinished lets QProcess notice the end, which running() depends on; pause() keeps
        // the test's sockets served meanwhile.
        process.waitForFinished(20);
        pause();
    }
    return true;
}

QString UpdaterProcess::log() const
{
    QFile file(QDir(gameFolder).filePath(QStringLiteral("updater.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

int UpdaterProcess::exitCode() const
{
    // A crash reports -1, so a crash can never pass for a normal exit with code 0.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void UpdaterProcess::kill()
{
    // Returning early makes a second call, such as the destructor's after an explicit kill(), do
    // nothing.
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(10000);
    // A killed copy leaves the socket it listened on for later starts.
    QLocalServer::removeServer(frontRequestSocketName(environment.value(QStringLiteral("KORVEL_INSTANCE_KEY"))));
}

QString UpdaterProcess::describe() const
{
    const QString text = log();
    if (!running() && exitCode() == 0 && text.isEmpty())
        return QStringLiteral("updater ended at once with 0: another copy holds the single-instance key");
    const QString state = running() ? QStringLiteral("running")
                                    : QStringLiteral("ended with %1").arg(exitCode());
    // Only the last 900 characters of the log are kept, to keep failure messages short.
    return QStringLiteral("updater %1; last lines of its log:\n%2").arg(state, text.right(900));
}
