// The options kept for offline play: taken back only when they verify with
// the build's keys, and then only the title and the game program.
#include "options/lastoptions.h"
#include "options/remoteoptions.h"
#include "trust/updatesignature.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The kept document for every row. It carries a patch list, an updater and a hard check besides
// the title and program, so restore() can show that none of those come back.
const QByteArray Document =
    "<options sequence=\"7\">\n"
    " <title>Korvel Online</title>\n"
    " <patchlist id=\"1\" version=\"3\">http://127.0.0.1:1/client/</patchlist>\n"
    " <updater version=\"9.0\" localName=\"korvel-updater\">http://127.0.0.1:1/u.lzma</updater>\n"
    " <run><program>bin\\korvel</program></run>\n"
    " <hard_check><mask>bin\\*</mask></hard_check>\n"
    "</options>\n";

} // namespace

class LastOptionsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void restore_data();
    void restore();

private:
    // Signs every kept copy except in the "signed by another key" row, which uses otherKey. Both
    // pairs are generated once in initTestCase and shared by all rows.
    UpdateSignature::KeyPair key;
    UpdateSignature::KeyPair otherKey;
    // Each row gets a new empty temporary folder as its working directory, so the entryList check
    // sees only the two files keep() wrote. reset() frees the previous row's folder.
    QScopedPointer<QTemporaryDir> game;
    // cleanup() makes this folder current again before the next row's temporary folder takes its
    // place.
    QString startFolder;
};

void LastOptionsTest::initTestCase()
{
    key = UpdateSignature::generateKeyPair();
    otherKey = UpdateSignature::generateKeyPair();
    QVERIFY(!key.publicKey.isEmpty());
    startFolder = QDir::currentPath();
}

void LastOptionsTest::init()
{
    game.reset(new QTemporaryDir);
    QVERIFY(QDir::setCurrent(game->path()));
}

void LastOptionsTest::cleanup()
{
    QDir::setCurrent(startFolder);
}

// In "changed on disk afterwards" the file was signed with the build's key and then rewritten. It
// no longer matches its signature, so restore returns false and the record keeps its initial title
// and program.
void LastOptionsTest::restore_data()
{
    QTest::addColumn<bool>("kept");
    QTest::addColumn<bool>("signedByOther");
    QTest::addColumn<bool>("tamperedAfterwards");
    QTest::addColumn<bool>("buildHasKey");
    QTest::addColumn<bool>("restored");
    QTest::newRow("kept and signed") << true << false << false << true << true;
    QTest::newRow("nothing kept") << false << false << false << true << false;
    QTest::newRow("signed by another key") << true << true << false << true << false;
    QTest::newRow("changed on disk afterwards") << true << false << true << true << false;
    // A build without keys takes unsigned options from the server too.
    QTest::newRow("build without keys") << true << false << false << false << true;
}

void LastOptionsTest::restore()
{
    QFETCH(bool, kept);
    QFETCH(bool, signedByOther);
    QFETCH(bool, tamperedAfterwards);
    QFETCH(bool, buildHasKey);
    QFETCH(bool, restored);
    if (kept) {
        const QByteArray signature =
            UpdateSignature::sign(Document, signedByOther ? otherKey.privateKeyPem : key.privateKeyPem).toLatin1();
        // The signature gets a trailing newline, like the signature body the loader fetches in the
        // options loader tests.
        LastOptions::keep(Document, signature + '\n');
        QCOMPARE(QDir(game->path()).entryList(QDir::Files),
                 (QStringList{QStringLiteral("options.last.xml"), QStringLiteral("options.last.xml.sig")}));
    }
    if (tamperedAfterwards) {
        QFile file(QStringLiteral("options.last.xml"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Only the program path changes in this copy of Document. The file still parses but
        // differs from the bytes that were signed.
        file.write(QByteArray(Document).replace("bin\\korvel", "bin\\other"));
    }

    RemoteOptions options;
    QCOMPARE(LastOptions::restoreForOfflinePlay(options, buildHasKey ? QStringList{key.publicKey} : QStringList()),
             restored);
    // A default-built record is the reference for what a refused restore must leave untouched.
    const RemoteOptions initial;
    QCOMPARE(options.title, restored ? QStringLiteral("Korvel Online") : initial.title);
    QCOMPARE(options.gameProgram, restored ? QStringLiteral("bin\\korvel") : initial.gameProgram);
    // Nothing else of it is acted on offline.
    QVERIFY(options.patchLists.isEmpty());
    QCOMPARE(options.updaterUrl, QString());
    QCOMPARE(options.updaterVersion, 0.0f);
    QVERIFY(options.hardCheckMasks.isEmpty());
}

QTEST_GUILESS_MAIN(LastOptionsTest)
#include "lastoptions_test.moc"
