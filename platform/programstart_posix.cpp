#include "platform/programstart.h"
#include "platform/executable.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

// Starts a program detached: a first child opens a session of its own, forks
// the program and ends at once, so nothing is left for this process to reap.
// Returns 0 when the program runs, else the errno of the failed start, which
// travels back through a pipe that a successful exec closes.
int spawnDetached(const QList<QByteArray>& command)
{
    // Everything the children need is prepared before fork: between fork and
    // exec only async-signal-safe calls are allowed.
    std::vector<char*> argv;
    for (const QByteArray& part : command)
        argv.push_back(const_cast<char*>(part.constData()));
    argv.push_back(nullptr);

    int report[2];
    if (::pipe(report) != 0)
        return errno;
    ::fcntl(report[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(report[1], F_SETFD, FD_CLOEXEC);

    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return error;
    }
    if (child == 0) {
        ::setsid();
        const pid_t program = ::fork();
        if (program > 0)
            ::_exit(0);
        if (program == 0) {
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execve(argv[0], argv.data(), environ);
        }
        // Only reached when exec or the second fork failed.
        const int error = errno;
        [[maybe_unused]] const ssize_t written = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }

    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t received;
    do
        received = ::read(report[0], &error, sizeof error);
    while (received < 0 && errno == EINTR);
    ::close(report[0]);
    return received == ssize_t(sizeof error) ? error : 0;
}

ProgramStart::Outcome outcomeOf(int error)
{
    switch (error) {
    case 0:
        return ProgramStart::Outcome::Started;
    case ENOENT:
    case ENOTDIR:
        return ProgramStart::Outcome::NotFound;
    case EACCES:
    case EPERM:
        return ProgramStart::Outcome::NotPermitted;
    case ENOEXEC:
        return ProgramStart::Outcome::NotAProgram;
    default:
        return ProgramStart::Outcome::Other;
    }
}

} // namespace

ProgramStart startInWorkingFolder(const QString& path, const QString& argument)
{
    const QString absolute = QDir::current().absoluteFilePath(path);
    makeExecutable(absolute);
    const int error = spawnDetached({QFile::encodeName(absolute), argument.toLocal8Bit()});
    return ProgramStart{outcomeOf(error), error};
}

int refusedPathCode()
{
    return EINVAL;
}

} // namespace platform
