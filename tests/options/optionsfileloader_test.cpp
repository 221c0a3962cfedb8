/*
 * Tests the options download, the document parser and the signature checks against a loopback HTTP
 * server, which the loader reaches through the KORVEL_OPTIONS_URL variable set in initTestCase.
 * documents() loads one body per row and compares every field of the record with an Expected,
 * while verdicts() calls applyOptionsDocument directly. fetchFailures() checks that a bad fetch
 * gives exactly one networkError, with and without keys. signedOptions() builds a signed document
 * per tampering row and checks both the answer and what updater.ini holds afterwards. answers()
 * collects every signal one load() emits, and tests that change the URL, faults or working
 * directory put them back before their comparisons.
 */
#include "options/boundedxmlreader.h"
#include "options/optionsfileloader.h"
#include "state/statestore.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/nestedxml.h"
#include "trust/updatesignature.h"

#include "options/publication.h"
#include "options/signedmetadata.h"

#include <QDateTime>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <limits>

namespace {

// A publication a minute old.
const quint64 Published = quint64(QDateTime::currentSecsSinceEpoch()) - 60;

// What one document should leave in the record; unset optionals keep the initial value.
struct Expected
{
    QString title;
    // The record's initial game program, which every row that gives no program must keep.
    QString gameProgram = QStringLiteral("system\\Brinmoor.exe");
    // Defaults to true; the "run holding only close_updater" row expects a close_updater element
    // to leave it so.
    bool closeUpdater = true;
    bool allowMultipleRun = false;
    QStringList hardMasks;
    QStringList softMasks;
    QMap<QString, PatchListInfo> patchLists;
    QString updaterUrl;
    QString updaterLocalName;
    // Stays 0 when the updater has no version or one out of float range, such as 1e99.
    float updaterVersion = 0.0f;
    // Stays 0 when full_check has no days attribute or one that is not a number.
    qint32 fullCheckDays = 0;
    // The mirror list as "base order:weight:url ...", empty for none.
    QString mirrors;
};

QString mirrorSummary(const MirrorList& list)
{
    QStringList parts{list.base};
    for (const Mirror& mirror : list.mirrors)
        parts << QStringLiteral("%1:%2:%3").arg(mirror.order).arg(mirror.weight).arg(mirror.baseUrl);
    return list.base.isEmpty() ? QString() : parts.join(QLatin1Char(' '));
}

// Builds a PatchListInfo field by field, for the expected side of documents().
PatchListInfo list(qint32 id, float version, const QString& lang, const QString& url)
{
    PatchListInfo info;
    info.id = id;
    info.version = version;
    info.lang = lang;
    info.url = url;
    return info;
}

// Adds an XML declaration and an <options> document element around the given children.
QByteArray wrap(const QByteArray& children)
{
    return "<?xml version=\"1.0\"?>\n<options>\n" + children + "\n</options>\n";
}

} // namespace

// Lets Expected be a test data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(Expected)

class OptionsFileLoaderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void documents_data();
    void documents();
    void verdicts_data();
    void verdicts();
    void debugLines();
    void fetchFailures_data();
    void fetchFailures();
    void retryStartsFromAFreshRecord();
    void signedOptions_data();
    void signedOptions();

private:
    // One server serves all tests; each test sets the response for the options path (and its .sig)
    // before loading.
    LoopbackHttpServer server;
    // Fails the test unless the load gave exactly one answer, "loaded".
    void load(OptionsFileLoader& loader);
    // Which answers one load() gave: "loaded", "networkError", "refused" or "outOfDate".
    QStringList answers(OptionsFileLoader& loader);
};

void OptionsFileLoaderTest::initTestCase()
{
    QVERIFY(server.start());
    // Every loader in these tests reads its address from this variable; fetchFailures points it
    // elsewhere for one row and sets it back.
    qputenv("KORVEL_OPTIONS_URL", server.url("/updater/options.v2.xml").toUtf8());
}

void OptionsFileLoaderTest::load(OptionsFileLoader& loader)
{
    QCOMPARE(answers(loader), QStringList{"loaded"});
    QVERIFY(loader.isLoaded());
}

