// Patch list reading, the local file list, file masks and file name checks.
#include "options/boundedxmlreader.h"
#include "tests/support/nestedxml.h"
#include "updater/localfilelist.h"
#include "updater/patchentry.h"

#include <QDir>
#include <QDomDocument>
#include <QTemporaryDir>
#include <QtTest>

// Test object with no application object. Every case works in one temporary folder made current
// for the whole run, since the list path is relative and the engine reads it from the working
// folder.
class ListsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void patchList_data();
    void patchList();
    void deltaRecords_data();
    void deltaRecords();
    void numbers_data();
    void numbers();
    void masks_data();
    void masks();
    void safeNames_data();
    void safeNames();
    void namesDifferingOnlyInCase_data();
    void namesDifferingOnlyInCase();

    void recordCreatesList();
    void recordUpdatesEveryMatchAndAddsNone();
    void recordReplacesDamagedList();
    void readMapsSlashesAndKeepsRecordsOnBadFile();
    void damagedListKeepsRecords_data();
    void damagedListKeepsRecords();
    void batchedRecordsReachTheFile();
    void failedWriteIsTriedAgain();
    void recordAfterRead_data();
    void recordAfterRead();
    void recordKeepsWhatTheListHolds_data();
    void recordKeepsWhatTheListHolds();
    void forgetDropsOnlyThoseRecords_data();
    void forgetDropsOnlyThoseRecords();
    void largeListReadsBack();

private:
    // As the engine names it: relative to the game folder, the working folder.
    QString listPath() const { return QStringLiteral("pathlist.xml"); }
    // Writes the given bytes in binary mode with truncation, so the file holds exactly them. A
    // shorter list leaves no tail of an earlier one behind.
    void writeList(const QByteArray& content) const;
    QByteArray readList() const;

    // Holds the list file while the run lasts; the folder goes when the test object does.
    QTemporaryDir dir;
    // Current folder before the run, so that cleanupTestCase can leave the temporary folder before
    // it is removed.
    QString startFolder;
};

void ListsTest::initTestCase()
{
    QVERIFY(dir.isValid());
    startFolder = QDir::currentPath();
    // Needed before any case: listPath() is relative and only resolves inside the temporary
    // folder.
    QVERIFY(QDir::setCurrent(dir.path()));
}

void ListsTest::cleanupTestCase()
{
    // Runs before the destructor of dir, so the folder is no longer current when it is deleted.
    QDir::setCurrent(startFolder);
}

