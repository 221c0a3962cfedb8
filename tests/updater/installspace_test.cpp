// What an install needs on disk before it writes anything: the archives
// still to arrive in "tmp" and the unpacked files, each counted on the
// filesystem it lands on.
//
// The filesystems are tmpfs mounts in a mount namespace of this process
// alone, made before Qt starts any thread; where it cannot be made (no
// root, a container that forbids it) the cases that need one are skipped.
#include "tests/updater/engineharness.h"
#include "updater/installspace.h"
#include "updater/stagingpaths.h"

#include <QDir>
#include <QStorageInfo>
#include <QtTest>

#include <sched.h>
#include <sys/mount.h>

namespace {

bool privateMounts = false;

bool mountTmpfs(const QString& folder, qint64 bytes)
{
    const QByteArray options = "size=" + QByteArray::number(bytes);
    return ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0;
}

PatchEntry file(const QString& name, qint32 size, qint64 archiveLength = -1)
{
    PatchEntry entry = namedEntry(name);
    entry.size = size;
    entry.archiveLength = archiveLength;
    return entry;
}

constexpr qint32 MiB = 1 << 20;

} // namespace

class InstallSpaceTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void bytesStillToWrite();
    void shortfall_data();
    void shortfall();

private:
    QScopedPointer<WorkingGameFolder> game;
    QStringList mounts; // innermost last
};

void InstallSpaceTest::init()
{
    game.reset(new WorkingGameFolder);
    QVERIFY(game->isReady());
}

void InstallSpaceTest::cleanup()
{
    // Out of the small filesystems, and they gone, before their folder is.
    QDir::setCurrent(QDir::rootPath());
    while (!mounts.isEmpty())
        ::umount2(QFile::encodeName(mounts.takeLast()).constData(), MNT_DETACH);
    game.reset();
}

// A signed length is the archive's; without one the file's size stands in.
// What an earlier run left of an archive is not fetched again.
void InstallSpaceTest::bytesStillToWrite()
{
    const PatchEntry signedFile = file(QStringLiteral("data\\signed.bin"), 5 * MiB, 2 * MiB);
    const PatchEntry plainFile = file(QStringLiteral("plain.bin"), 3 * MiB);
    writeFile(archivePath(signedFile), QByteArray(MiB / 2, 'a'));

    const InstallSpace space = installSpaceFor({signedFile, plainFile});
    QCOMPARE(space.archiveBytes, qint64(2 * MiB - MiB / 2 + 3 * MiB));
    QCOMPARE(space.fileBytes, qint64(8 * MiB));
    QCOMPARE(space.missing, qint64(0));
}

void InstallSpaceTest::shortfall_data()
{
    QTest::addColumn<bool>("ownTmp"); // "tmp" a filesystem of its own
    QTest::newRow("tmp on the game folder's filesystem") << false;
    QTest::newRow("tmp on a filesystem of its own") << true;
}

void InstallSpaceTest::shortfall()
{
    if (!privateMounts)
        QSKIP("no mount namespace of our own here: small filesystems cannot be made");
    QFETCH(bool, ownTmp);
    const QString folder = game->work.path();
    QVERIFY(mountTmpfs(folder, 8 * MiB));
    mounts << folder;
    QVERIFY(QDir::setCurrent(folder)); // into the new filesystem
    if (ownTmp) {
        QVERIFY(QDir().mkdir(StagingFolder));
        QVERIFY(mountTmpfs(folder + QLatin1Char('/') + StagingFolder, 2 * MiB));
        mounts << folder + QLatin1Char('/') + StagingFolder;
    }
    const PatchEntry pack = file(QStringLiteral("pack.bin"), 6 * MiB, 3 * MiB);

    const InstallSpace space = installSpaceFor({pack});
    const qint64 gameFree = QStorageInfo(folder).bytesAvailable();
    const qint64 expected = ownTmp ? 3 * MiB - QStorageInfo(StagingFolder).bytesAvailable()
                                   : 3 * MiB + 6 * MiB - gameFree;
    QCOMPARE(space.missing, expected);
}

int main(int argc, char** argv)
{
    // Before anything starts a thread; private, so that nothing mounted here
    // reaches the system's namespace.
    privateMounts = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    QCoreApplication application(argc, argv);
    InstallSpaceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "installspace_test.moc"
