/*
 * Turns the headless command's arguments into HeadlessOptions and turns options back into
 * arguments. parseHeadlessArguments hands the list to an ArgumentReader, which walks it once with
 * a cursor, may consume the following argument as an option's value, and stops at the first error,
 * which it stores in HeadlessArguments.error. headlessOnlyOption and gameFolderArgument scan the
 * arguments of a start without the flag. restartArguments rebuilds a list from parsed options with
 * the same option strings and the CheckNames table, so parsing that list again gives the same
 * options apart from the game folder.
 */
#include "cli/headlessoptions.h"

#include <algorithm>
#include <iterator>

namespace {

// KiB/s: up to 4 GiB/s, far beyond any link.
constexpr qint64 MaxRateKibPerSecond = 4 * 1024 * 1024;

// These strings are shared by the parser, headlessOnlyOption and restartArguments, so renaming one
// changes all three together.
const QString GameDirOption = QStringLiteral("--game-dir");
const QString CheckOption = QStringLiteral("--check");
const QString NoSelfUpdateOption = QStringLiteral("--no-self-update");
const QString MaxRateOption = QStringLiteral("--max-rate");
const QString QuietOption = QStringLiteral("--quiet");
const QString JsonOption = QStringLiteral("--json");
const QString RemoveGameFilesOption = QStringLiteral("--remove-game-files");
const QString AdoptFolderOption = QStringLiteral("--adopt-folder");

struct CheckName
{
    const char* name;
    Updater::CheckMode mode;
};
// One table serves both directions, name to mode in checkModeNamed and mode to name in
// checkModeName, so restartArguments writes only names the parser accepts.
constexpr CheckName CheckNames[] = {
    {"full", Updater::FullCheck},
    {"version", Updater::VersionUpdate},
    {"quick", Updater::QuickCheck},
};

// Names are compared exactly and case-sensitively: "Full" or "full " gives nullopt, which
// readCheck reports as an error.
std::optional<Updater::CheckMode> checkModeNamed(const QString& name)
{
    for (const CheckName& check : CheckNames) {
        if (name == QLatin1String(check.name))
            return check.mode;
    }
    return std::nullopt;
}

// Gives an empty string for a mode that is not in the table.
QString checkModeName(Updater::CheckMode mode)
{
    for (const CheckName& check : CheckNames) {
        if (check.mode == mode)
            return QLatin1String(check.name);
    }
    return QString();
}

// Reads the options one by one; the first error ends the parse.
class ArgumentReader
{
public:
    explicit ArgumentReader(const QStringList& arguments)
        : arguments(arguments)
    {
    }

    // The quiet/json conflict is checked only after every argument is read, so it is caught in
    // either order, and only when no earlier error was found.
    HeadlessArguments read()
    {
        while (result.error.isEmpty() && next < arguments.size())
            readOne();
        if (result.error.isEmpty() && result.options.quiet && result.options.json)
            result.error = QStringLiteral("--quiet and --json cannot be combined");
        return result;
    }

private:
    void readOne()
    {
        // The cursor moves past the argument first, so takeValue sees the one that follows.
        const QString argument = arguments.at(next++);
        const int equals = argument.indexOf(QLatin1Char('='));
        // Only an argument starting with "--" and holding '=' after its first character is split:
        // "--check=full" gives name "--check" and inline value "full"; "--game-dir=" gives an
        // empty inline value; "foo=bar" stays whole and is reported as unknown.
        const QString name = argument.startsWith(QLatin1String("--")) && equals > 0 ? argument.left(equals) : argument;
        std::optional<QString> inlineValue;
        if (name != argument)
            inlineValue = argument.mid(equals + 1);

        HeadlessOptions& options = result.options;
        // Flags may appear anywhere and any number of times; a repeat just sets its field again,
        // and "--headless" itself sets nothing.
        if (name == QLatin1String(HeadlessFlag) || name == NoSelfUpdateOption || name == QuietOption
            || name == JsonOption || name == RemoveGameFilesOption || name == AdoptFolderOption) {
            if (inlineValue) {
                result.error = QStringLiteral("%1 takes no value").arg(name);
                return;
            }
            if (name == NoSelfUpdateOption)
                options.selfUpdate = false;
            else if (name == QuietOption)
                options.quiet = true;
            else if (name == JsonOption)
                options.json = true;
            else if (name == RemoveGameFilesOption)
                options.removeGameFiles = true;
            else if (name == AdoptFolderOption)
                options.adoptFolder = true;
            return;
        }
        // The error quotes the whole argument, including any "=value".
        if (name != GameDirOption && name != CheckOption && name != MaxRateOption) {
            result.error = QStringLiteral("unknown argument \"%1\"").arg(argument);
            return;
        }
        // Without an inline value the next argument is taken whatever it is, so "--game-dir
        // --json" makes "--json" the game folder.
        const std::optional<QString> value = inlineValue ? inlineValue : takeValue();
        // Catches both a value-taking option as the last argument (takeValue gives nullopt) and an
        // empty value such as "--game-dir=".
        if (!value || value->isEmpty()) {
            result.error = QStringLiteral("%1 needs a value").arg(name);
            return;
        }
        // A repeated --game-dir or --max-rate overwrites the earlier value; only --check refuses a
        // repeat.
        if (name == GameDirOption)
            options.gameFolder = *value;
        else if (name == CheckOption)
            readCheck(*value);
        else
            readMaxRate(*value);
    }