void ListsTest::writeList(const QByteArray& content) const
{
    QFile file(listPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// The list is written in text mode (CRLF line ends on Windows): read back
// the same way, it is the same on every system.
QByteArray ListsTest::readList() const
{
    QFile file(listPath());
    // A list that is missing or cannot be opened reads as empty bytes, so a comparison fails on
    // content rather than here.
    return file.open(QIODevice::ReadOnly | QIODevice::Text) ? file.readAll() : QByteArray();
}

void ListsTest::patchList_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("valid");
    // patchList builds each row's string from the entry read and prints the numbers with
    // formatCrcText. For example, checksum '9a0b4c2d' in the body becomes 9A0B4C2D.
    QTest::addColumn<QStringList>("expected"); // "name size checksum original", hex upper

    // Order is kept as in the document, and two identical archive elements give two entries;
    // nothing is merged.
    QTest::newRow("entries in order, duplicates kept")
        << QByteArray("<patchlist><archive filename='system\\korvel.exe' checksum='9a0b4c2d' "
                      "original='5E6F7A8B' size='1048576'/><archive filename='a' checksum='1' "
                      "original='2' size='3'/><archive filename='a' checksum='1' original='2' "
                      "size='3'/></patchlist>")
        << true << QStringList{"system\\korvel.exe 1048576 9A0B4C2D 5E6F7A8B", "a 3 1 2", "a 3 1 2"};
    // Each number falls back to 0 on its own. 'xyz' is not hex. '100000000' read as hex is 2^32,
    // one past quint32. 2147483648 is one past qint32. A bare element has none of the attributes.
    QTest::newRow("missing and bad attributes read as 0")
        << QByteArray("<patchlist><archive filename='f' checksum='xyz' original='100000000' size='2147483648'/>"
                      "<archive filename='g'/></patchlist>")
        << true << QStringList{"f 0 0 0", "g 0 0 0"};
    // Only exact, lower-case "archive" elements directly under the document element are read;
    // "Archive" and the one under "dir" are not. size '-1' stays signed, and 'FFFFFFFF' fills all
    // 32 bits.
    QTest::newRow("only archive children of the root")
        << QByteArray("<?xml version='1.0'?><patchlist><Archive filename='a'/><dir><archive filename='b'/></dir>"
                      "<!-- c --><archive filename='c' size='-1' checksum='FFFFFFFF'/></patchlist>")
        << true << QStringList{"c -1 FFFFFFFF 0"};
    // An empty document element is a valid list with no entries, unlike an empty or broken body.
    QTest::newRow("no archive children") << QByteArray("<patchlist/>") << true << QStringList{};
    // What an updater that knows no deltas reads of a list that has them.
    QTest::newRow("delta children leave the archive as it was")
        << QByteArray("<patchlist><archive filename='a' checksum='1' original='2' size='3'><delta path='a.2.9.delta' "
                      "length='10' sha256='") + QByteArray(64, 'a') + "' target_sha256='" + QByteArray(64, 'b')
               + "' base_size='7' base_crc='9' base_sha256='" + QByteArray(64, 'c')
               + "'/><future kind='x'/></archive><archive filename='b' size='4'/></patchlist>"
        << true << QStringList{"a 3 1 2 delta a.2.9.delta", "b 4 0 0"};
    // nestedXml wraps the archive in that many levels. At MaxXmlElementDepth it still reads; one
    // level more makes the whole document invalid with no entries at all.
    QTest::newRow("nested to the depth limit")
        << nestedXml("patchlist", MaxXmlElementDepth, "<archive filename='a' size='1'/>")
        << true << QStringList{"a 1 0 0"};
    QTest::newRow("nested one level beyond the limit")
        << nestedXml("patchlist", MaxXmlElementDepth + 1, "<archive filename='a' size='1'/>")
        << false << QStringList{};
    // A far deeper document is refused the same way as one level too deep.
    QTest::newRow("50,000 nested elements")
        << nestedXml("patchlist", 50000, "<archive filename='a'/>") << false << QStringList{};
    // Publishers name the document element as they like.
    for (const char* root : {"patch", "list", "files"}) {
        // The document element's name is not checked here; each of these reads like patchlist.
        QTest::newRow(qPrintable(QStringLiteral("document element %1").arg(QLatin1String(root))))
            << QByteArray("<") + root + "><archive filename='a' size='1'/></" + root + ">" << true
            << QStringList{"a 1 0 0"};
    }
    // An HTML page as the body is not a list, so it is not taken as an empty one.
    QTest::newRow("html page")
        << QByteArray("<html><body><h1>502 Bad Gateway</h1></body></html>") << false << QStringList{};
    // A page in the XHTML namespace is refused even though it holds an archive element.
    QTest::newRow("xhtml page")
        << QByteArray("<?xml version='1.0'?><html xmlns='http://www.w3.org/1999/xhtml'><body><archive "
                      "filename='a'/></body></html>")
        << false << QStringList{};
    // The XHTML check sees through a prefix and capitals in the element name.
    QTest::newRow("xhtml page with a prefix, in capitals")
        << QByteArray("<x:HTML xmlns:x='http://www.w3.org/1999/xhtml'><archive filename='a'/></x:HTML>") << false
        << QStringList{};
    // Broken XML after complete entries gives no entries at all; none of the ones read before the
    // break are kept.
    QTest::newRow("broken after entries")
        << QByteArray("<patchlist><archive filename='a'/><archive") << false << QStringList{};
    QTest::newRow("not XML") << QByteArray("<html><body>404") << false << QStringList{};
    QTest::newRow("empty body") << QByteArray() << false << QStringList{};
}

void ListsTest::patchList()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, valid);
    QFETCH(QStringList, expected);
    // The base URL passed in is checked on every entry read.
    const PatchListDocument list = readPatchList(body, QStringLiteral("http://127.0.0.1/p/"));
    QCOMPARE(list.valid, valid);
    QStringList got;
    for (const PatchEntry& e : list.entries) {
        QCOMPARE(e.baseUrl, QStringLiteral("http://127.0.0.1/p/"));
        got << QStringLiteral("%1 %2 %3 %4").arg(e.filename).arg(e.size)
                   .arg(formatCrcText(e.checksum), formatCrcText(e.original));
        // Appends each delta path to the entry's row, so that a row shows which deltas were read.
        for (const DeltaRecord& delta : e.deltas)
            got.last() += QStringLiteral(" delta ") + delta.path;
    }
    QCOMPARE(got, expected);
}

void ListsTest::deltaRecords_data()
{
    QTest::addColumn<QByteArray>("children"); // of one archive element
    QTest::addColumn<QStringList>("paths");   // of the deltas read

    // Builds a delta element whose attributes all read well. With change set, say "length='0'",
    // name is "length" and at finds " length=". end is the closing quote of that attribute's
    // value, and the span from at through that quote is replaced by " length='0'". The leading
    // space keeps " sha256=" from matching inside target_sha256 or base_sha256.
    const auto delta = [](const QByteArray& path, const QByteArray& change = QByteArray()) {
        QByteArray attributes = " length='10' sha256='" + QByteArray(64, 'a') + "' target_sha256='"
                                + QByteArray(64, 'B') + "' base_size='7' base_crc='9' base_sha256='"
                                + QByteArray(64, 'c') + "'";
        if (!change.isEmpty()) {
            const QByteArray name = change.left(change.indexOf('='));
            const int at = attributes.indexOf(" " + name + "=");
            const int end = attributes.indexOf('\'', attributes.indexOf('\'', at) + 1);
            attributes.replace(at, end + 1 - at, " " + change);
        }
        return "<delta path='" + path + "'" + attributes + "/>";
    };
    QTest::newRow("a complete record") << delta("d/a.1.2.delta") << QStringList{"d/a.1.2.delta"};
    // Deltas keep the order they are listed in; nothing sorts them by base.
    QTest::newRow("newest base first, as listed")
        << delta("a.3.2.delta") + delta("a.3.1.delta") << QStringList{"a.3.2.delta", "a.3.1.delta"};
    // A value that is not a number or hash ('zz') drops that one delta; the archive is still read.
    for (const char* field : {"length", "sha256", "target_sha256", "base_size", "base_sha256"}) {
        QTest::newRow(qPrintable(QStringLiteral("a bad %1").arg(QLatin1String(field))))
            << delta("a.delta", QByteArray(field) + "='zz'") << QStringList{};
    }
    // A zero length is no record.
    QTest::newRow("empty delta") << delta("a.delta", "length='0'") << QStringList{};
    QTest::newRow("negative base size") << delta("a.delta", "base_size='-1'") << QStringList{};
    // A hash shorter than 64 characters is no record.
    QTest::newRow("short hash") << delta("a.delta", "sha256='abc'") << QStringList{};
    // Each of these paths gives no record: empty, rooted, with a parent part, with a query or
    // fragment mark, percent-escaped, drive-relative, with a backslash, or named for a device.
    for (const char* path : {"", "/etc/passwd", "../a.delta", "d/../../a", "a?x=1", "a#b", "a%2e%2e", "c:a",
                             "d\\a.delta", "NUL.delta"}) {
        QTest::newRow(qPrintable(QStringLiteral("path %1").arg(QLatin1String(path))))
            << delta(path) << QStringList{};
    }
    // Only delta elements directly inside archive are read.
    QTest::newRow("a deeper delta is no record") << "<x>" + delta("a.delta") + "</x>" << QStringList{};
    QByteArray many;
    QStringList first;
    // Makes two deltas beyond MaxDeltasPerFile. Only the first MaxDeltasPerFile are expected; the
    // extra ones are dropped, not an error.
    for (int i = 0; i < MaxDeltasPerFile + 2; ++i) {
        many += delta("a." + QByteArray::number(i) + ".delta");
        if (i < MaxDeltasPerFile)
            first << QStringLiteral("a.%1.delta").arg(i);
    }
    QTest::newRow("at most the bound") << many << first;
}

