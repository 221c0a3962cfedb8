/*
 * Writes a file through a freshly named sibling. open creates .korvel~ plus 12 random characters
 * in the target's folder, exclusively and without following links. putInPlace syncs it and hands
 * it to replaceGameFile, and commit or the destructor removes any temporary still left. Calls go
 * open, writes to device(), then commit or putInPlace.
 */
#include "platform/atomicfile.h"

#include "platform/filesync.h"
#include "platform/gamepath.h"

#include <QRandomGenerator>

#include <algorithm>

const QString TemporaryNamePrefix = QStringLiteral(".korvel~");

namespace {

// Another process (or a leftover) may hold a name: a few fresh ones are
// enough, since an attacker cannot guess the next.
constexpr int NameAttempts = 16;

constexpr char SuffixAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr int SuffixLength = 12;

QString randomSuffix()
{
    QString suffix;
    for (int i = 0; i < SuffixLength; ++i)
        suffix += QLatin1Char(SuffixAlphabet[QRandomGenerator::global()->bounded(int(sizeof SuffixAlphabet) - 1)]);
    return suffix;
}

} // namespace

bool isTemporaryName(const QString& part)
{
    // Any case, unlike isAtomicFileTemporaryName: ".KORVEL~x" matches here but not there, which
    // also demands exactly 12 alphabet characters.
    return part.startsWith(TemporaryNamePrefix, Qt::CaseInsensitive);
}

bool isAtomicFileTemporaryName(const QString& name)
{
    if (!name.startsWith(TemporaryNamePrefix) || name.size() != TemporaryNamePrefix.size() + SuffixLength)
        return false;
    const QLatin1String alphabet(SuffixAlphabet);
    return std::all_of(name.cbegin() + TemporaryNamePrefix.size(), name.cend(),
                       [&alphabet](QChar c) { return alphabet.contains(c); });
}

AtomicFile::AtomicFile(const QString& relativePath)
    : path(relativePath)
{
}

AtomicFile::~AtomicFile()
{
    if (!placed)
        discard();
}

bool AtomicFile::open(QIODevice::OpenMode mode)
{
    // Reopening drops any earlier temporary first, so one AtomicFile holds at most one.
    discard();
    placed = false;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // With no slash, lastIndexOf gives -1 and left(0) is empty, so the temporary sits beside the
    // file.
    const QString folder = path.left(slash + 1);
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        temporary = folder + TemporaryNamePrefix + randomSuffix();
        file.setFileName(temporary);
        // NewOnly fails on an existing name, so a taken name is retried with a fresh suffix rather
        // than overwritten.
        if (openNoFollow(file, mode | QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
    }
    temporary.clear();
    return false;
}

bool AtomicFile::putInPlace()
{
    // file.error() catches an earlier failed write; after a successful putInPlace the cleared
    // temporary makes a second call return false.
    if (temporary.isEmpty() || !file.isOpen() || file.error() != QFileDevice::NoError)
        return false;
    if (!syncToDisk(file))
        return false;
    const GameFileReplacement replacement = replaceGameFile(temporary, path);
    // Recorded before returning, so finalNameInUse() can tell why a refused move failed.
    inUse = replacement == GameFileReplacement::InUse;
    if (replacement != GameFileReplacement::Replaced)
        return false;
    // Cleared first, so a later discard only closes the file and never removes the name, which now
    // belongs to the final file.
    temporary.clear();
    // Something swapped in at the temporary name would now hold the name:
    // that is no success, and it is not ours to remove.
    placed = nameHoldsFile(path, file);
    return placed;
}

bool AtomicFile::commit()
{
    const bool done = putInPlace();
    if (done)
        file.close();
    else
        discard();
    return done;
}

void AtomicFile::discard()
{
    file.close();
    if (!temporary.isEmpty())
        removeGameFile(temporary);
    temporary.clear();
}

bool writeFileAtomically(const QString& relativePath, const QByteArray& bytes)
{
    AtomicFile file(relativePath);
    return file.open() && file.device().write(bytes) == bytes.size() && file.commit();
}
