/*
 * Keeps one temporary folder with two fixed paths for the whole process, made by scratch() on its
 * first call; unpackInScratch writes the archive to one path and decompresses into the other,
 * which scratchUnpacked reads back, or gives empty when it can't open it.
 */
#include "tests/lzma/lzmafuzzscratch.h"

#include "lzma/lzmautil.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

void discardMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

struct Scratch
{
    Scratch() { qInstallMessageHandler(discardMessages); }
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("in.lzma"));
    const QString unpacked = dir.filePath(QStringLiteral("out.bin"));
};

const Scratch& scratch()
{
    static const Scratch files;
    return files;
}

} // namespace

bool unpackInScratch(LzmaUtil& util, const QByteArray& archive)
{
    QFile in(scratch().archive);
    if (!in.open(QIODevice::WriteOnly | QIODevice::Truncate) || in.write(archive) != archive.size())
        return false;
    in.close();
    // True only means the archive was written; decompress's own result is not looked at.
    util.decompress(scratch().archive, scratch().unpacked);
    return true;
}

QByteArray scratchUnpacked()
{
    QFile out(scratch().unpacked);
    return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
}