void ListsTest::deltaRecords()
{
    QFETCH(QByteArray, children);
    QFETCH(QStringList, paths);
    const PatchListDocument list =
        readPatchList("<patchlist><archive filename='a' size='3'>" + children + "</archive></patchlist>", QString());
    // The list stays valid when deltas are dropped; only the records are lost.
    QVERIFY(list.valid);
    QCOMPARE(list.entries.size(), 1);
    QStringList got;
    for (const DeltaRecord& delta : list.entries.first().deltas) {
        got << delta.path;
        QCOMPARE(delta.length, 10);
        // target_sha256 was written with 'B', so the hash is kept in lower case once read.
        QCOMPARE(delta.targetSha256, QByteArray(64, 'b'));
        QCOMPARE(delta.baseSize, 7);
        QCOMPARE(delta.baseCrc, 9u);
    }
    QCOMPARE(got, paths);
}

void ListsTest::numbers_data()
{
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QString>("text");
    // Zero is printed as "0", not as an empty string.
    QTest::newRow("zero") << 0u << "0";
    // Printing drops leading zeros: 0x00ABCDEF gives "ABCDEF".
    QTest::newRow("leading zeros dropped") << 0x00ABCDEFu << "ABCDEF";
    QTest::newRow("full width") << 0xFFFFFFFFu << "FFFFFFFF";
}

void ListsTest::numbers()
{
    QFETCH(quint32, value);
    QFETCH(QString, text);
    QCOMPARE(formatCrcText(value), text);
    // Each text parses back to its value, in either case.
    QCOMPARE(parseCrcText(text), value);
    QCOMPARE(parseCrcText(text.toLower()), value);
}

void ListsTest::masks_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");
    // The mask matches in any case, and its backslash matches a folder separator in the name.
    QTest::newRow("folder and extension, any case") << "system\\*.dll" << "System\\Engine.DLL" << true;
    QTest::newRow("extension in any folder") << "*.ini" << "data\\cfg\\game.ini" << true;
    QTest::newRow("star matches all") << "*" << "a\\b\\c" << true;
    QTest::newRow("upper-case mask") << "*.DLL" << "file.dll" << true;
    // The mask must cover the whole name, so "game.ini.bak" is no match.
    QTest::newRow("whole name only") << "*.ini" << "game.ini.bak" << false;
    // A dot in the mask matches only a dot.
    QTest::newRow("dot is literal") << "a.txt" << "abtxt" << false;
    QTest::newRow("backslash is literal") << "system\\a.txt" << "systemXa.txt" << false;
    // '?' makes the character before it optional. "a?b.txt" matches "b.txt" and "ab.txt" but not
    // "axb.txt".
    QTest::newRow("question mark: optional a, b missing") << "a?b.txt" << "b.txt" << true;
    QTest::newRow("question mark: one a") << "a?b.txt" << "ab.txt" << true;
    QTest::newRow("question mark is not a wildcard") << "a?b.txt" << "axb.txt" << false;
    QTest::newRow("other folder") << "system\\*.dll" << "data\\x.dll" << false;
}

void ListsTest::masks()
{
    QFETCH(QString, mask);
    QFETCH(QString, name);
    QFETCH(bool, matches);
    QCOMPARE(fileMaskMatches(mask, name), matches);
}

