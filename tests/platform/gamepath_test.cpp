// Writing in the game folder without following links: each case builds real
// links in a fresh game folder (the working folder) pointing into a folder
// outside it, which must be exactly as it was afterwards.
#include "platform/atomicfile.h"
#include "platform/gamepath.h"
#include "platform/inifile.h"

#include <QDirIterator>
#include <QMap>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The text of the outside file.txt. Reading through a hard link to that file must give back
// exactly this text.
const QString outsideFileText = QStringLiteral("outside file");

using Tree = QMap<QString, QString>; // path under the root -> what is there

// A file that cannot be opened reads as "<missing>", so two snapshots or two files differ when one
// of them is absent.
QString fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                          : QStringLiteral("<missing>");
}

// A failed QVERIFY or QCOMPARE here marks the test failed but returns only from this helper.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(content), qint64(content.size()));
}

// Every entry under the root, links listed as links and never entered.
Tree snapshot(const QString& root)
{
    Tree tree;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QString what = QStringLiteral("folder");
        // The link test comes first: isFile follows a link, so a link to a file would otherwise be
        // recorded with the outside file's text.
        if (info.isSymLink())
            what = QStringLiteral("link to ") + info.symLinkTarget();
        else if (info.isFile())
            what = QStringLiteral("file: ") + fileText(path);
        // Keys are relative to the root, so snapshots of the same root taken before and after an
        // action compare entry by entry.
        tree.insert(QDir(root).relativeFilePath(path), what);
    }
    return tree;
}

} // namespace

// init runs before every row and cleanup after it. The working folder is the game folder, so the
// relative paths in each row land inside it.
class GamePathTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void links_data();
    void links();
    void openModesMatchQFile_data();
    void openModesMatchQFile();
    void openRefusesFilesNotOwn_data();
    void openRefusesFilesNotOwn();
    void readerFollowsNoLink();
    void atomicWriteReplacesWhatIsThere_data();
    void atomicWriteReplacesWhatIsThere();
    void iniUpdateKeepsEveryOtherLine_data();
    void iniUpdateKeepsEveryOtherLine();

private:
    // "@" stands for the outside folder.
    QString expand(const QString& path) const;
    // "folder/", "file=content" or "name -> target"; parents are made.
    void build(const QStringList& layout) const;

    // The working folder from before init, put back in cleanup.
    QString startFolder;
    // Held through unique_ptr so that init can make a new folder for each row and reset can delete
    // it.
    std::unique_ptr<QTemporaryDir> game;
    std::unique_ptr<QTemporaryDir> outside;
};

// The permission bits of what the path leads to, following links, written in octal. For example, a
// mode of owner-read only gives "400"; a failed stat gives "<missing>".
QString fileMode(const QString& path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? QString::number(status.st_mode & 07777, 8)
                                                                      : QStringLiteral("<missing>");
}

// A fresh pair of folders for every row: nothing one case leaves can hide
// another's fault. Outside: file.txt and dir/inner.txt.
void GamePathTest::init()
{
    game = std::make_unique<QTemporaryDir>();
    outside = std::make_unique<QTemporaryDir>();
    QVERIFY(game->isValid() && outside->isValid());
    startFolder = QDir::currentPath();
    // From here on, every relative path in a row resolves inside the fresh game folder.
    QVERIFY(QDir::setCurrent(game->path()));
    writeFile(outside->filePath(QStringLiteral("file.txt")), outsideFileText.toUtf8());
    QVERIFY(QDir(outside->path()).mkdir(QStringLiteral("dir")));
    writeFile(outside->filePath(QStringLiteral("dir/inner.txt")), "inner");
}

void GamePathTest::cleanup()
{
    // The old working folder is restored before the game folder is deleted, so the folder being
    // removed is never the current one.
    QDir::setCurrent(startFolder);
    game.reset();
    outside.reset();
}

QString GamePathTest::expand(const QString& path) const
{
    // The path is copied first, because replace changes the string it is called on.
    return QString(path).replace(QLatin1Char('@'), outside->path());
}

void GamePathTest::build(const QStringList& layout) const
{
    for (const QString& item : layout) {
        const QStringList link = item.split(QStringLiteral(" -> "));
        const QStringList file = item.split(QLatin1Char('='));
        // An item with " -> " is a link named by the part before the arrow. Any other item is
        // named by the part before the first '=', or by the whole item when it has none.
        const QString name = expand((link.size() == 2 ? link : file).first());
        // Parents are made for links too. This is how "data/models -> @/dir" gets its data folder
        // when the layout does not list it.
        QVERIFY(QDir().mkpath(QFileInfo(name).path()));
        // The target is expanded as well, so "@/dir" points into the outside folder.
        if (link.size() == 2)
            QVERIFY2(QFile::link(expand(link.last()), name), qPrintable(item));
        else if (item.endsWith(QLatin1Char('/')))
            QVERIFY(QDir().mkpath(name));
        else
            writeFile(name, file.value(1).toUtf8());
    }
}

