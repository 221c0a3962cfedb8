// The uninstaller's removal of the recorded game files, in a game folder of
// its own: what the local list records goes, nothing else does.
#include "tests/support/commandrun.h"
#include "updater/localfilelist.h"
#include "updater/recordedfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class RecordedFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void removesOnlyRecordedFiles_data();
    void removesOnlyRecordedFiles();

private:
    QTemporaryDir work;
    QString startFolder;
};

void RecordedFilesTest::init()
{
    startFolder = QDir::currentPath();
    QVERIFY(work.isValid());
    QDir(work.path()).removeRecursively();
    QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("game"))));
    QVERIFY(QDir::setCurrent(work.filePath(QStringLiteral("game"))));
}

void RecordedFilesTest::cleanup()
{
    QDir::setCurrent(startFolder);
}

void RecordedFilesTest::removesOnlyRecordedFiles_data()
{
    QTest::addColumn<QStringList>("recorded"); // files on disk the list records: they go
    QTest::addColumn<QStringList>("staying");  // files on disk that stay: unrecorded, or not the removal's
    QTest::addColumn<QStringList>("listed");   // the list's further names
    QTest::addColumn<QStringList>("folders");  // left after the removal

    QTest::newRow("a client and a player's files")
        << QStringList{"korvel.exe", "system/engine.dll", "data/maps/Карта 1.bin"}
        << QStringList{"savegame.dat", "data/screenshot.png"} << QStringList{} << QStringList{"data"};
    QTest::newRow("files already gone")
        << QStringList{"korvel.exe"} << QStringList{} << QStringList{"data\\gone.bin", "gone.exe"} << QStringList{};
    // The list could only name them by a fault or a hand: the updater never
    // writes there (the running program is this test), so neither does the
    // removal.
    QTest::newRow("the updater's own names and names no list could carry")
        << QStringList{"korvel.exe"} << QStringList{"recordedfiles_test", "tmp/a.bin.lzma", "data/x.bin"}
        << QStringList{"recordedfiles_test", "tmp\\a.bin.lzma", "data\\..\\data\\x.bin", "C:\\x"}
        << QStringList{"data", "tmp"};
}

void RecordedFilesTest::removesOnlyRecordedFiles()
{
    QFETCH(QStringList, recorded);
    QFETCH(QStringList, staying);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, folders);
    {
        LocalFileList list(QStringLiteral("pathlist.xml"));
        for (const QString& name : recorded + listed)
            list.recordEntry({QString(), QString(name).replace(QLatin1Char('/'), QLatin1Char('\\')), 1, 2, 3, {}, -1});
    }
    for (const QString& name : recorded + staying)
        QVERIFY(writeFileBytes(name, name.toUtf8()));
    for (const char* own : {"updater.ini", "cache.dat", "updater.log", "updater.log.1"})
        QVERIFY(writeFileBytes(QLatin1String(own), "own"));
    const QString outside = work.filePath(QStringLiteral("outside.bin"));
    QVERIFY(writeFileBytes(outside, "outside"));
    // A link at a recorded name goes nowhere: neither it nor what it leads to.
    QVERIFY(QFile::link(outside, QStringLiteral("linked.bin")));
    {
        LocalFileList list(QStringLiteral("pathlist.xml"));
        list.readFile();
        list.recordEntry({QString(), QStringLiteral("linked.bin"), 1, 2, 3, {}, -1});
    }

    const RecordedFilesRemoval removal = removeRecordedGameFiles();
    QCOMPARE(removal.removed, recorded.size());
    QCOMPARE(removal.kept, QStringList());

    const FileTree left = readTree(QStringLiteral("."));
    QStringList expected = staying;
    expected << QStringLiteral("linked.bin");
    expected.sort();
    QCOMPARE(left.keys(), expected);
    QCOMPARE(readFileBytes(outside), QByteArray("outside"));
    QVERIFY(QFileInfo(QStringLiteral("linked.bin")).isSymLink());
    QStringList foldersLeft = QDir().entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(foldersLeft, folders);
}

QTEST_GUILESS_MAIN(RecordedFilesTest)
#include "recordedfiles_test.moc"