void ListsTest::safeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << "system\\korvel.exe" << true;
    // Dots inside a part are allowed; only a part that is exactly ".." or "." is refused.
    QTest::newRow("dots inside names") << "data\\..a\\b..c" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("parent") << "..\\evil.exe" << false;
    // A parent part is refused anywhere in the name, with either separator.
    QTest::newRow("parent in the middle") << "data\\..\\..\\evil.exe" << false;
    QTest::newRow("parent with slash") << "data/../../evil.exe" << false;
    QTest::newRow("rooted backslash") << "\\windows\\evil.exe" << false;
    QTest::newRow("absolute") << "/etc/evil" << false;
    // A drive letter is refused whether or not a separator follows it.
    QTest::newRow("drive letter") << "C:\\evil.exe" << false;
    QTest::newRow("drive relative") << "c:evil.exe" << false;
    // A colon anywhere in the name is refused, in a file or a folder part.
    QTest::newRow("alternate data stream") << "data\\a.bin:hidden" << false;
    QTest::newRow("colon in a folder") << "da:ta\\a.bin" << false;
    // Device names are refused in any case, in any part, and with one or more extensions. A space
    // or dot after them does not help.
    QTest::newRow("device name") << "NUL" << false;
    QTest::newRow("device name, lower case, in a folder") << "data\\con\\a.bin" << false;
    QTest::newRow("device name with an extension") << "data\\nul.txt" << false;
    QTest::newRow("device name with two extensions") << "con.tar.gz" << false;
    QTest::newRow("device name, space before the extension") << "aux .dat" << false;
    QTest::newRow("serial port folder") << "data\\COM1\\a.bin" << false;
    QTest::newRow("printer port file") << "lpt9.log" << false;
    QTest::newRow("port zero") << "Lpt0" << false;
    // A superscript digit after COM counts as a port.
    QTest::newRow("superscript port") << QString::fromUtf8("COM\u00B9.txt") << false;
    QTest::newRow("console buffer") << "conout$" << false;
    QTest::newRow("device name, trailing dot") << "CON." << false;
    QTest::newRow("device name, trailing space") << "nul " << false;
    // A part may not end in a dot or space.
    QTest::newRow("part ending in a dot") << "data.\\a.bin" << false;
    QTest::newRow("name ending in a space") << "data\\a.bin " << false;
    QTest::newRow("current folder part") << "data\\.\\a.bin" << false;
    // Control characters are refused, NUL and DEL among them.
    QTest::newRow("control character") << "data\\a\tb.bin" << false;
    QTest::newRow("nul character") << QString(QStringLiteral("a.bin") + QChar(0) + QStringLiteral("x")) << false;
    QTest::newRow("delete character") << "a\x7F.bin" << false;
    // A device name only counts as a whole part or before an extension. "console", "com10", ".nul"
    // and "xcon" are accepted.
    QTest::newRow("device name inside a longer name") << "data\\console.txt" << true;
    QTest::newRow("port number beyond nine") << "com10\\lpt10.log" << true;
    QTest::newRow("device name as an extension") << "a.nul" << true;
    QTest::newRow("device name after a prefix") << "xcon.txt" << true;
    QTest::newRow("hidden file, inner dots and spaces") << ".hidden\\my file.tar.gz" << true;
    // One name on disk holds 255 bytes; a file's archive adds ".lzma".
    QTest::newRow("folder of 255 bytes") << QString(255, 'f') + "\\a.bin" << true;
    // The folder part's limit is 255 bytes, so 256 is refused.
    QTest::newRow("folder of 256 bytes") << QString(256, 'f') + "\\a.bin" << false;
    // A file part of 250 bytes plus ".lzma" makes 255 and is accepted; 251 would make 256.
    QTest::newRow("file of 250 bytes") << "data\\" + QString(250, 'a') << true;
    QTest::newRow("file of 251 bytes") << "data\\" + QString(251, 'a') << false;
    // U+0434 takes two bytes in UTF-8, so 125 of them are 250 bytes and accepted. 126 of them are
    // 252 and refused (439).
    QTest::newRow("file of 250 bytes in two-byte letters") << QString(125, QChar(0x0434)) << true;
    QTest::newRow("file of 252 bytes in two-byte letters") << QString(126, QChar(0x0434)) << false;
    // U+4E2D takes three bytes, so 85 of them make 255 bytes, and the 'x' brings the folder part
    // to 256.
    QTest::newRow("folder of 256 bytes in three-byte letters") << QString(85, QChar(0x4E2D)) + "x\\a" << false;
}

void ListsTest::safeNames()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(isSafeFileName(name), safe);
}

void ListsTest::namesDifferingOnlyInCase_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("clash");
    QTest::newRow("different files") << QStringList{"data\\a.bin", "data\\b.bin", "a.bin"} << QStringList{};
    // The same name twice is not a clash.
    QTest::newRow("the same name twice") << QStringList{"data\\a.bin", "data\\a.bin"} << QStringList{};
    // Separators are taken as equal, so these two are one name and no clash.
    QTest::newRow("the same name, either separator") << QStringList{"data\\a.bin", "data/a.bin"} << QStringList{};
    // Each name that clashes is listed as given and in list order; the unrelated name is left out.
    QTest::newRow("a file in another case")
        << QStringList{"data\\Map.bin", "x.bin", "data\\map.BIN"} << QStringList{"data\\Map.bin", "data\\map.BIN"};
    // The folder part is compared as well as the file part.
    QTest::newRow("a folder in another case")
        << QStringList{"Data\\a.bin", "data\\a.bin"} << QStringList{"Data\\a.bin", "data\\a.bin"};
    // Case is folded beyond ASCII too.
    QTest::newRow("Cyrillic letters in another case")
        << QStringList{QString::fromUtf8("Карта.bin"), QString::fromUtf8("карта.bin")}
        << QStringList{QString::fromUtf8("Карта.bin"), QString::fromUtf8("карта.bin")};
}