void GamePathTest::links_data()
{
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("crossesLink");
    QTest::addColumn<bool>("writable"); // what makeWritableGamePath returns
    QTest::addColumn<bool>("opens");    // openNoFollow for appending, before that

    QTest::newRow("plain file") << QStringList{"data/a.bin=old"} << "data/a.bin" << false << true
                                << true;
    // A missing file in a folder that exists is created by opening.
    QTest::newRow("missing file") << QStringList{"data/"} << "data/new.bin" << false << true << true;
    // Folders are made by the engine, never by opening.
    QTest::newRow("missing folder") << QStringList{} << "data/new.bin" << false << true << false;
    // A link on the way to the name counts as crossing. Both calls refuse, and the game folder
    // must keep the link untouched.
    QTest::newRow("linked folder") << QStringList{"data -> @/dir"} << "data/inner.txt" << true
                                   << false << false;
    QTest::newRow("linked folder in the middle")
        << QStringList{"data/", "data/models -> @/dir"} << "data/models/inner.txt" << true << false
        << false;
    QTest::newRow("linked tmp") << QStringList{"tmp -> @/dir"} << "tmp/inner.txt" << true << false
                                << false;
    // A link that is the final name does not count as crossing. makeWritableGamePath still
    // succeeds, and links() then checks that no link is left at the name; openNoFollow refuses to
    // open it.
    QTest::newRow("link at tmp itself") << QStringList{"tmp -> @/dir"} << "tmp" << false << true
                                        << false;
    QTest::newRow("link at the name to an outside file")
        << QStringList{"data/a.bin -> @/file.txt"} << "data/a.bin" << false << true << false;
    QTest::newRow("dangling link at the name")
        << QStringList{"data/a.bin.unpacking -> @/missing.bin"} << "data/a.bin.unpacking" << false
        << true << false;
    QTest::newRow("link at the name to an outside folder")
        << QStringList{"data/cfg -> @/dir"} << "data/cfg" << false << true << false;
    // The link at the end is outside: removing it would change the outside.
    QTest::newRow("link at the name behind a linked folder")
        << QStringList{"data -> @/dir", "@/dir/a.bin -> @/file.txt"} << "data/a.bin" << true
        << false << false;
    // An absolute path into the outside folder counts as crossing and is refused.
    QTest::newRow("absolute path") << QStringList{} << "@/file.txt" << true << false << false;
}

void GamePathTest::links()
{
    QFETCH(QStringList, layout);
    QFETCH(QString, path);
    QFETCH(bool, crossesLink);
    QFETCH(bool, writable);
    QFETCH(bool, opens);
    build(layout);
    path = expand(path);
    // Both snapshots are taken after build, so the links the row made are part of what must stay.
    const Tree outsideBefore = snapshot(outside->path());
    const Tree gameBefore = snapshot(game->path());

    QFile file(path);
    // Appending leaves an existing file's old text in front of "new". The game snapshot is
    // compared only when makeWritableGamePath refuses, so the appended text never fails a writable
    // row.
    QCOMPARE(openNoFollow(file, QIODevice::WriteOnly | QIODevice::Append), opens);
    if (opens) {
        QCOMPARE(file.write("new"), qint64(3));
        file.close();
    }
    // These two calls come after the write, because the opening result belongs to the layout as
    // built.
    QCOMPARE(pathCrossesLink(path), crossesLink);
    QCOMPARE(makeWritableGamePath(path), writable);

    // A successful makeWritableGamePath must leave no link at the name; a refusal must leave the
    // whole game folder as it was.
    if (writable)
        QVERIFY(!QFileInfo(path).isSymLink());
    else
        QCOMPARE(snapshot(game->path()), gameBefore);
    // In every row the outside folder must be unchanged, whatever the three calls did.
    QCOMPARE(snapshot(outside->path()), outsideBefore);
}

