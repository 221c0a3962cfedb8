// Free space before a download: the amount a player is told, and a run on
// small filesystems that is refused before it changes anything.
//
// The filesystems are tmpfs mounts in a mount namespace of this process
// alone, made before Qt starts any thread: nobody else sees them, and they
// vanish with the process however it ends. Where the namespace cannot be
// made (no root, a container that forbids it) the run tests are skipped.
#include "control/runcontroller.h"
#include "tests/control/clientfixture.h"
#include "tests/updater/engineharness.h"
#include "updater/diskspace.h"

#include <QDateTime>
#include <QDirIterator>
#include <QMap>
#include <QStorageInfo>
#include <QtTest>

#include <sched.h>
#include <sys/mount.h>

#include <memory>

namespace {

bool privateMounts = false;

bool mountTmpfs(const QString& folder, qint64 bytes, unsigned long flags = 0)
{
    const QByteArray options = "size=" + QByteArray::number(bytes);
    return ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", flags, options.constData()) == 0;
}

qint64 usedBytes(const QString& folder)
{
    const QStorageInfo storage(folder);
    return storage.bytesTotal() - storage.bytesFree();
}

// Every file below the folder with its content.
QMap<QString, QByteArray> folderContent(const QString& folder)
{
    QMap<QString, QByteArray> content;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        content.insert(path, it.fileInfo().isDir() ? QByteArray("<folder>") : readFileBytes(path));
    }
    return content;
}

} // namespace

class DiskSpaceTest : public QObject
{
    Q_OBJECT

private slots:
    void spaceText_data();
    void spaceText();
    void refusedBeforeAnyChange_data();
    void refusedBeforeAnyChange();
    void cleanup();

private:
    ClientFixture fixture;
    QStringList mounts; // innermost last
};

void DiskSpaceTest::spaceText_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    const qint64 mb = 1 << 20;
    const qint64 gb = 1 << 30;
    QTest::newRow("one byte") << qint64(1) << QStringLiteral("1 MB");
    QTest::newRow("one megabyte") << mb << QStringLiteral("1 MB");
    QTest::newRow("just over one megabyte") << mb + 1 << QStringLiteral("2 MB");
    QTest::newRow("just below a gigabyte") << gb - 1 << QStringLiteral("1024 MB");
    QTest::newRow("one gigabyte") << gb << QStringLiteral("1.0 GB");
    QTest::newRow("just over one gigabyte") << gb + 1 << QStringLiteral("1.1 GB");
    QTest::newRow("twelve and a half gigabytes") << 12 * gb + gb / 2 << QStringLiteral("12.5 GB");
}

void DiskSpaceTest::spaceText()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(::spaceText(bytes), text);
}

// A version update that fetches data\a.bin and data\b.bin (about 300 KiB,
// as much again for their archives) onto filesystems too small for them,
// and one with room. A filesystem too small by far: tmpfs counts in pages,
// and a page may come free while the run starts.
void DiskSpaceTest::refusedBeforeAnyChange_data()
{
    QTest::addColumn<bool>("tightGameFolder");
    QTest::addColumn<bool>("tightTmp"); // "tmp" a filesystem of its own
    QTest::addColumn<bool>("refused");
    QTest::newRow("room enough") << false << false << false;
    QTest::newRow("game folder too small") << true << false << true;
    QTest::newRow("tmp on its own filesystem, too small") << false << true << true;
}

void DiskSpaceTest::refusedBeforeAnyChange()
{
    if (!privateMounts)
        QSKIP("no mount namespace of our own here: small filesystems cannot be made");
    QFETCH(bool, tightGameFolder);
    QFETCH(bool, tightTmp);
    QFETCH(bool, refused);

    fixture.newGameFolder();
    const QString game = fixture.gameFolder();
    constexpr qint64 roomy = 64 << 20;
    QVERIFY(mountTmpfs(game, roomy));
    mounts << game;
    QVERIFY(QDir::setCurrent(game)); // into the new filesystem
    fixture.installCurrentClient();
    fixture.writeLocalList({fixture.entryGame, fixture.entryRu});
    // In the order the settings are written back, so that only a changed
    // value can show as a change.
    fixture.writeIni("current_client_lang_version=2\ncurrent_client_version=2.5\nlast_self_check="
                     + QByteArray::number(QDateTime::currentSecsSinceEpoch()) + '\n');
    constexpr qint64 slack = 64 << 10;
    if (tightGameFolder)
        QVERIFY(mountTmpfs(game, usedBytes(game) + slack, MS_REMOUNT));
    if (tightTmp) {
        const QString tmp = game + QStringLiteral("/tmp");
        QVERIFY(QDir().mkdir(tmp));
        QVERIFY(mountTmpfs(tmp, slack));
        mounts << tmp;
        writeFile(tmp + QStringLiteral("/a player's own file"), QByteArray(slack, 'x'));
    }
    const qint64 files = fixture.contentA.size() + fixture.contentB.size();
    const qint64 expectedMissing = tightTmp ? files - QStorageInfo(game + "/tmp").bytesAvailable()
                                            : 2 * files - QStorageInfo(game).bytesAvailable();
    const QMap<QString, QByteArray> before = folderContent(game);

    RunConfiguration configuration(QStringLiteral("ru"));
    configuration.engineTimings = everyStepReported();
    auto controller = std::make_unique<RunController>(configuration);
    QStringList faults;
    connect(controller.get(), &RunController::fault, this,
            [&faults](const Updater::Outcome& outcome) { faults << outcome.message; });
    controller->start();
    QVERIFY(QTest::qWaitFor(
        [&] { return !faults.isEmpty() || controller->state() == RunController::State::Completed; }, 30000));

    if (!refused) {
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
        QCOMPARE(readFileBytes(QStringLiteral("data/a.bin")), fixture.contentA);
        QCOMPARE(readFileBytes(QStringLiteral("data/b.bin")), fixture.contentB);
        return;
    }
    QCOMPARE(faults,
             QStringList{QStringLiteral("Not enough free disk space for the update: %1 more is needed. Please, "
                                        "free some space and repeat update.")
                             .arg(::spaceText(expectedMissing))});
    QVERIFY(fixture.downloadedFiles().isEmpty());
    controller.reset();
    QCOMPARE(folderContent(game), before);
}

void DiskSpaceTest::cleanup()
{
    QDir::setCurrent(QDir::rootPath());
    while (!mounts.isEmpty())
        ::umount2(QFile::encodeName(mounts.takeLast()).constData(), MNT_DETACH);
}

int main(int argc, char** argv)
{
    // Before anything starts a thread; private, so that nothing mounted here
    // reaches the system's namespace.
    privateMounts = ::unshare(CLONE_NEWNS) == 0
                    && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    QCoreApplication application(argc, argv);
    DiskSpaceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "diskspace_test.moc"