// One list entry per name: the lists of both places are joined before this.
void ListsTest::namesDifferingOnlyInCase()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, clash);
    QList<PatchEntry> entries;
    for (const QString& name : names)
        entries.append({QString(), name, 1, 2, 3, {}, -1});
    // The global scope operator is needed: inside this slot, the bare name would find the slot
    // itself.
    QCOMPARE(::namesDifferingOnlyInCase(entries), clash);
}

void ListsTest::recordCreatesList()
{
    // Starts with no list, so that the record has to create the file.
    QFile::remove(listPath());
    {
        LocalFileList list(listPath());
        // The fields after the name are checksum, original and size, as the written attributes
        // show: checksum 0, original 0xABCD, size 17.
        list.recordEntry({QString(), QStringLiteral("data\\a.bin"), 0, 0x0000ABCDu, 17});
        // Written at once: nothing waits for the object's end.
        const QByteArray written = readList();
        // The new list has no XML declaration, and each archive element sits on its own line with
        // a one-space indent.
        QVERIFY2(!written.startsWith("<?xml"), written);
        QVERIFY2(written.startsWith("<list>\n <archive "), written);
        QVERIFY2(written.endsWith("/>\n</list>\n"), written);
        QVERIFY(written.contains("filename=\"data\\a.bin\""));
        // A zero checksum is written as "0", not left out.
        QVERIFY(written.contains("checksum=\"0\""));
        QVERIFY(written.contains("original=\"ABCD\""));
        QVERIFY(written.contains("size=\"17\""));
    }
    // A second object reads what the first one wrote.
    LocalFileList list(listPath());
    list.readFile();
    QCOMPARE(list.entry(QStringLiteral("data\\a.bin")).original, 0xABCDu);
    // Lookup is case-sensitive. A name not recorded gives an entry with an empty filename.
    QVERIFY(list.entry(QStringLiteral("data\\A.bin")).filename.isEmpty());
}

void ListsTest::recordUpdatesEveryMatchAndAddsNone()
{
    // Two elements named x, one with every attribute and one with only size, plus a comment and an
    // unrelated y.
    writeList("<list>\n <archive filename=\"x\" size=\"1\" checksum=\"1\" original=\"1\"/>\n"
              " <!-- kept -->\n <archive filename=\"x\" size=\"2\"/>\n"
              " <archive filename=\"y\" size=\"3\" checksum=\"3\" original=\"3\"/>\n</list>\n");
    LocalFileList list(listPath());
    list.recordEntry({QString(), QStringLiteral("x"), 0xAu, 0xBu, 9});

    QDomDocument document;
    QVERIFY(document.setContent(readList()));
    const QDomNodeList archives = document.documentElement().elementsByTagName("archive");
    // Still three elements: x existed, so nothing is added.
    QCOMPARE(archives.size(), 3);
    const QDomElement first = archives.at(0).toElement();
    const QDomElement second = archives.at(1).toElement();
    // Every element named x gets the new values, but only for attributes it already had.
    QCOMPARE(first.attribute("size"), QStringLiteral("9"));
    QCOMPARE(first.attribute("checksum"), QStringLiteral("A"));
    QCOMPARE(first.attribute("original"), QStringLiteral("B"));
    QCOMPARE(second.attribute("size"), QStringLiteral("9"));
    QVERIFY(!second.hasAttribute("checksum")); // not added to an element that lacked it
    // The y element is untouched.
    QCOMPARE(archives.at(2).toElement().attribute("size"), QStringLiteral("3"));
    // The comment survives the rewrite.
    QVERIFY(readList().contains("<!-- kept -->"));
}

void ListsTest::recordReplacesDamagedList()
{
    // A truncated list cannot be read, so recording starts a new document. The old element is
    // lost.
    writeList("<list><archive filename=\"old\"");
    LocalFileList list(listPath());
    list.recordEntry({QString(), QStringLiteral("new"), 1, 2, 3});
    QDomDocument document;
    QVERIFY(document.setContent(readList()));
    QCOMPARE(document.documentElement().tagName(), QStringLiteral("list"));
    QCOMPARE(document.documentElement().elementsByTagName("archive").size(), 1);
    // Replaced, not rewritten in place: no temporary file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"pathlist.xml"});
}

void ListsTest::readMapsSlashesAndKeepsRecordsOnBadFile()
{
    // The file spells the name with slashes. It is looked up with backslashes, and 'c' and 'd'
    // read as hex.
    writeList("<list><archive filename=\"data/file.bin\" size=\"5\" checksum=\"c\" original=\"d\"/></list>");
    LocalFileList list(listPath());
    list.readFile();
    QCOMPARE(list.entry(QStringLiteral("data\\file.bin")).size, 5);
    QCOMPARE(list.entry(QStringLiteral("data\\file.bin")).original, 0xDu);
    // Only the backslash form is a key; the slash form finds nothing.
    QVERIFY(list.entry(QStringLiteral("data/file.bin")).filename.isEmpty());

    // Reading a file that is not XML keeps the records already read.
    writeList("not xml");
    list.readFile();
    QCOMPARE(list.entry(QStringLiteral("data\\file.bin")).checksum, 0xCu);
    // A missing file keeps them as well.
    QFile::remove(listPath());
    list.readFile();
    QCOMPARE(list.entry(QStringLiteral("data\\file.bin")).checksum, 0xCu);
}