    std::optional<QString> takeValue()
    {
        if (next >= arguments.size())
            return std::nullopt;
        return arguments.at(next++);
    }

    void readCheck(const QString& value)
    {
        // Two modes leave no way to tell which one the caller meant.
        if (result.options.check) {
            result.error = QStringLiteral("--check is given more than once");
            return;
        }
        // The field is set even when the name is unknown; nullopt then both leaves it empty and
        // triggers the error below.
        result.options.check = checkModeNamed(value);
        if (!result.options.check)
            result.error = QStringLiteral("--check takes full, version or quick, not \"%1\"").arg(value);
    }

    void readMaxRate(const QString& value)
    {
        bool ok = false;
        // Base-10 digits only: "100k", "1.5" and "" fail. Accepted range 1 to 4194304 KiB/s.
        const qint64 kibPerSecond = value.toLongLong(&ok);
        if (!ok || kibPerSecond < 1 || kibPerSecond > MaxRateKibPerSecond) {
            result.error = QStringLiteral("--max-rate takes a whole number of KiB/s from 1 to %1, not \"%2\"")
                               .arg(MaxRateKibPerSecond)
                               .arg(value);
            return;
        }
        // Stored in bytes: 1 gives 1024, the maximum gives 4294967296, which fits qint64.
        result.options.maxBytesPerSecond = kibPerSecond * 1024;
    }

    // A reference to the caller's list; parseHeadlessArguments uses the reader only within the
    // call.
    const QStringList& arguments;
    int next = 0;
    HeadlessArguments result;
};

} // namespace

// Compares all eight fields member by member.
bool HeadlessOptions::operator==(const HeadlessOptions& other) const
{
    return gameFolder == other.gameFolder && check == other.check && selfUpdate == other.selfUpdate
           && maxBytesPerSecond == other.maxBytesPerSecond && quiet == other.quiet && json == other.json
           && removeGameFiles == other.removeGameFiles && adoptFolder == other.adoptFolder;
}

HeadlessArguments parseHeadlessArguments(const QStringList& arguments)
{
    return ArgumentReader(arguments).read();
}

// Each argument is compared by its part before the first '=', so "--json=1" matches "--json"; the
// first match in argument order is returned. Neither "--game-dir" nor "--headless" is in the list.
QString headlessOnlyOption(const QStringList& arguments)
{
    // --game-dir serves the window too.
    const QString options[] = {CheckOption, NoSelfUpdateOption, MaxRateOption,
                               QuietOption, JsonOption,         RemoveGameFilesOption,
                               AdoptFolderOption};
    for (const QString& argument : arguments) {
        const QString name = argument.section(QLatin1Char('='), 0, 0);
        if (std::find(std::begin(options), std::end(options), name) != std::end(options))
            return name;
    }
    return QString();
}

// The first occurrence wins. A trailing "--game-dir" with nothing after it, or "--game-dir=",
// gives an empty string. The following argument is taken as is, even when it looks like an option.
QString gameFolderArgument(const QStringList& arguments)
{
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments.at(i) == GameDirOption)
            return i + 1 < arguments.size() ? arguments.at(i + 1) : QString();
        if (arguments.at(i).startsWith(GameDirOption + QLatin1Char('=')))
            return arguments.at(i).mid(GameDirOption.size() + 1);
    }
    return QString();
}

// The rate is written back in KiB/s. Since the parser stores KiB times 1024, the division is
// exact: --max-rate 500 becomes 512000 bytes and then "500" again.
QStringList restartArguments(const HeadlessOptions& options)
{
    // The copy starts in the game folder already: no --game-dir.
    QStringList arguments{QLatin1String(HeadlessFlag)};
    if (options.check)
        arguments << CheckOption << checkModeName(*options.check);
    if (!options.selfUpdate)
        arguments << NoSelfUpdateOption;
    if (options.maxBytesPerSecond > 0)
        arguments << MaxRateOption << QString::number(options.maxBytesPerSecond / 1024);
    if (options.quiet)
        arguments << QuietOption;
    if (options.json)
        arguments << JsonOption;
    if (options.removeGameFiles)
        arguments << RemoveGameFilesOption;
    // The game's update has not begun: the folder may still hold no records.
    if (options.adoptFolder)
        arguments << AdoptFolderOption;
    return arguments;
}
