// Makes or applies one of our deltas, for bench/delta/delta_formats.sh to
// time beside the other formats' tools:
//   korvel-deltatool make BASE TARGET DELTA
//   korvel-deltatool apply BASE DELTA OUT
#include "delta/deltaencoder.h"
#include "delta/deltaformat.h"
#include "delta/deltapatch.h"

#include <QFile>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    // For make, argv gives BASE, TARGET and DELTA; an empty string from makeDelta means success,
    // and any other text is printed and gives status 1.
    if (argc == 5 && std::strcmp(argv[1], "make") == 0) {
        const QString failure = makeDelta(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                                          QString::fromLocal8Bit(argv[4]));
        if (!failure.isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(failure));
        return failure.isEmpty() ? 0 : 1;
    }
    if (argc == 5 && std::strcmp(argv[1], "apply") == 0) {
        QFile base(QString::fromLocal8Bit(argv[2]));
        QFile delta(QString::fromLocal8Bit(argv[3]));
        QFile out(QString::fromLocal8Bit(argv[4]));
        char header[DeltaFormat::HeaderBytes];
        DeltaFormat::Header fields;
        // The header is read only to learn the target size that applyDelta needs; seeking back to
        // 0 hands applyDelta the whole delta, header included. Any open, read or parse failure
        // gives status 1 without a message.
        if (!base.open(QIODevice::ReadOnly) || !delta.open(QIODevice::ReadOnly)
            || delta.read(header, sizeof header) != sizeof header || !DeltaFormat::readHeader(header, fields)
            || !delta.seek(0) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        // Never set: this tool has no way to cancel.
        const std::atomic_bool cancelled{false};
        return applyDelta(base, delta, out, qint64(fields.targetSize), cancelled) == DeltaApplyResult::Applied ? 0 : 1;
    }
    // A wrong verb or argument count prints the usage and gives status 2, apart from the 1 of a
    // failed run.
    std::fprintf(stderr, "usage: korvel-deltatool make BASE TARGET DELTA | apply BASE DELTA OUT\n");
    return 2;
}
