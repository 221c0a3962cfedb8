#include "control/gamelauncher.h"

#include "platform/programstart.h"

#include <QDir>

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

GameLaunchResult::Refusal refusalOf(platform::ProgramStart::Outcome outcome)
{
    using Outcome = platform::ProgramStart::Outcome;
    switch (outcome) {
    case Outcome::Started:
        return GameLaunchResult::Refusal::None;
    case Outcome::NotFound:
        return GameLaunchResult::Refusal::NotFound;
    case Outcome::NotPermitted:
        return GameLaunchResult::Refusal::NotPermitted;
    case Outcome::NotAProgram:
        return GameLaunchResult::Refusal::NotAProgram;
    case Outcome::Other:
        break;
    }
    return GameLaunchResult::Refusal::Other;
}

} // namespace

GameLaunchResult startGameProgram(const QString& program, const QString& argument)
{
    const QString path = pathInGameFolder(program);
    if (path.isEmpty())
        return GameLaunchResult{false, platform::refusedPathCode(), GameLaunchResult::Refusal::OutsideGameFolder};
    const platform::ProgramStart start = platform::startInWorkingFolder(path, argument);
    return GameLaunchResult{start.outcome == platform::ProgramStart::Outcome::Started, start.code,
                            refusalOf(start.outcome)};
}