void ListsTest::damagedListKeepsRecords_data()
{
    QTest::addColumn<QByteArray>("content");
    const QByteArray archive("<archive filename=\"other\" size=\"1\"/>");
    QTest::newRow("truncated") << QByteArray("<list><archive filename=\"other\"");
    // Depth past the limit counts as damage, as truncation does.
    QTest::newRow("nested beyond the depth limit") << nestedXml("list", MaxXmlElementDepth + 1, archive);
    // A DTD in front does not change how deep the document may go.
    QTest::newRow("DTD, nested beyond the depth limit")
        << "<!DOCTYPE list>" + nestedXml("list", MaxXmlElementDepth + 1, archive);
    QTest::newRow("50,000 nested elements") << nestedXml("list", 50000, archive);
}

void ListsTest::damagedListKeepsRecords()
{
    QFETCH(QByteArray, content);
    // First reads a good list holding "kept".
    writeList("<list><archive filename=\"kept\" size=\"5\"/></list>");
    LocalFileList list(listPath());
    list.readFile();
    writeList(content);
    // The damaged reread neither drops the old record nor adds anything from the damaged file.
    list.readFile();
    QCOMPARE(list.entry(QStringLiteral("kept")).size, 5);
    QVERIFY(list.entry(QStringLiteral("other")).filename.isEmpty());
}

// A list that could not be replaced (a folder has taken its name) keeps its
// records pending: the next chance to write, here the list's end, writes
// them, and the failure is a warning.
void ListsTest::failedWriteIsTriedAgain()
{
    QFile::remove(listPath());
    {
        LocalFileList list(listPath());
        // A folder taking the list's name makes the write fail.
        QVERIFY(QDir().mkdir(listPath()));
        // The warning must be announced before the call that prints it. The test fails if it never
        // comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to write file: \"pathlist.xml\"")));
        list.recordEntry({QString(), QStringLiteral("kept"), 0, 7, 5});
        // The folder goes before the object does, so the write at its end can succeed.
        QVERIFY(QDir().rmdir(listPath()));
    }
    // A fresh object finds the record only if the write at the end took place.
    LocalFileList list(listPath());
    list.readFile();
    QCOMPARE(list.entry(QStringLiteral("kept")).size, 5);
}

void ListsTest::batchedRecordsReachTheFile()
{
    QFile::remove(listPath());
    {
        LocalFileList list(listPath());
        // Within a batch, records are held back instead of each one rewriting the file.
        list.beginBatch();
        for (int i = 0; i < 500; ++i)
            list.recordEntry({QString(), QStringLiteral("f%1").arg(i), 0, quint32(i), i});
        // endBatch writes all 500, as the document read at once shows while the list still lives.
        list.endBatch();
        QDomDocument document;
        QVERIFY(document.setContent(readList()));
        QCOMPARE(document.documentElement().elementsByTagName("archive").size(), 500);

        // A second batch is left open on purpose.
        list.beginBatch();
        list.recordEntry({QString(), QStringLiteral("late"), 0, 1, 1});
        // Pending records are written when the list goes away.
    }
    LocalFileList list(listPath());
    list.readFile();
    QCOMPARE(list.entry(QStringLiteral("late")).size, 1);
    QCOMPARE(list.entry(QStringLiteral("f499")).original, 499u);
}

void ListsTest::recordAfterRead_data()
{
    // Each list gets the record {x, checksum A, original B, size 9} after
    // readFile(); compact lists show whether the file was rewritten.
    QTest::addColumn<QByteArray>("content");
    // Whether the bytes on disk differ from content after recording x.
    QTest::addColumn<bool>("rewritten");
    // Already holds exactly the record, so the bytes stay.
    QTest::newRow("current") << QByteArray("<list><archive filename=\"x\" size=\"9\" checksum=\"A\" original=\"B\"/></list>") << false;
    // Nothing changes: absent attributes are not added to an existing element.
    QTest::newRow("lacks attributes") << QByteArray("<list><archive filename=\"x\" size=\"9\"/></list>") << false;
    // An empty checksum differs from "A" and is rewritten.
    QTest::newRow("empty attribute") << QByteArray("<list><archive filename=\"x\" size=\"9\" checksum=\"\" original=\"B\"/></list>") << true;
    // "a" is the same number as "A", but the text differs, so the file is rewritten.
    QTest::newRow("other spelling") << QByteArray("<list><archive filename=\"x\" size=\"9\" checksum=\"a\" original=\"B\"/></list>") << true;
    // One of two x elements has the wrong size, so the file changes.
    QTest::newRow("one duplicate differs") << QByteArray("<list><archive filename=\"x\" size=\"9\"/><archive filename=\"x\" size=\"8\"/></list>") << true;
    // No x at all, so an element is added.
    QTest::newRow("absent") << QByteArray("<list><archive filename=\"y\" size=\"9\"/></list>") << true;
    // An archive inside another element is not a record, so x is added at the top level.
    QTest::newRow("nested not counted") << QByteArray("<list><group><archive filename=\"x\" size=\"9\"/></group></list>") << true;
    QTest::newRow("with a DTD") << QByteArray("<!DOCTYPE list><list><archive filename=\"x\" size=\"9\"/></list>") << false;
    // The DTD default supplies checksum "A", so the element is already current.
    QTest::newRow("DTD attribute default") << QByteArray("<!DOCTYPE list [<!ATTLIST archive checksum CDATA \"A\">]><list><archive filename=\"x\" size=\"9\" original=\"B\"/></list>") << false;
    // The entity makes the name x, but its size 8 is out of date.
    QTest::newRow("DTD entity") << QByteArray("<!DOCTYPE list [<!ENTITY n \"x\">]><list><archive filename=\"&n;\" size=\"8\"/></list>") << true;
    // A list nested too deeply is damaged: replaced by a new one.
    const QByteArray archive("<archive filename=\"x\" size=\"9\"/>");
    QTest::newRow("nested to the depth limit") << nestedXml("list", MaxXmlElementDepth, archive) << false;
    QTest::newRow("nested beyond the depth limit") << nestedXml("list", MaxXmlElementDepth + 1, archive) << true;
    QTest::newRow("DTD, nested beyond the depth limit")
        << "<!DOCTYPE list>" + nestedXml("list", MaxXmlElementDepth + 1, archive) << true;
    QTest::newRow("50,000 nested elements") << nestedXml("list", 50000, archive) << true;
}