QStringList OptionsFileLoaderTest::answers(OptionsFileLoader& loader)
{
    QStringList given;
    // The connections use this local object as their receiver, so they are cut when answers()
    // returns. Without it, a later load would call lambdas that hold a reference to a list that no
    // longer exists.
    QObject context;
    connect(&loader, &OptionsFileLoader::networkError, &context, [&] { given << "networkError"; });
    connect(&loader, &OptionsFileLoader::loaded, &context, [&] { given << "loaded"; });
    connect(&loader, &OptionsFileLoader::refused, &context, [&] { given << "refused"; });
    connect(&loader, &OptionsFileLoader::outOfDate, &context, [&] { given << "outOfDate"; });
    loader.load();
    // Gives up after ten seconds and returns the empty list, which then fails the caller's
    // comparison.
    if (!QTest::qWaitFor([&] { return !given.isEmpty(); }, 10000))
        return given;
    QTest::qWait(50); // a second answer would come right after the first
    return given;
}

void OptionsFileLoaderTest::documents_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Expected>("expected");

    {
        // uid and options are given but not compared here. A patchlist without lang lands under
        // the key "" and one with lang="ru" under "ru".
        Expected e;
        e.title = "Korvel";
        e.patchLists.insert("", list(1, 2.5f, "", "http://h/client/patchlist.xml"));
        e.patchLists.insert("ru", list(2, 1.25f, "ru", "http://h/ru/patchlist.xml"));
        e.updaterUrl = "http://h/updater/updater.pack";
        e.updaterLocalName = "korvel-updater.exe";
        e.updaterVersion = 2.15f;
        e.fullCheckDays = 7;
        e.gameProgram = "system\\korvel.exe";
        e.allowMultipleRun = true;
        e.hardMasks = QStringList{"*.exe", "system\\*.dll"};
        e.softMasks = QStringList{"*.ini"};
        QTest::newRow("complete file") << wrap(
            "<title>Korvel</title><uid>k1</uid><options>http://h/o.xml</options>"
            "<patchlist id=\"1\" version=\"2.5\">http://h/client/patchlist.xml</patchlist>"
            "<patchlist id=\"2\" version=\"1.25\" lang=\"ru\">http://h/ru/patchlist.xml</patchlist>"
            "<updater version=\"2.15\" localName=\"korvel-updater.exe\">http://h/updater/updater.pack</updater>"
            "<full_check days=\"7\"/>"
            "<run><program>system\\korvel.exe</program><close_updater/><allow_multiple_run/></run>"
            "<hard_check><mask>*.exe</mask><mask>system\\*.dll</mask></hard_check>"
            "<soft_check><mask>*.ini</mask></soft_check>") << e;
    }
    {
        Expected e;
        // The second element has lang="" and so the same key as the first, which has no lang. The
        // first is kept with id 0 and version 0 because it gives neither.
        e.patchLists.insert("", list(0, 0.0f, "", "http://first"));
        QTest::newRow("first patchlist of a lang wins; empty and absent lang are one key")
            << wrap("<patchlist>http://first</patchlist><patchlist lang=\"\" id=\"5\" version=\"9\">http://second</patchlist>")
            << e;
    }
    {
        Expected e;
        // Only titles that are direct children of the document element with this exact case count,
        // and the last of them wins.
        e.title = "second";
        QTest::newRow("repeated title: last wins; other case and deeper nesting ignored")
            << wrap("<title>first</title><Title>upper</Title><group><title>nested</title></group><title>second</title>")
            << e;
    }
    {
        Expected e;
        e.hardMasks = QStringList{"", "", "", "*.dll"};
        QTest::newRow("empty element, comment and character data add empty masks")
            << wrap("<hard_check><mask/></hard_check><hard_check><!-- note --></hard_check>"
                    "<hard_check>*.exe</hard_check><hard_check><m>*.dll</m></hard_check>")
            << e;
    }
    {
        Expected e;
        // Both the closeUpdater flag and the game program keep their initial values.
        QTest::newRow("run holding only close_updater changes nothing")
            << wrap("<run><close_updater>no</close_updater><unknown/></run>") << e;
    }
    {
        Expected e;
        e.updaterUrl = "http://u";
        QTest::newRow("updater without version or localName; full_check without days")
            << wrap("<updater>http://u</updater><full_check/>") << e;
    }
    {
        Expected e;
        e.updaterUrl = "http://u";
        QTest::newRow("numbers that do not convert, float out of range")
            << wrap("<updater version=\"1e99\">http://u</updater><full_check days=\"often\"/>") << e;
    }
    {
        // What an updater without mirrors reads of a file with them: the
        // same record, its lists on the primary.
        Expected e;
        e.title = "Korvel";
        // The list URL is kept as written; the mirrors do not rewrite it.
        e.patchLists.insert("", list(1, 2.5f, "", "http://h/client/"));
        e.updaterUrl = "http://h/updater/updater.pack";
        // A mirror with no attributes reads as order 1, weight 1. One with only order="2" gets
        // weight 1, and the explicit order 0, weight 3 is kept.
        e.mirrors = "http://h/ 0:3:http://h/ 1:1:http://m1/k/ 2:1:https://m2/";
        QTest::newRow("mirror list beside the lists")
            << wrap("<title>Korvel</title>"
                    "<mirrors base=\"http://h/\"><mirror order=\"0\" weight=\"3\">http://h/</mirror>"
                    "<mirror>http://m1/k/</mirror><mirror order=\"2\">https://m2/</mirror></mirrors>"
                    "<patchlist id=\"1\" version=\"2.5\">http://h/client/</patchlist>"
                    "<updater>http://h/updater/updater.pack</updater>")
            << e;
    }
    {
        Expected e;
        e.mirrors = "http://h/ 1:1:http://ok/";
        QTest::newRow("bad mirrors are left out, the second list ignored")
            << wrap("<mirrors base=\"http://h/\">"
                    "<mirror>file:///etc/</mirror><mirror>http://no-slash</mirror>"
                    "<mirror>http://user:pw@m/</mirror><mirror>http://m/?q=1/</mirror>"
                    "<mirror order=\"-1\">http://m1/</mirror><mirror order=\"1001\">http://m2/</mirror>"
                    "<mirror weight=\"0\">http://m3/</mirror><mirror weight=\"x\">http://m4/</mirror>"
                    "<mirror>http://ok/</mirror><mirror order=\"3\">http://ok/</mirror>"
                    "<mirror><!-- c --></mirror></mirrors>"
                    "<mirrors base=\"http://other/\"><mirror>http://m5/</mirror></mirrors>")
            << e;
    }
    {
        Expected e;
        QString many;
        e.mirrors = "http://h/";
        // Writes one mirror more than MaxMirrors, but expects only the first MaxMirrors, each at
        // order 1, weight 1.
        for (int i = 0; i < MaxMirrors + 1; ++i) {
            many += QStringLiteral("<mirror>http://m%1/</mirror>").arg(i);
            if (i < MaxMirrors)
                e.mirrors += QStringLiteral(" 1:1:http://m%1/").arg(i);
        }
        QTest::newRow("at most sixteen mirrors")
            << wrap("<mirrors base=\"http://h/\">" + many.toUtf8() + "</mirrors>") << e;
    }
    {
        Expected e;
        // The first list's base has no trailing slash, and the second has no base at all; neither
        // gives a mirror list.
        QTest::newRow("a base that is no folder address drops the list")
            << wrap("<mirrors base=\"http://h/site\"><mirror>http://m/</mirror></mirrors>"
                    "<mirrors><mirror>http://m/</mirror></mirrors>")
            << e;
    }
    {
        Expected e;
        // The text is read only up to the comment, so the title is empty rather than "Korvel".
        e.title = "";
        QTest::newRow("element beginning with a comment has empty text")
            << wrap("<title><!-- c -->Korvel</title>") << e;
    }
}

