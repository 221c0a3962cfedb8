#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QByteArray;

// True when `name` names a file in the working folder itself: not empty,
// not "." or "..", and free of separators, drive colons and control
// characters. The updater's file name comes from the network and must never
// steer a write elsewhere.
bool isPlainFileName(const QString& name);

// Where a replacement reads and writes.
struct UpdaterPaths
{
    QString archive;    // the downloaded archive; removed after unpacking
    QString unpacked;   // the new executable until it has been checked
    QString running;    // the running executable
    QString movedAside; // where the running executable waits for its removal
    QString target;     // where the new executable goes
};

// How the options announce an updater archive; its release signature
// covers the archive together with the version text and the name.
struct UpdaterRelease
{
    QString versionText; // the version attribute exactly as written
    QString localName;
    QString signature;   // base64 release signature
};

// Puts a downloaded updater in place of the running one. Nothing on disk
// changes before the archive's signature has been checked, and the running
// executable is moved aside only once the new one has been unpacked in full;
// should the new one then fail to take its place, the old one is moved back.
class UpdaterInstaller : public QObject
{
    Q_OBJECT

public:
    enum Result {
        Installed,
        SignatureRejected, // no key, no signature, or not of this archive, version and name
        ArchiveNotSaved,   // the archive file could not be written
        ArchiveCorrupted,  // the archive does not unpack
        NotReplaced,       // the executables could not be swapped; the old one stays
        SameAsRunning,     // the announced program is this one, byte for byte: nothing to install
    };

    using QObject::QObject;

    // One of `publicKeys` (base64 of 32 raw bytes each) must have made the
    // release signature.
    Result install(const QByteArray& archive, const UpdaterRelease& release, const QStringList& publicKeys,
                   const UpdaterPaths& paths);

signals:
    void decompressionProgress(float progress);

private:
    static bool saveArchive(const QByteArray& archive, const QString& path);
    bool unpack(const UpdaterPaths& paths);
    static bool replaceRunning(const UpdaterPaths& paths);
};
