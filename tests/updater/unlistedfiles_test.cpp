// Recorded files no list names any more: which go, which stay, and which
// records are forgotten, driven directly against a game folder.
#include "options/remoteoptions.h"
#include "tests/updater/engineharness.h"
#include "updater/unlistedfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

namespace {

// The address of the list the run loaded; the kept entry names it as its source.
const QString ListUrl = QStringLiteral("http://127.0.0.1/list/");

} // namespace

class UnlistedFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void recordedFile_data();
    void recordedFile();
    void listWithoutFilesRemovesNothing();

private:
    QScopedPointer<WorkingGameFolder> game;
};

void UnlistedFilesTest::init()
{
    game.reset(new WorkingGameFolder);
    QVERIFY(game->isReady());
}

void UnlistedFilesTest::cleanup()
{
    game.reset();
}

void UnlistedFilesTest::recordedFile_data()
{
    // Each row is one recorded name: whether it is written to disk first, whether the run removes
    // it, and whether its record is returned as forgotten.
    QTest::addColumn<QString>("record");
    QTest::addColumn<bool>("onDisk");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<bool>("forgotten");
    QTest::newRow("unlisted: removed, folder too") << "data\\maps\\old.map" << true << true << true;
    QTest::newRow("unlisted, already gone: forgotten") << "data\\gone.dat" << false << false << true;
    // The record differs from the listed data\keep.dat only in letter case, so it counts as listed
    // and neither the file nor the record goes.
    QTest::newRow("listed in another case: the same file") << "DATA\\Keep.DAT" << true << false << false;
    QTest::newRow("on the skip list") << "data\\user.cfg" << true << false << false;
    QTest::newRow("the updater's own file") << "updater.ini" << true << false << false;
    // A name ending in a dot, which the row calls one no list could carry: it stays on disk and
    // stays recorded.
    QTest::newRow("a name no list could carry") << "data\\bad." << true << false << false;
}

void UnlistedFilesTest::recordedFile()
{
    QFETCH(QString, record);
    QFETCH(bool, onDisk);
    QFETCH(bool, removed);
    QFETCH(bool, forgotten);
    // diskPath gives the name in its disk form, which the checks on the file and its folder use.
    const QString path = diskPath(record);
    writeFile(QStringLiteral("data/keep.dat"), "listed");
    if (onDisk)
        writeFile(path, "recorded");
    RemoteOptions options;
    options.softCheckMasks = QStringList{QStringLiteral("*.cfg")};

    const PatchEntry kept = namedEntry(QStringLiteral("data\\keep.dat"), ListUrl);
    // The call gets the loaded lists with their entries, the recorded entries (the row's record
    // and the kept file) and the options. It returns the names whose records are dropped.
    const QStringList gone = removeUnlistedFiles({{ListUrl}, {kept}}, {namedEntry(record), kept}, options);

    QCOMPARE(gone, forgotten ? QStringList{record} : QStringList());
    // The file is left exactly when it was written and the row does not remove it; a record
    // already gone from disk never has a file.
    QCOMPARE(QFileInfo::exists(path), onDisk && !removed);
    QVERIFY(QFileInfo::exists(QStringLiteral("data/keep.dat")));
    // Removing data\maps\old.map empties data\maps, and that folder goes too; data stays because
    // keep.dat is in it.
    if (removed)
        QVERIFY(!QFileInfo::exists(QFileInfo(path).path()));
}

// A list that came back empty is a publishing mistake, not a client
// without files.
void UnlistedFilesTest::listWithoutFilesRemovesNothing()
{
    const QString otherList = QStringLiteral("http://127.0.0.1/ru/");
    writeFile(QStringLiteral("old.dat"), "recorded");
    // Two lists were asked for, but only ListUrl named a file. The empty other list makes the run
    // remove nothing, though old.dat is recorded and unlisted.
    const QStringList gone = removeUnlistedFiles({{ListUrl, otherList}, {namedEntry(QStringLiteral("a.dat"), ListUrl)}},
                                                 {namedEntry(QStringLiteral("old.dat"))}, RemoteOptions());
    QCOMPARE(gone, QStringList());
    QVERIFY(QFileInfo::exists(QStringLiteral("old.dat")));
}

QTEST_GUILESS_MAIN(UnlistedFilesTest)
#include "unlistedfiles_test.moc"
