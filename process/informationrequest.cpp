/*
 * Answers --version and --help before anything else starts: it prints to standard output and
 * returns 0, or returns nothing so the normal start goes on. The version printed is the part of a
 * marker string after its prefix.
 */
#include "process/informationrequest.h"

#include "buildconfig.h"
#include "platform/console.h"
#include "process/updaterversion.h"

#include <cstdio>
#include <cstring>

namespace {

// Read by korvel-publish from the program file; printed by --version, so
// that no linker drops it.
const char VersionMarker[] = KORVEL_VERSION_MARKER KORVEL_BUILD_VERSION;

// Printed unchanged by --help. The build's default addresses are spliced in by literal
// concatenation, and the exit codes listed keep the meanings of ProgramExit.
constexpr char Usage[] =
    "Usage: korvel-updater [--version] [--help] [--game-dir DIR]\n"
    "       korvel-updater --headless [--game-dir DIR] [--check full|version|quick]\n"
    "                      [--no-self-update] [--max-rate KIB] [--quiet | --json]\n"
    "                      [--adopt-folder]\n"
    "\n"
    "Brings the Korvel game client up to date and starts the game. It works in\n"
    "the game folder: --game-dir, else the folder it is started in, unless that\n"
    "is the home folder, a filesystem root or a system folder; then the folder\n"
    "chosen at the first start. It checks and downloads the client files there,\n"
    "and keeps its settings (updater.ini) and log (updater.log) beside them.\n"
    "\n"
    "Options:\n"
    "  --version   print the version and exit\n"
    "  -h, --help  print this help and exit\n"
    "  --game-dir DIR  the game folder\n"
    "\n"
    "Headless update (no window, no display needed, the game is not started):\n"
    "  --headless              update the game folder from a terminal or a script\n"
    "  --game-dir DIR          the game folder (default: as above)\n"
    "  --adopt-folder          install into a folder that holds files but no\n"
    "                          records of the updater (its files of the game's\n"
    "                          names are replaced)\n"
    "  --check full|version|quick\n"
    "                          full: read every file; version: trust the records of\n"
    "                          installed files; quick: read only the files the server\n"
    "                          always checks (default: what the window would decide)\n"
    "  --no-self-update        keep this updater even when a newer one is announced\n"
    "  --max-rate KIB          download at most KIB KiB/s\n"
    "  --quiet                 print only errors\n"
    "  --json                  print one JSON object per line, the last one with\n"
    "                          \"result\" and \"exit\"\n"
    "  --remove-game-files     remove the game files the updater recorded (and its\n"
    "                          own records), update nothing: what the Windows\n"
    "                          uninstaller runs when asked to remove the game\n"
    "  A newer updater replaces this one and carries on with the same options.\n"
    "\n"
    "Exit codes of --headless:\n"
    "  0  the game is up to date (updated, or nothing to do)\n"
    "  1  the updater's new copy after a self-update could not run\n"
    "  2  bad arguments; the game folder does not exist, cannot be one, is not\n"
    "     known, or holds other files and --adopt-folder is not given\n"
    "  3  network failure: the server could not be reached or gave no usable answer\n"
    "  4  refused or corrupt data: update information that could not be verified\n"
    "     or is out of date, an archive that failed its checks or could not be\n"
    "     unpacked, a file missing on the server\n"
    "  5  disk or permission error: a file could not be written, removed or reached,\n"
    "     or not enough free space\n"
    "  6  another copy of the updater is running, or another updater works on\n"
    "     the game folder\n"
    "  7  a game file is in use: the game is still running; close it and repeat\n"
    "\n"
    "Environment:\n"
    "  KORVEL_OPTIONS_URL   address of the options file (default " KORVEL_BUILD_OPTIONS_URL ")\n"
    "  KORVEL_NEWS_URL      address of the news feed, without its query\n"
    "                       (default " KORVEL_BUILD_NEWS_URL ")\n"
    "  KORVEL_INSTANCE_KEY  single-instance key, for copies that must run side by side\n"
    "                       (default KorvelUpdater)\n";

// An exact, case-sensitive match: "--version=1", "--Help" or a prefix such as "--vers" is no
// request.
bool isArgument(const char* argument, const char* name)
{
    return std::strcmp(argument, name) == 0;
}

} // namespace

std::optional<int> answerInformationRequest(int argc, const char* const* argv)
{
    // Every argument after the program name is scanned, and the first request wins: "--help
    // --version" prints the help. A value after --game-dir that reads "--help" is taken as the
    // request too.
    for (int i = 1; i < argc; ++i) {
        if (isArgument(argv[i], "--version")) {
            platform::useParentConsole();
            // sizeof of the marker literal counts its terminating zero, hence the minus one: were
            // the marker "AB", sizeof is 3 and printing starts 2 characters in, at the version's
            // first character.
            std::printf("korvel-updater %s\n", VersionMarker + sizeof KORVEL_VERSION_MARKER - 1);
            return 0;
        }
        if (isArgument(argv[i], "--help") || isArgument(argv[i], "-h")) {
            platform::useParentConsole();
            std::fputs(Usage, stdout);
            return 0;
        }
    }
    // No request: all arguments, unknown ones included, stay for the normal start.
    return std::nullopt;
}