void OptionsFileLoaderTest::documents()
{
    QFETCH(QByteArray, body);
    QFETCH(Expected, expected);
    server.setResponse("/updater/options.v2.xml", CannedResponse{200, body, {}});

    StateStore state;
    // With no keys the loader reads the body without asking for a signature.
    OptionsFileLoader loader(state, QStringList());
    load(loader);
    const RemoteOptions& o = loader.options;
    QCOMPARE(o.title, expected.title);
    QCOMPARE(o.gameProgram, expected.gameProgram);
    QCOMPARE(o.closeUpdater, expected.closeUpdater);
    QCOMPARE(o.allowMultipleRun, expected.allowMultipleRun);
    QCOMPARE(o.hardCheckMasks, expected.hardMasks);
    QCOMPARE(o.softCheckMasks, expected.softMasks);
    QCOMPARE(o.updaterUrl, expected.updaterUrl);
    QCOMPARE(o.updaterLocalName, expected.updaterLocalName);
    QCOMPARE(o.updaterVersion, expected.updaterVersion);
    QCOMPARE(o.fullCheckDays, expected.fullCheckDays);
    // The keys are compared first, so an extra or missing language fails here before the entries
    // are checked.
    QCOMPARE(o.patchLists.keys(), expected.patchLists.keys());
    for (const QString& key : expected.patchLists.keys()) {
        const PatchListInfo& got = o.patchLists[key];
        const PatchListInfo& want = expected.patchLists[key];
        QCOMPARE(got.id, want.id);
        QCOMPARE(got.version, want.version);
        QCOMPARE(got.lang, want.lang);
        QCOMPARE(got.url, want.url);
    }
    QCOMPARE(mirrorSummary(o.mirrorList), expected.mirrors);
    // A key the file does not give reads as an empty entry.
    QCOMPARE(o.patchLists.value("xx").version, 0.0f);
}

