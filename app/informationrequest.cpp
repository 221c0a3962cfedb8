/*
 * Answers --version and --help before anything else runs. answerInformationRequest scans the
 * arguments in order and, at the first match, prints the version line or the usage text to stdout
 * and returns exit status 0. With neither flag present it returns an empty optional, so the caller
 * carries on.
 */
#include "app/informationrequest.h"

#include "buildconfig.h"

#include <cstdio>
#include <cstring>

namespace {

// The build's default options and news addresses are spliced into this text at compile time by
// adjacent string literal concatenation.
constexpr char Usage[] =
    "Usage: korvel-updater [--version] [--help]\n"
    "\n"
    "Brings the Korvel game client up to date and starts the game. Run it in\n"
    "the game folder: it checks and downloads the client files there, and keeps\n"
    "its settings (updater.ini) and log (updater.log) beside them.\n"
    "\n"
    "Options:\n"
    "  --version   print the version and exit\n"
    "  -h, --help  print this help and exit\n"
    "\n"
    "Environment:\n"
    "  KORVEL_OPTIONS_URL   address of the options file (default " KORVEL_BUILD_OPTIONS_URL ")\n"
    "  KORVEL_NEWS_URL      address of the news feed, without its query\n"
    "                       (default " KORVEL_BUILD_NEWS_URL ")\n"
    "  KORVEL_INSTANCE_KEY  single-instance key, for copies that must run side by side\n"
    "                       (default KorvelUpdater)\n";

bool isArgument(const char* argument, const char* name)
{
    return std::strcmp(argument, name) == 0;
}

} // namespace

std::optional<int> answerInformationRequest(int argc, const char* const* argv)
{
    // Scanning stops at the first information flag, so "--help --version" prints only the help.
    for (int i = 1; i < argc; ++i) {
        if (isArgument(argv[i], "--version")) {
            std::fputs("korvel-updater " KORVEL_BUILD_VERSION "\n", stdout);
            return 0;
        }
        if (isArgument(argv[i], "--help") || isArgument(argv[i], "-h")) {
            std::fputs(Usage, stdout);
            return 0;
        }
    }
    return std::nullopt;
}
