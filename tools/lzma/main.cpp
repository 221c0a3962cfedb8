// korvel-lzma IN OUT: unpacks one .lzma archive the way the updater does,
// printing the decoder's diagnostics. Exit status 0 on success, 1 on failure.
//
// No QCoreApplication: nothing here needs an event loop, and starting one
// costs more than unpacking a small archive.
#include "lzma/lzmautil.h"

#include <QString>

#include <cstdio>
#include <exception>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: korvel-lzma IN OUT\n");
        return 2;
    }
    LzmaUtil util(nullptr);
    try {
        util.decompress(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvel-lzma: %s\n", e.what());
        return 1;
    }
    return 0;
}