void OptionsFileLoaderTest::verdicts_data()
{
    QTest::addColumn<QByteArray>("body");
    // Nesting one level past MaxXmlElementDepth is refused, and so are 50,000 levels. The document
    // element's name is not required to be options: <config> is applied while HTML pages are
    // refused.
    QTest::addColumn<bool>("applied"); // else the record keeps the title "kept"

    QTest::newRow("options file") << wrap("<title>new</title>") << true;
    QTest::newRow("nested to the depth limit")
        << nestedXml("options", MaxXmlElementDepth, "<title>new</title>") << true;
    QTest::newRow("nested one level beyond the limit")
        << nestedXml("options", MaxXmlElementDepth + 1, "<title>new</title>") << false;
    QTest::newRow("50,000 nested elements") << nestedXml("options", 50000, "<title>new</title>") << false;
    QTest::newRow("broken after a title") << QByteArray("<options><title>new</title><run>") << false;
    QTest::newRow("html page") << QByteArray("<html><body><h1>502 Bad Gateway</h1><br></body></html>") << false;
    QTest::newRow("xhtml page with a prefix")
        << QByteArray("<h:html xmlns:h='http://www.w3.org/1999/xhtml'><h:body/></h:html>") << false;
    QTest::newRow("other document element") << QByteArray("<config><title>new</title></config>") << true;
    QTest::newRow("empty body") << QByteArray() << false;
}

// The parser alone: whether the body counts as an options document.
void OptionsFileLoaderTest::verdicts()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, applied);
    RemoteOptions options;
    // A title set beforehand shows that a refused body changes nothing, even "broken after a
    // title", whose title comes before the break.
    options.title = QStringLiteral("kept");
    QCOMPARE(applyOptionsDocument(body, options), applied);
    QCOMPARE(options.title, applied ? QStringLiteral("new") : QStringLiteral("kept"));
}

// ignoreMessage both hides each listed debug line and fails the test if the load never prints it.
// Here the mask comes from a child named <m>.
void OptionsFileLoaderTest::debugLines()
{
    const QByteArray body = wrap("<title>Korvel</title><patchlist version=\"1\" lang=\"en\">http://p</patchlist>"
                                 "<updater version=\"2.15\">http://u</updater><full_check days=\"3\"/>"
                                 "<run><program>game.exe</program><allow_multiple_run/></run>"
                                 "<soft_check><m>*.ini</m></soft_check>");
    server.setResponse("/updater/options.v2.xml", CannedResponse{200, body, {}});
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^OptionsFile Data size:  \\d+$"));
    QTest::ignoreMessage(QtDebugMsg, "Application title:  \"Korvel\"");
    QTest::ignoreMessage(QtDebugMsg, "Patch list URL:  \"http://p\" for lang [ \"en\" ]");
    QTest::ignoreMessage(QtDebugMsg, "Updater executable URL:  \"http://u\"");
    QTest::ignoreMessage(QtDebugMsg, "Updater version: \"2.15\"");
    QTest::ignoreMessage(QtDebugMsg, "Full check frequency:  \"3\"");
    QTest::ignoreMessage(QtDebugMsg, "Game launcher executable:  \"game.exe\"");
    QTest::ignoreMessage(QtDebugMsg, "Flag scan: multiple game instances will be permitted.");
    QTest::ignoreMessage(QtDebugMsg, "Adding file mask [ \"*.ini\" ] to skip list.");
    StateStore state;
    OptionsFileLoader loader(state, QStringList());
    load(loader);
}

