// Removing the game from its folder: what the question counts is what goes,
// and only the game's recorded files and the updater's own go.
#include "gamefolder/gameremoval.h"
#include "tests/support/commandrun.h"
#include "updater/localfilelist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class GameRemovalTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void plannedIsRemoved_data();
    void plannedIsRemoved();

private:
    QTemporaryDir work;
    QString startFolder;
};

namespace {

void record(const QStringList& names)
{
    LocalFileList list(QStringLiteral("pathlist.xml"));
    list.readFile();
    for (const QString& name : names)
        list.recordEntry({QString(), QString(name).replace(QLatin1Char('/'), QLatin1Char('\\')), 1, 2, 3, {}, -1});
}

} // namespace

void GameRemovalTest::init()
{
    startFolder = QDir::currentPath();
    QVERIFY(work.isValid());
    QDir(work.path()).removeRecursively();
    QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("game"))));
    QVERIFY(QDir::setCurrent(work.filePath(QStringLiteral("game"))));
}

void GameRemovalTest::cleanup()
{
    QDir::setCurrent(startFolder);
}

void GameRemovalTest::plannedIsRemoved_data()
{
    QTest::addColumn<QStringList>("recorded"); // recorded game files on disk: they go
    QTest::addColumn<QStringList>("own");      // the updater's files on disk besides pathlist.xml: they go
    QTest::addColumn<QStringList>("staying");  // on disk and no one's to remove
    QTest::addColumn<int>("plannedOwn");       // what the question counts of the updater's (the list too)

    QTest::newRow("a client, its records and kept options, a player's file")
        << QStringList{"korvel.exe", "system/engine.dll"}
        << QStringList{"updater.ini", "cache.dat", "updater.log", "options.last.xml", "options.last.xml.sig"}
        << QStringList{"savegame.dat"} << 6;
    QTest::newRow("what lies in tmp is no record's: it stays")
        << QStringList{"korvel.exe"} << QStringList{"updater.ini"}
        << QStringList{"data/screenshot.png", "tmp/korvel.exe.lzma"} << 2;
    QTest::newRow("a recorded file already gone is not counted")
        << QStringList{} << QStringList{"updater.ini"} << QStringList{"notes.txt"} << 2;
}

void GameRemovalTest::plannedIsRemoved()
{
    QFETCH(QStringList, recorded);
    QFETCH(QStringList, own);
    QFETCH(QStringList, staying);
    QFETCH(int, plannedOwn);

    record(recorded + QStringList{"gone.exe"});
    for (const QString& name : recorded + own + staying)
        QVERIFY(writeFileBytes(name, name.toUtf8()));
    // A link at a recorded name: neither it nor what it leads to goes, and
    // it is not counted.
    const QString outside = work.filePath(QStringLiteral("outside.bin"));
    QVERIFY(writeFileBytes(outside, "outside"));
    QVERIFY(QFile::link(outside, QStringLiteral("linked.bin")));
    record({QStringLiteral("linked.bin")});

    const GameRemovalPlan plan = planGameRemoval();
    QCOMPARE(plan.folder, QDir::currentPath());
    QCOMPARE(plan.gameFiles, recorded.size());
    QCOMPARE(plan.updaterFiles, plannedOwn);

    const GameRemovalOutcome outcome = removeGame();
    QCOMPARE(outcome.removed, recorded.size());
    QCOMPARE(outcome.kept, QStringList());

    QStringList expected = staying;
    expected << QStringLiteral("linked.bin");
    expected.sort();
    QCOMPARE(readTree(QStringLiteral(".")).keys(), expected);
    QCOMPARE(readFileBytes(outside), QByteArray("outside"));
    QVERIFY(QFileInfo(QStringLiteral("linked.bin")).isSymLink());
    QVERIFY(!QFileInfo::exists(QStringLiteral("system")));
}

QTEST_GUILESS_MAIN(GameRemovalTest)
#include "gameremoval_test.moc"
