#include "platform/atomicfile.h"

#include "platform/filesync.h"
#include "platform/gamepath.h"

#include <QRandomGenerator>

const QString TemporaryNamePrefix = QStringLiteral(".korvel~");

namespace {

// Another process (or a leftover) may hold a name: a few fresh ones are
// enough, since an attacker cannot guess the next.
constexpr int NameAttempts = 16;

QString randomSuffix()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix;
    for (int i = 0; i < 12; ++i)
        suffix += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet) - 1)]);
    return suffix;
}

} // namespace

bool isTemporaryName(const QString& part)
{
    return part.startsWith(TemporaryNamePrefix, Qt::CaseInsensitive);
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
    discard();
    placed = false;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = path.left(slash + 1);
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        temporary = folder + TemporaryNamePrefix + randomSuffix();
        file.setFileName(temporary);
        if (openNoFollow(file, mode | QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
    }
    temporary.clear();
    return false;
}

bool AtomicFile::putInPlace()
{
    if (temporary.isEmpty() || !file.isOpen() || file.error() != QFileDevice::NoError)
        return false;
    if (!syncToDisk(file))
        return false;
    const GameFileReplacement replacement = replaceGameFile(temporary, path);
    inUse = replacement == GameFileReplacement::InUse;
    if (replacement != GameFileReplacement::Replaced)
        return false;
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