void OptionsFileLoaderTest::fetchFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("endless");
    // Every row is added twice, once without keys and once with them.
    QTest::addColumn<bool>("keyed"); // a build with keys, which would go on to the signature

    const QByteArray options = wrap("<title>never shown</title>");
    for (const bool keyed : {false, true}) {
        // newRow returns a reference, so the lambda hands back its address and the caller streams
        // the values through *row(...).
        const auto row = [keyed](const char* name) {
            return &QTest::newRow(qPrintable(QString::fromLatin1(name) + (keyed ? ", keyed" : "")));
        };
        *row("nothing listens") << 0 << QByteArray() << false << keyed;
        *row("server error") << 503 << options << false << keyed;
        *row("redirect") << 302 << options << false << keyed;
        *row("html error page") << 200 << QByteArray("<html><body><h1>502 Bad Gateway</h1><br></body></html>")
                                << false << keyed;
        *row("xhtml portal page")
            << 200
            << QByteArray("<?xml version='1.0'?><html xmlns='http://www.w3.org/1999/xhtml'><head><title>Sign in"
                          "</title></head><body><form/></body></html>")
            << false << keyed;
        *row("empty body") << 200 << QByteArray() << false << keyed;
        *row("not xml") << 200 << QByteArray("\x00\xff{ \"title\": \"x\" }", 16) << false << keyed;
        *row("cut short") << 200 << QByteArray("<options><title>x</title><patchlist ") << false << keyed;
        *row("past the size limit")
            << 200
            << wrap("<title>huge</title><padding>" + QByteArray(int(OptionsFileLoader::MaxBodySize), 'x')
                    + "</padding>")
            << false << keyed;
        *row("endless body") << 200 << QByteArray("<options><title>x</title>") << true << keyed;
    }
}

// Anything but a whole options document is one network failure, never a
// "loaded" with an empty record that the window would act on.
void OptionsFileLoaderTest::fetchFailures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, endless);
    QFETCH(bool, keyed);
    if (status == 0) {
        // A port that was just free: nothing listens there any more.
        QTcpServer probe;
        // probe is destroyed at the end of this block, so its port is closed again before the load
        // tries it.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        qputenv("KORVEL_OPTIONS_URL",
                QStringLiteral("http://127.0.0.1:%1/updater/options.v2.xml").arg(probe.serverPort()).toUtf8());
    } else {
        server.setResponse("/updater/options.v2.xml", CannedResponse{status, body, {}});
    }
    if (endless) {
        ServerFault fault;
        fault.endless = true;
        server.setFault("/updater/options.v2.xml", fault);
    }

    StateStore state;
    // Generated once and shared by all keyed rows.
    static const UpdateSignature::KeyPair key = UpdateSignature::generateKeyPair();
    OptionsFileLoader loader(state, keyed ? QStringList{key.publicKey} : QStringList());
    const QStringList given = answers(loader);
    // The URL and faults are restored before comparing, so a failed comparison, which returns
    // early, still leaves the shared server as later tests expect.
    qputenv("KORVEL_OPTIONS_URL", server.url("/updater/options.v2.xml").toUtf8());
    server.clearFaults();
    QCOMPARE(given, QStringList{"networkError"});
    QVERIFY(!loader.isLoaded());
    // A refused fetch leaves the record empty, not half filled from the body.
    QVERIFY(loader.options.title.isEmpty());
    QVERIFY(loader.options.patchLists.isEmpty());
}

void OptionsFileLoaderTest::retryStartsFromAFreshRecord()
{
    // The first load leaves a title and one hard mask.
    server.setResponse("/updater/options.v2.xml",
                       CannedResponse{200, wrap("<title>t</title><hard_check><m>a</m></hard_check>"), {}});
    StateStore state;
    OptionsFileLoader loader(state, QStringList());
    load(loader);
    server.setResponse("/updater/options.v2.xml", CannedResponse{200, wrap("<uid>u</uid>"), {}});
    load(loader);
    // The second document has neither, and both are gone: each load starts from a new record and
    // does not add to the last one.
    QVERIFY(loader.options.title.isEmpty());
    QCOMPARE(loader.options.uid, QString("u"));
    QVERIFY(loader.options.hardCheckMasks.isEmpty());
}

