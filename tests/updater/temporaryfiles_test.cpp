// The engine's own temporary files: what a killed run left beside the game
// files, and the archives in "tmp". Only names the engine gives go, never
// through a link, never a player's file.
#include "platform/atomicfile.h"
#include "tests/updater/engineharness.h"
#include "updater/stagingpaths.h"
#include "updater/temporaryfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class TemporaryFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void leftoverBesideGameFiles_data();
    void leftoverBesideGameFiles();
    void leftoversAreNeverReachedThroughLinks();
    void stagedFilesOfTheRun();

private:
    QScopedPointer<WorkingGameFolder> game;
};

void TemporaryFilesTest::init()
{
    game.reset(new WorkingGameFolder);
    QVERIFY(game->isReady());
}

void TemporaryFilesTest::cleanup()
{
    game.reset();
}

void TemporaryFilesTest::leftoverBesideGameFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("removed");
    QTest::newRow("beside a listed file") << "data/.korvel~a1b2c3d4e5f6" << true;
    QTest::newRow("in the game folder itself") << ".korvel~zz00zz00zz00" << true;
    QTest::newRow("a player's own name") << "data/.korvel~notes.txt" << false;
    QTest::newRow("one character short") << "data/.korvel~a1b2c3d4e5f" << false;
    QTest::newRow("one character more") << "data/.korvel~a1b2c3d4e5f6g" << false;
    QTest::newRow("upper case is never the updater's") << "data/.korvel~A1B2C3D4E5F6" << false;
    QTest::newRow("in a folder no list names") << "saves/.korvel~a1b2c3d4e5f6" << false;
}

void TemporaryFilesTest::leftoverBesideGameFiles()
{
    QFETCH(QString, path);
    QFETCH(bool, removed);
    writeFile(QStringLiteral("data/pack.bin"), "the old pack");
    writeFile(path, QByteArray(64 * 1024, 'n'));

    const QList<PatchEntry> listed{namedEntry(QStringLiteral("data\\pack.bin")), namedEntry(QStringLiteral("top.txt"))};
    QCOMPARE(removeLeftoverTemporaries(listed), removed ? 1 : 0);
    QCOMPARE(QFileInfo::exists(path), !removed);
    QCOMPARE(readFileBytes(QStringLiteral("data/pack.bin")), QByteArray("the old pack"));
}

// A listed folder that is a link, and a leftover name that is a link: what
// they lead to lies outside the game folder and stays.
void TemporaryFilesTest::leftoversAreNeverReachedThroughLinks()
{
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.path();
    const QString leftoverName = QStringLiteral(".korvel~a1b2c3d4e5f6");
    writeFile(outside + QLatin1Char('/') + leftoverName, "not the game's");
    writeFile(outside + QStringLiteral("/target"), "not the game's either");
    QVERIFY(QFile::link(outside, QStringLiteral("linked")));
    QVERIFY(QFile::link(outside + QStringLiteral("/target"), QStringLiteral(".korvel~b1b2c3d4e5f6")));

    const QList<PatchEntry> listed{namedEntry(QStringLiteral("linked\\pack.bin")), namedEntry(QStringLiteral("top.txt"))};
    QCOMPARE(removeLeftoverTemporaries(listed), 0);
    QCOMPARE(readFileBytes(outside + QLatin1Char('/') + leftoverName), QByteArray("not the game's"));
    QCOMPARE(readFileBytes(outside + QStringLiteral("/target")), QByteArray("not the game's either"));
}

// The run's archives and deltas go, then the folders that emptied; what is
// not the run's stays, and with it the folders that hold it.
void TemporaryFilesTest::stagedFilesOfTheRun()
{
    const PatchEntry pack = namedEntry(QStringLiteral("data\\maps\\pack.bin"));
    const PatchEntry top = namedEntry(QStringLiteral("top.txt"));
    writeFile(archivePath(pack), "archive");
    writeFile(deltaPath(pack), "delta");
    writeFile(archivePath(top), "archive");
    writeFile(QStringLiteral("tmp/mine/notes.txt"), "a player's file");
    QVERIFY(QDir().mkpath(QStringLiteral("tmp/empty/emptier")));

    removeStagedFiles({pack, top});

    QVERIFY(!QFileInfo::exists(archivePath(pack)));
    QVERIFY(!QFileInfo::exists(deltaPath(pack)));
    QVERIFY(!QFileInfo::exists(archivePath(top)));
    QVERIFY(!QFileInfo::exists(QStringLiteral("tmp/data")));
    QVERIFY(!QFileInfo::exists(QStringLiteral("tmp/empty")));
    QCOMPARE(readFileBytes(QStringLiteral("tmp/mine/notes.txt")), QByteArray("a player's file"));

    QVERIFY(QFile::remove(QStringLiteral("tmp/mine/notes.txt")));
    removeStagedFiles({});
    QVERIFY(!QFileInfo::exists(StagingFolder));
}

QTEST_GUILESS_MAIN(TemporaryFilesTest)
#include "temporaryfiles_test.moc"
