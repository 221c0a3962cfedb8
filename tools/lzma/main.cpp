// korvel-lzma IN OUT: unpacks one .lzma archive the way the updater does,
// printing the decoder's diagnostics. Exit status 0 on success, 1 on failure.
#include "lzma/lzmautil.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <exception>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: korvel-lzma IN OUT\n");
        return 2;
    }
    LzmaUtil util(nullptr);
    try {
        util.decompress(args.at(1), args.at(2));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvel-lzma: %s\n", e.what());
        return 1;
    }
    return 0;
}
