// The terms a signed publication states about itself: the expiry text, the
// hash and length of each list, and the list that may stand in a place.
#include "options/publication.h"
#include "trust/updatesignature.h"

#include <QtTest>

// Each test slot with a matching _data slot runs once per row that slot adds, and QFETCH reads the
// columns of the current row by name.
class PublicationTest : public QObject
{
    Q_OBJECT

private slots:
    void expiry_data();
    void expiry();
    void expiryRoundTrip();
    void listAttributes_data();
    void listAttributes();
    void listInItsPlace_data();
    void listInItsPlace();
};

void PublicationTest::expiry_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("seconds"); // -1: refused

    QTest::newRow("the written form") << "2026-12-23T07:00:00Z" << qint64(1798009200);
    QTest::newRow("the first second") << "1970-01-01T00:00:00Z" << qint64(0);
    QTest::newRow("a leap day") << "2028-02-29T23:59:59Z" << qint64(1835481599);
    // 2027 is not a leap year, so the expected result is a refusal and not a roll-over into March.
    QTest::newRow("no such day") << "2027-02-29T00:00:00Z" << qint64(-1);
    QTest::newRow("no such hour") << "2026-12-23T24:00:00Z" << qint64(-1);
    QTest::newRow("a month 13") << "2026-13-01T00:00:00Z" << qint64(-1);
    QTest::newRow("without its zone") << "2026-12-23T07:00:00" << qint64(-1);
    QTest::newRow("another zone") << "2026-12-23T07:00:00+02:00" << qint64(-1);
    QTest::newRow("a fraction") << "2026-12-23T07:00:00.5Z" << qint64(-1);
    QTest::newRow("a sign in a field") << "2026-+2-23T07:00:00Z" << qint64(-1);
    QTest::newRow("a space in a field") << "2026-12-23T 7:00:00Z" << qint64(-1);
    QTest::newRow("lower-case separators") << "2026-12-23t07:00:00z" << qint64(-1);
    QTest::newRow("before 1970") << "1969-12-31T23:59:59Z" << qint64(-1);
    // A bare count of seconds is refused; only the written form with its date, time and Z is read.
    QTest::newRow("seconds since 1970") << "1797922800" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
    // Digits outside ASCII are refused even where they would read as numbers.
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("٢٠٢٦-12-23T07:00:00Z") << qint64(-1);
}

// One form only, so that no reading of a zone or a fraction moves the expiry.
void PublicationTest::expiry()
{
    QFETCH(QString, text);
    QFETCH(qint64, seconds);
    // value_or(-1) turns a refusal into -1. That value cannot be a real result, because every time
    // before 1970 is refused as well.
    const std::optional<qint64> parsed = parseExpiry(text);
    QCOMPARE(parsed.value_or(-1), seconds);
}

void PublicationTest::expiryRoundTrip()
{
    // Each value must come back unchanged after formatExpiry writes it and parseExpiry reads it
    // again. Zero and the written-form row's value are among them.
    for (const qint64 seconds : {qint64(0), qint64(1798009200), qint64(4102444799)})
        QCOMPARE(parseExpiry(formatExpiry(seconds)).value_or(-1), seconds);
}

void PublicationTest::listAttributes_data()
{
    QTest::addColumn<QString>("sha256");
    QTest::addColumn<bool>("isHash");
    QTest::addColumn<QString>("length");
    QTest::addColumn<qint64>("bytes");

    // The hex text of the SHA-256 of the bytes "list" is a well-formed hash. Its left(63) and its
    // copy with one digit added give the too-short and too-long rows.
    const QString hash = QString::fromLatin1(UpdateSignature::sha256Hex("list"));
    QTest::newRow("as published") << hash << true << "1024" << qint64(1024);
    // Only lower-case hex is taken as a hash, while the length "0" reads as 0, so an empty list
    // still has a valid length.
    QTest::newRow("upper-case hash, empty list") << hash.toUpper() << false << "0" << qint64(0);
    // In the bytes column -1 means the length text is refused: a sign, a leading space and a 0x
    // prefix all count as refusals.
    QTest::newRow("one digit short, a sign") << hash.left(63) << false << "+5" << qint64(-1);
    QTest::newRow("one digit more, negative") << hash + QLatin1Char('0') << false << "-5" << qint64(-1);
    QTest::newRow("not hex, a space") << QString(63, QLatin1Char('0')) + QLatin1Char('g') << false << " 5" << qint64(-1);
    QTest::newRow("empty, hexadecimal length") << QString() << false << "0x10" << qint64(-1);
    // Nineteen nines are refused while eighteen are read (the next row), so the longest length
    // accepted here has eighteen digits.
    QTest::newRow("a length past any file") << hash << true << "9999999999999999999" << qint64(-1);
    QTest::newRow("the longest length read") << hash << true << "999999999999999999" << qint64(999999999999999999);
}

void PublicationTest::listAttributes()
{
    QFETCH(QString, sha256);
    QFETCH(bool, isHash);
    QFETCH(QString, length);
    QFETCH(qint64, bytes);
    QCOMPARE(isSha256Text(sha256), isHash);
    QCOMPARE(parseListLength(length), bytes);
}

void PublicationTest::listInItsPlace_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QByteArray>("served");
    QTest::addColumn<bool>("fits");

    // One list is named by its hash and length in listInItsPlace. Each row serves it, or bytes
    // close to it, under some lang and role.
    const QByteArray common = "<patchlist sequence=\"5\"><archive filename=\"a\"/></patchlist>";
    QTest::newRow("the common list in its place") << "" << "common" << common << true;
    QTest::newRow("a language list in its place") << "ru" << "language" << common << true;
    // The role must agree with the lang: an empty lang goes only with "common" and a non-empty one
    // only with "language".
    QTest::newRow("the common place announced as a language") << "" << "language" << common << false;
    QTest::newRow("a language announced as common") << "ru" << "common" << common << false;
    QTest::newRow("no role") << "" << "" << common << false;
    // Changing "a" to "b" keeps the length, so only the hash can tell this list from the named
    // one.
    QTest::newRow("another list of the same length")
        << "" << "common" << QByteArray(common).replace("\"a\"", "\"b\"") << false;
    QTest::newRow("one byte more") << "" << "common" << common + '\n' << false;
    QTest::newRow("one byte less") << "" << "common" << common.chopped(1) << false;
    QTest::newRow("empty") << "" << "common" << QByteArray() << false;
}

// The options name each place's one list: the common list, another
// language's, an older or a newer one in its place is refused.
void PublicationTest::listInItsPlace()
{
    QFETCH(QString, lang);
    QFETCH(QString, role);
    QFETCH(QByteArray, served);
    QFETCH(bool, fits);
    const QByteArray named = "<patchlist sequence=\"5\"><archive filename=\"a\"/></patchlist>";
    PatchListInfo list;
    list.lang = lang;
    list.role = role;
    list.sha256 = QString::fromLatin1(UpdateSignature::sha256Hex(named));
    list.length = named.size();
    // An empty result from listSnapshotMismatch means the served bytes fit the place; anything
    // else is a refusal.
    QCOMPARE(listSnapshotMismatch(list, served).isEmpty(), fits);
}

QTEST_GUILESS_MAIN(PublicationTest)
#include "publication_test.moc"
