// korvel-lzma IN OUT: unpacks one .lzma archive the way the updater does,
// printing only what went wrong. Exit status 0 on success, 1 on failure.
//
// No QCoreApplication: nothing here needs an event loop, and starting one
// costs more than unpacking a small archive.
#include "lzma/lzmautil.h"

#include "buildconfig.h"

#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

const char* const help =
    "Usage: korvel-lzma IN OUT\n"
    "Decompresses the .lzma archive IN into the file OUT the way the updater does\n"
    "(the same decoder, the same checks of the declared size).\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "Exit status: 0 when OUT holds the unpacked file, 1 when unpacking failed,\n"
    "2 for wrong arguments.\n";

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(help, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("korvel-lzma %s\n", KORVEL_BUILD_VERSION);
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: korvel-lzma IN OUT (korvel-lzma --help for more)\n");
        return 2;
    }
    const QString input = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);
    const QFileInfo inputInfo(input);
    if (!inputInfo.isFile() || !inputInfo.isReadable()) {
        std::fprintf(stderr, "korvel-lzma: %s: %s\n", argv[1],
                     inputInfo.exists() ? "not a readable file" : "no such file");
        return 1;
    }
    LzmaUtil util(nullptr);
    try {
        util.decompress(input, output);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvel-lzma: cannot unpack %s into %s: %s\n", argv[1], argv[2], e.what());
        return 1;
    }
    return 0;
}