void OptionsFileLoaderTest::signedOptions_data()
{
    QTest::addColumn<QString>("tampering");
    // stored is written to metadata_sequence in updater.ini before the load. seen is older than
    // Published, so it never blocks the new publication.
    QTest::addColumn<quint64>("stored");
    QTest::addColumn<QString>("answer");

    const quint64 seen = Published - 100;
    QTest::newRow("signed") << "" << seen << "loaded";
    // A stored sequence equal to the document's sequence is accepted; one greater than it
    // (Published + 1) is refused as a replay.
    QTest::newRow("signed, the publication seen") << "" << Published << "loaded";
    QTest::newRow("no signature file") << "unsigned" << seen << "refused";
    QTest::newRow("signed with another key") << "other key" << seen << "refused";
    QTest::newRow("one byte of the file changed") << "file byte" << seen << "refused";
    QTest::newRow("one byte of the signature changed") << "signature byte" << seen << "refused";
    QTest::newRow("an older publication replayed") << "" << Published + 1 << "refused";
    QTest::newRow("no publication sequence") << "no sequence" << seen << "refused";
    QTest::newRow("no expiry") << "no expiry" << seen << "refused";
    QTest::newRow("expiry without its zone") << "local expiry" << seen << "refused";
    // Expiry gives outOfDate rather than refused, even when nothing is stored (0).
    QTest::newRow("expired") << "expired" << seen << "outOfDate";
    QTest::newRow("expired, replayed to a fresh install") << "expired" << quint64(0) << "outOfDate";
    QTest::newRow("valid for longer than any publication") << "far expiry" << seen << "refused";
    QTest::newRow("sequence past its own expiry") << "absurd sequence" << seen << "refused";
    QTest::newRow("the largest sequence") << "largest sequence" << seen << "refused";
    QTest::newRow("a list without its hash") << "no list hash" << seen << "refused";
    QTest::newRow("a list without its length") << "no list length" << seen << "refused";
    QTest::newRow("the common list in the role of a language") << "common as language" << seen << "refused";
    QTest::newRow("a language list in the common role") << "language as common" << seen << "refused";
    // With sequence_reset the document loads over the largest stored sequence, but without it the
    // same stored value refuses it. A reset is still refused when the stored value is Published +
    // 60.
    QTest::newRow("reset over a sequence stored far ahead")
        << "reset" << std::numeric_limits<quint64>::max() << "loaded";
    QTest::newRow("reset replayed over a later genuine publication") << "reset" << Published + 60 << "refused";
    QTest::newRow("no reset over a sequence stored far ahead")
        << "" << std::numeric_limits<quint64>::max() << "refused";
}