// openNoFollow means by a mode what QFile::open means: the same success, the
// same text read and the same file afterwards.
void GamePathTest::openModesMatchQFile_data()
{
    // The mode is stored as an int, and openModesMatchQFile turns it back into flags with QFlag.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("exists");
    const QList<QPair<const char*, QIODevice::OpenMode>> modes{
        {"ReadOnly", QIODevice::ReadOnly},
        {"WriteOnly", QIODevice::WriteOnly},
        {"WriteOnly|Append", QIODevice::WriteOnly | QIODevice::Append},
        {"Append", QIODevice::Append},
        {"WriteOnly|Truncate", QIODevice::WriteOnly | QIODevice::Truncate},
        {"ReadWrite", QIODevice::ReadWrite},
        {"ReadWrite|Append", QIODevice::ReadWrite | QIODevice::Append},
        {"ReadWrite|Truncate", QIODevice::ReadWrite | QIODevice::Truncate},
        {"WriteOnly|ExistingOnly", QIODevice::WriteOnly | QIODevice::ExistingOnly},
        {"NewOnly", QIODevice::NewOnly},
    };
    for (const auto& mode : modes) {
        for (const bool exists : {true, false}) {
            // Row names read like "ReadOnly, missing", one pair of rows for each mode.
            QTest::addRow("%s, %s", mode.first, exists ? "existing" : "missing")
                << int(mode.second) << exists;
        }
    }
}

void GamePathTest::openModesMatchQFile()
{
    QFETCH(int, mode);
    QFETCH(bool, exists);
    const QIODevice::OpenMode openMode{QFlag(mode)};
    // Two separate files with the same content, so writes through one handle cannot show up in the
    // other's result.
    if (exists)
        build({"qt.bin=old content", "ours.bin=old content"});
    QFile qt(QStringLiteral("qt.bin"));
    QFile ours(QStringLiteral("ours.bin"));
    // QFile opens its own file first. Its success, readability, writability, text read and file
    // left behind are what openNoFollow must match.
    const bool opened = qt.open(openMode);
    QCOMPARE(openNoFollow(ours, openMode), opened);
    if (opened) {
        QCOMPARE(ours.isReadable(), qt.isReadable());
        QCOMPARE(ours.isWritable(), qt.isWritable());
        if (qt.isReadable())
            QCOMPARE(ours.readAll(), qt.readAll());
        if (qt.isWritable()) {
            qt.write("new");
            ours.write("new");
        }
        qt.close();
        ours.close();
    }
    // This also holds when neither side opened: both names then read "<missing>", or both keep the
    // old content.
    QCOMPARE(fileText(QStringLiteral("ours.bin")), fileText(QStringLiteral("qt.bin")));
}

// Only a plain file with one name is opened: a FIFO would block the engine (or
// feed it forever), a folder is no file, and writing a file that has a second
// name elsewhere (a hard link) would change that file too.
void GamePathTest::openRefusesFilesNotOwn_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("opens");
    QTest::newRow("FIFO, read") << "fifo" << int(QIODevice::ReadOnly) << false;
    QTest::newRow("FIFO, write") << "fifo" << int(QIODevice::WriteOnly) << false;
    QTest::newRow("folder, read") << "folder" << int(QIODevice::ReadOnly) << false;
    // Reading a file that has a second name is allowed; only opening it for writing is refused.
    QTest::newRow("second name, read") << "hard link" << int(QIODevice::ReadOnly) << true;
    QTest::newRow("second name, append") << "hard link" << int(QIODevice::Append) << false;
    QTest::newRow("second name, truncate") << "hard link" << int(QIODevice::WriteOnly) << false;
    QTest::newRow("second name, read and write") << "hard link" << int(QIODevice::ReadWrite)
                                                 << false;
}

void GamePathTest::openRefusesFilesNotOwn()
{
    QFETCH(QString, kind);
    QFETCH(int, mode);
    QFETCH(bool, opens);
    const QByteArray name("a.bin");
    // The entry a.bin is made in the game folder by name; the hard link gives the outside file.txt
    // a second name there.
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(QString::fromLatin1(name)));
    else
        QCOMPARE(::link(QFile::encodeName(outside->filePath(QStringLiteral("file.txt"))).constData(),
                        name.constData()),
                 0);
    const Tree outsideBefore = snapshot(outside->path());

    QFile file(QString::fromLatin1(name));
    // The same a.bin name is opened for every kind, with the mode taken from the row.
    QCOMPARE(openNoFollow(file, QIODevice::OpenMode{QFlag(mode)}), opens);
    if (opens)
        QCOMPARE(QString::fromUtf8(file.readAll()), outsideFileText);
    file.close();
    // No opening attempt may change the outside folder, whether or not it succeeded.
    QCOMPARE(snapshot(outside->path()), outsideBefore);
}