void ListsTest::recordAfterRead()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, rewritten);
    const PatchEntry entry{QString(), QStringLiteral("x"), 0xAu, 0xBu, 9};

    // The bytes of the list once the same record went through the document
    // alone.
    writeList(content);
    {
        // Records without reading first. The bytes it leaves are what the list must produce after
        // a read as well.
        LocalFileList reference(listPath());
        reference.recordEntry(entry);
    }
    const QByteArray expected = readList();
    // Whether recording changed the file is checked against the row.
    QCOMPARE(expected != content, rewritten);

    writeList(content);
    LocalFileList list(listPath());
    // Reading first must not change the bytes that recording writes (661).
    list.readFile();
    list.recordEntry(entry);
    QCOMPARE(readList(), expected);
    // The rewritten list reads back with the new size.
    list.readFile();
    QCOMPARE(list.entry(QStringLiteral("x")).size, 9);
}

void ListsTest::recordKeepsWhatTheListHolds_data()
{
    // Lists as the list writes them; recording another file must only add
    // its element at the end of the document element.
    QTest::addColumn<QByteArray>("content");
    // Unknown attributes keep their place and order.
    QTest::newRow("unknown attributes, in their order")
        << QByteArray("<list>\n <archive original=\"1\" extra=\"e\" filename=\"a\" size=\"2\"/>\n</list>\n");
    // Duplicates of another name are left as written.
    QTest::newRow("duplicate names")
        << QByteArray("<list>\n <archive filename=\"a\" size=\"1\"/>\n <archive filename=\"a\" size=\"2\" checksum=\"3\"/>\n</list>\n");
    // Other elements, comments, processing instructions, CDATA and escaped text all come back byte
    // for byte.
    QTest::newRow("other elements, comments, text")
        << QByteArray("<list version=\"2\">\n <group k=\"v\">\n  <archive filename=\"b\"/>\n </group>\n"
                      " <!-- note -->\n <?keep this?>\n <note><![CDATA[raw <text>]]></note>\n"
                      " <label>a &amp; b &lt; c</label>\n <archive filename=\"a\" size=\"1\">\n  <child/>\n </archive>\n</list>\n");
    // The declaration and anything after the document element are kept.
    QTest::newRow("declaration and what follows the list")
        << QByteArray("<?xml version='1.0' encoding='UTF-8'?>\n<list>\n <archive filename=\"a\"/>\n</list>\n<!-- after -->\n");
    QTest::newRow("document type")
        << QByteArray("<!DOCTYPE list SYSTEM \"list.dtd\">\n<list>\n <archive filename=\"a\"/>\n</list>\n");
    // Multi-byte UTF-8 names and escapes such as &#10; are written back as they were.
    QTest::newRow("names beyond ASCII, escaped attribute text")
        << QByteArray("<list>\n <archive filename=\"d\xC3\xA9j\xC3\xA0\\\xE2\x82\xAC.bin\" note=\"&lt;&amp;&quot;&#10;\"/>\n</list>\n");
    // An empty self-closing list grows an open and a close tag around the new element.
    QTest::newRow("empty list") << QByteArray("<list/>");
}

void ListsTest::recordKeepsWhatTheListHolds()
{
    QFETCH(QByteArray, content);
    QByteArray expected = content;
    const QByteArray added(" <archive filename=\"new\" size=\"3\" checksum=\"1\" original=\"2\"/>\n");
    // Builds the bytes expected: the new element goes right before the first "</list>". Each row
    // has only one, but "<list/>" has none and is rewritten whole.
    if (expected == "<list/>")
        expected = "<list>\n" + added + "</list>\n";
    else
        expected.insert(expected.indexOf("</list>"), added);

    // Expected bytes must be the same whether or not the list was read first.
    for (const bool readFirst : {false, true}) {
        writeList(content);
        LocalFileList list(listPath());
        if (readFirst)
            list.readFile();
        list.recordEntry({QString(), QStringLiteral("new"), 1, 2, 3});
        QCOMPARE(readList(), expected);
    }
}