// With keys, only a signed options file of the newest publication seen,
// before its expiry and binding every list to its place, is acted on. Its
// sequence is remembered in updater.ini only once its lists verified too.
void OptionsFileLoaderTest::signedOptions()
{
    // Every row starts from one valid signed document and changes a single thing in it, chosen by
    // tampering.
    QFETCH(QString, tampering);
    QFETCH(quint64, stored);
    QFETCH(QString, answer);
    QTemporaryDir game;
    const QString startDir = QDir::currentPath();
    // updater.ini is written relative to the working directory, so it goes into this temporary
    // folder, and the scope guard makes the old folder current again on any exit.
    QVERIFY(QDir::setCurrent(game.path()));
    auto restoreDir = qScopeGuard([&startDir] { QDir::setCurrent(startDir); });
    static const UpdateSignature::KeyPair key = UpdateSignature::generateKeyPair();
    static const UpdateSignature::KeyPair otherKey = UpdateSignature::generateKeyPair();

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Published is a minute before the start of the run, and the document expires a week after
    // now.
    quint64 sequence = Published;
    qint64 expires = now + 7 * SecondsPerDay;
    QString expiresText;
    QString commonRole = QStringLiteral("common");
    QString languageRole = QStringLiteral("language");
    // 64 characters is the length of a SHA-256 digest in hex.
    QString hash = QString(64, QLatin1Char('a'));
    QString length = QStringLiteral("120");
    QString reset;
    if (tampering == QLatin1String("expired"))
        expires = now - 60;
    else if (tampering == QLatin1String("far expiry"))
        expires = now + (MaxValidityDays + 1) * SecondsPerDay;
    else if (tampering == QLatin1String("absurd sequence"))
        sequence = quint64(expires) + 1;
    else if (tampering == QLatin1String("largest sequence"))
        sequence = std::numeric_limits<quint64>::max();
    else if (tampering == QLatin1String("no list hash"))
        hash.clear();
    else if (tampering == QLatin1String("no list length"))
        length.clear();
    else if (tampering == QLatin1String("common as language"))
        commonRole = languageRole;
    else if (tampering == QLatin1String("language as common"))
        languageRole = commonRole;
    else if (tampering == QLatin1String("reset"))
        reset = QStringLiteral(" sequence_reset=\"1\"");
    expiresText = formatExpiry(expires);
    if (tampering == QLatin1String("local expiry"))
        expiresText.chop(1);
    // %5 and %6 fill both patchlists with the same hash and length, and each list carries the role
    // it is bound to.
    QString document = QStringLiteral("<options sequence=\"%1\" expires=\"%2\"%3><title>signed</title>"
                                      "<patchlist role=\"%4\" sha256=\"%5\" length=\"%6\">http://h/c/</patchlist>"
                                      "<patchlist lang=\"ru\" role=\"%7\" sha256=\"%5\" length=\"%6\">http://h/ru/"
                                      "</patchlist></options>")
                           .arg(sequence)
                           .arg(expiresText, reset, commonRole, hash, length, languageRole);
    if (tampering == QLatin1String("no sequence"))
        document.remove(QStringLiteral(" sequence=\"%1\"").arg(sequence));
    if (tampering == QLatin1String("no expiry"))
        document.remove(QStringLiteral(" expires=\"%1\"").arg(expiresText));
    QByteArray body = document.toUtf8();
    // The signature is made over the body before any byte is changed, so "file byte" tampering
    // alters the file after signing.
    QByteArray signature = UpdateSignature::sign(body, (tampering == QLatin1String("other key") ? otherKey : key).privateKeyPem).toLatin1() + '\n';
    if (tampering == QLatin1String("file byte"))
        body.replace("signed", "signeD");
    if (tampering == QLatin1String("signature byte"))
        signature[3] = signature[3] == 'A' ? 'B' : 'A';
    server.setResponse("/updater/options.v2.xml", CannedResponse{200, body, {}});
    if (tampering == QLatin1String("unsigned"))
        server.setResponse("/updater/options.v2.xml.sig", CannedResponse{404, "not here", {}});
    else
        server.setResponse("/updater/options.v2.xml.sig", CannedResponse{200, signature, {}});
    {
        // The inner block destroys the QSettings, which writes the stored sequence to disk before
        // the loader reads it.
        QSettings ini(QStringLiteral("updater.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("metadata_sequence"), QString::number(stored));
    }

    StateStore state;
    OptionsFileLoader loader(state, QStringList{key.publicKey});
    const QStringList given = answers(loader);
    // Removed before comparing, so later tests that expect no signature never receive this one.
    server.removeResponse("/updater/options.v2.xml.sig");
    QCOMPARE(given, QStringList{answer});

    const auto storedNow = [] {
        return QSettings(QStringLiteral("updater.ini"), QSettings::IniFormat)
            .value(QStringLiteral("metadata_sequence"))
            .toULongLong();
    };
    // Nothing is recorded before the lists verified.
    QCOMPARE(storedNow(), stored);
    // Returns true in every row here. Only after this call does a loaded publication's sequence
    // reach updater.ini, while a refused one leaves the stored value as it was.
    QVERIFY(loader.recordVerifiedPublication());
    if (answer == QLatin1String("loaded")) {
        QCOMPARE(loader.options.title, QStringLiteral("signed"));
        QCOMPARE(loader.options.verifiedSequence, sequence);
        QCOMPARE(storedNow(), sequence);
    } else {
        QVERIFY(loader.options.title.isEmpty());
        QCOMPARE(storedNow(), stored);
    }
}

QTEST_GUILESS_MAIN(OptionsFileLoaderTest)
#include "optionsfileloader_test.moc"