// One reader serves a whole check, keeping the last folder open between
// files: it reads what openNoFollow would open, and refuses what it refuses,
// whichever file came before.
void GamePathTest::readerFollowsNoLink()
{
    // fifo/ is a folder here, and the pipe is made inside it by mkfifo.
    build({"data/a.bin=aa", "data/b.bin=bbb", "root.txt=r", "linked -> @/dir",
           "data/link.bin -> @/file.txt", "data/sub/c.bin=c", "fifo/"});
    QVERIFY(::mkfifo("fifo/pipe", 0600) == 0);
    // A null expected value ({}) means the read must be refused. Refusals are mixed in between
    // successes, including repeats of data/a.bin and root.txt, so a folder kept open from an
    // earlier file cannot change the next answer.
    const QList<QPair<QString, QByteArray>> reads{
        {"data/a.bin", "aa"},          {"data/b.bin", "bbb"},   {"linked/inner.txt", {}},
        {"data/a.bin", "aa"},          {"root.txt", "r"},       {"data/link.bin", {}},
        {"data/sub/c.bin", "c"},       {"data/missing.bin", {}}, {"data/b.bin", "bbb"},
        {expand("@/file.txt"), {}},    {"fifo/pipe", {}},       {"data", {}},
        {"linked/inner.txt", {}},      {"root.txt", "r"},
    };
    GameFileReader reader;
    for (const auto& read : reads) {
        const bool opened = reader.open(read.first);
        // The check uses null and not empty, so a file with empty content would need a non-null
        // empty QByteArray here.
        QVERIFY2(opened == !read.second.isNull(), qPrintable(read.first));
        if (!opened)
            continue;
        // The reported size must match the content before anything is read.
        QCOMPARE(reader.size(), qint64(read.second.size()));
        // 64 bytes is more than any content here, and the buffer is then cut down to the count
        // actually read.
        QByteArray content(64, '\0');
        content.truncate(int(reader.read(content.data(), content.size())));
        QCOMPARE(content, read.second);
        reader.close();
    }
}

// Whatever holds the name, the new file takes it and nothing it leads to is
// written: not a file behind a link, nor one with a second name outside,
// nor its permissions. No temporary file is left either way.
void GamePathTest::atomicWriteReplacesWhatIsThere_data()
{
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<QString>("hardLinkToOutside"); // made as a second name of @/file.txt
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("written");

    QTest::newRow("nothing there") << QStringList{"data/"} << QString() << "data/a.ini" << true;
    QTest::newRow("an old file") << QStringList{"data/a.ini=old"} << QString() << "data/a.ini" << true;
    QTest::newRow("in the game folder itself") << QStringList{"a.ini=old"} << QString() << "a.ini" << true;
    QTest::newRow("link to an outside file")
        << QStringList{"data/a.ini -> @/file.txt"} << QString() << "data/a.ini" << true;
    QTest::newRow("dangling link")
        << QStringList{"data/a.ini -> @/missing.txt"} << QString() << "data/a.ini" << true;
    QTest::newRow("link to an outside folder")
        << QStringList{"data/a.ini -> @/dir"} << QString() << "data/a.ini" << true;
    QTest::newRow("hard link to a read-only outside file")
        << QStringList{"data/"} << "data/a.ini" << "data/a.ini" << true;
    // With a link on the way, nothing is written and the game folder must stay as it was.
    QTest::newRow("linked folder on the way")
        << QStringList{"data -> @/dir"} << QString() << "data/a.ini" << false;
    QTest::newRow("a folder at the name") << QStringList{"data/a.ini/"} << QString() << "data/a.ini" << false;
}

void GamePathTest::atomicWriteReplacesWhatIsThere()
{
    QFETCH(QStringList, layout);
    QFETCH(QString, hardLinkToOutside);
    QFETCH(QString, path);
    QFETCH(bool, written);
    build(layout);
    const QString outsideFile = outside->filePath(QStringLiteral("file.txt"));
    // Owner-read only. The "400" check after the write shows that the outside file's permissions
    // were not changed through a second name.
    QVERIFY(QFile::setPermissions(outsideFile, QFile::ReadOwner | QFile::ReadUser));
    // A hard link is made here because build makes only symbolic links. The name is relative to
    // the game folder, which is the working folder.
    if (!hardLinkToOutside.isEmpty())
        QCOMPARE(::link(QFile::encodeName(outsideFile).constData(), QFile::encodeName(hardLinkToOutside).constData()), 0);
    const Tree outsideBefore = snapshot(outside->path());
    const Tree gameBefore = snapshot(game->path());

    QCOMPARE(writeFileAtomically(path, "new"), written);

    QCOMPARE(snapshot(outside->path()), outsideBefore);
    QCOMPARE(fileMode(outsideFile), QStringLiteral("400"));
    if (written) {
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(fileText(path), QStringLiteral("new"));
    } else {
        QCOMPARE(snapshot(game->path()), gameBefore);
    }
    // The glob looks in the folder of the path. In the linked-folder row that folder is a link, so
    // the outside folder is searched for temporaries too; Hidden also finds names beginning with a
    // dot.
    const QStringList temporaries =
        QDir(QFileInfo(path).path()).entryList({TemporaryNamePrefix + QLatin1Char('*')}, QDir::AllEntries | QDir::Hidden);
    QCOMPARE(temporaries, QStringList());
}

