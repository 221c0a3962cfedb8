#pragma once

#include <QFile>
#include <QString>

// Every name the updater gives a file while it is written starts so, in the
// folder of the file it becomes: no patch list name may (see
// isTemporaryName), so a temporary file can never take a listed file's name.
extern const QString TemporaryNamePrefix;

// True when a part of a path starts with TemporaryNamePrefix, in any case
// (Windows compares names without it).
bool isTemporaryName(const QString& part);

// True for exactly the names AtomicFile gives its new files: what a run
// killed while writing leaves behind, never a name a player would choose.
bool isAtomicFileTemporaryName(const QString& name);

// Writes a file of the game folder so that nothing already there is ever
// written through: the data goes into a new file of a fresh name beside it
// (created exclusively, following no link), reaches the disk, and then takes
// the final name in one step, replacing whatever held it (an old file, a
// link: never what a link leads to). Until then the old file stays whole.
class AtomicFile
{
public:
    explicit AtomicFile(const QString& relativePath);
    // An uncommitted temporary file is removed.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file; `mode` may add ReadOnly (to read back
    // what was written) or Unbuffered. False when a folder on the way is a
    // link or the system refuses.
    bool open(QIODevice::OpenMode mode = QIODevice::WriteOnly);
    QFile& device() { return file; }
    QString fileName() const { return path; }
    // Syncs what was written and moves it to the final name; the file stays
    // open for more writes (a log). False, with nothing replaced, when a
    // write failed or the move was refused.
    bool putInPlace();
    // putInPlace() and close; the temporary file is gone either way.
    bool commit();
    // Closes and removes the temporary file; the final name is untouched.
    void discard();
    // After a failed putInPlace(): another program holds the file at the
    // final name open (the game runs), so the move was refused.
    bool finalNameInUse() const { return inUse; }

private:
    QString path;
    QString temporary;
    QFile file;
    bool placed = false;
    bool inUse = false;
};

// The whole file in one go, as AtomicFile writes it.
bool writeFileAtomically(const QString& relativePath, const QByteArray& bytes);
