#include "control/gamelauncher.h"

#include <QDir>

#ifdef Q_OS_WIN
#include <windows.h>
#include <shellapi.h>
#else
#include <QFile>

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace {

// The program's path below the game folder with "/" separators, or an empty
// string when the options name something elsewhere: the path comes from the
// network, so it may only ever pick a file of the game.
QString pathInGameFolder(const QString& program)
{
    QString path = program;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.isEmpty() || path.contains(QLatin1Char(':')) || QDir::isAbsolutePath(path))
        return QString();
    path = QDir::cleanPath(path);
    if (path == QLatin1String(".") || path == QLatin1String("..")
        || path.startsWith(QLatin1String("../")))
        return QString();
    return path;
}

#ifdef Q_OS_WIN

GameLaunchResult launchInGameFolder(const QString& program, const QString& argument)
{
    const QByteArray file = QStringLiteral("./%1").arg(program).toUtf8();
    const QByteArray parameters = argument.toUtf8();
    auto shellOpen = [&](const char* operation) {
        return reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, operation, file.constData(),
                                                       parameters.constData(), nullptr,
                                                       SW_SHOWNORMAL));
    };
    INT_PTR result = shellOpen("open");
    // The executable asks for administrator rights: let the system ask the user.
    if (result == SE_ERR_ACCESSDENIED)
        result = shellOpen("runas");
    if (result > 32)
        return GameLaunchResult{true, 0, GameLaunchResult::Refusal::None};
    GameLaunchResult::Refusal refusal = GameLaunchResult::Refusal::Other;
    if (result == SE_ERR_FNF || result == SE_ERR_PNF)
        refusal = GameLaunchResult::Refusal::NotFound;
    else if (result == SE_ERR_ACCESSDENIED)
        refusal = GameLaunchResult::Refusal::NotPermitted;
    else if (result == SE_ERR_NOASSOC || result == ERROR_BAD_FORMAT)
        refusal = GameLaunchResult::Refusal::NotAProgram;
    return GameLaunchResult{false, int(result), refusal};
}

constexpr int refusedPathCode = SE_ERR_PNF;

#else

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

// Archives carry no permission bits, so a game program that the updater has
// installed cannot be run until it is marked executable.
void makeExecutable(const QString& path)
{
    QFile file(path);
    const QFile::Permissions permissions = file.permissions();
    if (permissions == 0 || (permissions & QFile::ExeOwner))
        return;
    QFile::Permissions added = QFile::ExeOwner;
    if (permissions & QFile::ReadGroup)
        added |= QFile::ExeGroup;
    if (permissions & QFile::ReadOther)
        added |= QFile::ExeOther;
    file.setPermissions(permissions | added);
}

GameLaunchResult launchInGameFolder(const QString& program, const QString& argument)
{
    const QString path = QDir::current().absoluteFilePath(program);
    makeExecutable(path);
    // A program the player's own account may not run is reported, never
    // retried as root: it came from the network.
    const int error = spawnDetached({QFile::encodeName(path), argument.toLocal8Bit()});
    GameLaunchResult::Refusal refusal = GameLaunchResult::Refusal::Other;
    if (error == 0)
        refusal = GameLaunchResult::Refusal::None;
    else if (error == ENOENT || error == ENOTDIR)
        refusal = GameLaunchResult::Refusal::NotFound;
    else if (error == EACCES || error == EPERM)
        refusal = GameLaunchResult::Refusal::NotPermitted;
    else if (error == ENOEXEC)
        refusal = GameLaunchResult::Refusal::NotAProgram;
    return GameLaunchResult{error == 0, error, refusal};
}

constexpr int refusedPathCode = EINVAL;

#endif

} // namespace

GameLaunchResult startGameProgram(const QString& program, const QString& argument)
{
    const QString path = pathInGameFolder(program);
    if (path.isEmpty())
        return GameLaunchResult{false, refusedPathCode, GameLaunchResult::Refusal::OutsideGameFolder};
#ifdef Q_OS_WIN
    return launchInGameFolder(program, argument);
#else
    return launchInGameFolder(path, argument);
#endif
}