// Forgetting a removed file takes its elements, every one of its name, with
// what they hold; the rest of the list stays as it was written.
void ListsTest::forgetDropsOnlyThoseRecords_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("forgotten");
    QTest::addColumn<QByteArray>("expected");
    const QStringList a{QStringLiteral("a")};
    // Removing the only element leaves the document element self-closing.
    QTest::newRow("the only record") << QByteArray("<list>\n <archive filename=\"a\"/>\n</list>\n") << a
                                     << QByteArray("<list/>\n");
    QTest::newRow("between others")
        << QByteArray("<list>\n <archive filename=\"b\" size=\"0\"/>\n <archive filename=\"a\"/>\n <archive filename=\"c\"/>\n</list>\n")
        << a << QByteArray("<list>\n <archive filename=\"b\" size=\"0\"/>\n <archive filename=\"c\"/>\n</list>\n");
    // Both elements named a go, with their children. The comment and b stay.
    QTest::newRow("duplicates, with what they hold")
        << QByteArray("<list>\n <archive filename=\"a\">\n  <child/>\n </archive>\n <!-- note -->\n"
                      " <archive filename=\"b\" size=\"0\"/>\n <archive filename=\"a\"/>\n</list>\n")
        << a << QByteArray("<list>\n <!-- note -->\n <archive filename=\"b\" size=\"0\"/>\n</list>\n");
    // "d\\a" removes the element written "d/a"; the one left keeps its slashes.
    QTest::newRow("written with slashes")
        << QByteArray("<list>\n <archive filename=\"d/a\"/>\n <archive filename=\"d/b\"/>\n</list>\n")
        << QStringList{QStringLiteral("d\\a")} << QByteArray("<list>\n <archive filename=\"d/b\"/>\n</list>\n");
    // Only direct archive children are removed; the nested one and the file element keep the name.
    QTest::newRow("other elements of that name stay")
        << QByteArray("<list>\n <group>\n  <archive filename=\"a\"/>\n </group>\n <file filename=\"a\"/>\n"
                      " <archive filename=\"a\"/>\n</list>\n")
        << a << QByteArray("<list>\n <group>\n  <archive filename=\"a\"/>\n </group>\n <file filename=\"a\"/>\n</list>\n");
    // Forgetting a name that is not recorded leaves the bytes unchanged.
    QTest::newRow("a name not recorded") << QByteArray("<list>\n <archive filename=\"b\" size=\"0\"/>\n</list>\n") << a
                                         << QByteArray("<list>\n <archive filename=\"b\" size=\"0\"/>\n</list>\n");
}

void ListsTest::forgetDropsOnlyThoseRecords()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, forgotten);
    QFETCH(QByteArray, expected);
    writeList(content);
    {
        LocalFileList list(listPath());
        list.readFile();
        // Forgetting writes the file at once: the bytes are checked before the object ends (748).
        list.forgetEntries(forgotten);
        // The records are also dropped from what entry() finds.
        for (const QString& name : qAsConst(forgotten))
            QVERIFY(list.entry(name).filename.isEmpty());
        QCOMPARE(readList(), expected);
        // Still in step with the document: a later record updates its own element.
        list.recordEntry({QString(), QStringLiteral("b"), 1, 2, 3});
    }
    // A fresh read confirms both the removal and the later update of b.
    LocalFileList reread(listPath());
    reread.readFile();
    for (const QString& name : qAsConst(forgotten))
        QVERIFY(reread.entry(name).filename.isEmpty());
    QCOMPARE(reread.entry(QStringLiteral("b")).size, 3);
}

void ListsTest::largeListReadsBack()
{
    QFile::remove(listPath());
    // Names spread over 100 folders. The checksum is a 32-bit product that wraps, and the original
    // is i with every bit flipped. For example, i = 1 gives "data\\d1\\file1.bin", original
    // 0xFFFFFFFE and size 1.
    const auto record = [](int i) {
        return PatchEntry{QString(), QStringLiteral("data\\d%1\\file%2.bin").arg(i % 100).arg(i),
                          quint32(i) * 2654435761u, ~quint32(i), i};
    };
    constexpr int count = 20000;
    {
        LocalFileList list(listPath());
        // One batch, so the 20,000 records are written once.
        list.beginBatch();
        for (int i = 0; i < count; ++i)
            list.recordEntry(record(i));
        list.endBatch();
    }
    LocalFileList list(listPath());
    list.readFile();
    // Every record read back must match in name, size, checksum and original.
    for (int i = 0; i < count; ++i) {
        const PatchEntry expected = record(i);
        const PatchEntry got = list.entry(expected.filename);
        QCOMPARE(got.filename, expected.filename);
        QCOMPARE(got.size, expected.size);
        QCOMPARE(got.checksum, expected.checksum);
        QCOMPARE(got.original, expected.original);
    }
    // Recording them again changes nothing, so the file is not rewritten.
    const QDateTime written = QFileInfo(listPath()).lastModified().addSecs(-60);
    QFile file(listPath());
    // setFileTime needs an open file, so the file is opened first.
    QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(written, QFileDevice::FileModificationTime));
    file.close();
    list.beginBatch();
    for (int i = 0; i < count; ++i)
        list.recordEntry(record(i));
    list.endBatch();
    // An unchanged time shows that recording identical values did not write the file.
    QCOMPARE(QFileInfo(listPath()).lastModified(), written);
}

// Builds main without an application object.
QTEST_APPLESS_MAIN(ListsTest)
#include "lists_test.moc"