// The updater's settings are changed key by key; what it does not know (a
// player's own keys, other sections, comments) stays as it was.
void GamePathTest::iniUpdateKeepsEveryOtherLine_data()
{
    QTest::addColumn<QByteArray>("before"); // "<none>": no file
    // Each change is a key and a value; a null value removes the key, as the "a key removed" row
    // shows.
    QTest::addColumn<QList<IniChange>>("changes");
    QTest::addColumn<QByteArray>("after");

    // With no file, the file is created with a [General] section holding the key.
    QTest::newRow("no file") << QByteArray("<none>") << QList<IniChange>{{"locale", "en"}}
                             << QByteArray("[General]\nlocale=en\n");
    QTest::newRow("a key changed in place")
        << QByteArray("[General]\nlocale=ru\nmax_download_rate=512\n") << QList<IniChange>{{"locale", "en"}}
        << QByteArray("[General]\nlocale=en\nmax_download_rate=512\n");
    // The new key goes right after the last key of [General], before the blank line that separates
    // the sections.
    QTest::newRow("a key added to the section, not after the next one")
        << QByteArray("[General]\nlocale=ru\n\n[player]\nname=x\n")
        << QList<IniChange>{{"full_check_running", "true"}}
        << QByteArray("[General]\nlocale=ru\nfull_check_running=true\n\n[player]\nname=x\n");
    QTest::newRow("a key removed, a comment kept")
        << QByteArray("; mine\n[General]\ncurrent_client_lang_version=1.5\nlocale=ru\n")
        << QList<IniChange>{{"locale", "en"}, {"current_client_lang_version", QString()}}
        << QByteArray("; mine\n[General]\nlocale=en\n");
    // A key under another section is left alone. A new [General] section is put at the start of
    // the file, ahead of [other].
    QTest::newRow("the same key in another section is another key")
        << QByteArray("[other]\nlocale=de\n") << QList<IniChange>{{"locale", "en"}}
        << QByteArray("[General]\nlocale=en\n[other]\nlocale=de\n");
    // Duplicate lines of a changed key collapse into one line with the new value.
    QTest::newRow("a key written twice keeps one line")
        << QByteArray("[General]\nlocale=ru\nlocale=de\n") << QList<IniChange>{{"locale", "en"}}
        << QByteArray("[General]\nlocale=en\n");
    // A link at updater.ini is replaced by a real file, and the outside file.txt it led to must
    // stay as it was.
    QTest::newRow("a link at the file is replaced")
        << QByteArray("<link>") << QList<IniChange>{{"locale", "en"}} << QByteArray("[General]\nlocale=en\n");
}

void GamePathTest::iniUpdateKeepsEveryOtherLine()
{
    QFETCH(QByteArray, before);
    QFETCH(QList<IniChange>, changes);
    QFETCH(QByteArray, after);
    // "<link>" makes updater.ini a link to the outside file.txt instead of writing content.
    if (before == "<link>")
        QVERIFY(QFile::link(outside->filePath(QStringLiteral("file.txt")), QStringLiteral("updater.ini")));
    else if (before != "<none>")
        writeFile(QStringLiteral("updater.ini"), before);
    const Tree outsideBefore = snapshot(outside->path());

    QVERIFY(updateIniFile(QStringLiteral("updater.ini"), changes));

    QCOMPARE(fileText(QStringLiteral("updater.ini")).toUtf8(), after);
    QCOMPARE(snapshot(outside->path()), outsideBefore);
    // QSettings puts keys without a group under [General] in the INI format. Each changed key must
    // read back with its value, and a removed key reads back as an empty string.
    QSettings settings(QStringLiteral("updater.ini"), QSettings::IniFormat);
    for (const IniChange& change : changes)
        QCOMPARE(settings.value(change.first).toString(), change.second);
}

// QTEST_GUILESS_MAIN builds main around a QCoreApplication and runs every private slot of
// GamePathTest.
QTEST_GUILESS_MAIN(GamePathTest)
#include "gamepath_test.moc"
