// The headless command's arguments: what each form asks for, and why the
// malformed ones are refused.
#include "cli/headlessoptions.h"

#include <QtTest>

// Registering HeadlessOptions as a metatype is what lets it be a QTest data column and be read
// back with QFETCH in both parses and restartAsksForTheSameRun.
Q_DECLARE_METATYPE(HeadlessOptions)

namespace {

// Each row starts from a default-constructed HeadlessOptions and sets only the fields its
// arguments should change, so a parser that touches any other field fails the comparison.
HeadlessOptions defaults()
{
    return HeadlessOptions();
}

} // namespace

class HeadlessOptionsTest : public QObject
{
    Q_OBJECT

private slots:
    void parses_data();
    void parses();
    void refuses_data();
    void refuses();
    void restartAsksForTheSameRun_data();
    void restartAsksForTheSameRun();
};

void HeadlessOptionsTest::parses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<HeadlessOptions>("expected");

    QTest::newRow("flag alone") << QStringList{"--headless"} << defaults();
    HeadlessOptions folder = defaults();
    folder.gameFolder = "/games/korvel";
    QTest::newRow("game folder, separate") << QStringList{"--headless", "--game-dir", "/games/korvel"} << folder;
    // The folder comes before --headless here, so the parser must not depend on the flag appearing
    // first.
    QTest::newRow("game folder, with =") << QStringList{"--game-dir=/games/korvel", "--headless"} << folder;
    HeadlessOptions spaced = defaults();
    spaced.gameFolder = "My Games/a=b";
    // The value keeps its space and its inner '=', so the parser must split "--game-dir=" at the
    // first '=' only.
    QTest::newRow("folder with = in it") << QStringList{"--headless", "--game-dir=My Games/a=b"} << spaced;

    // One row per mode, each named after the word passed to --check, e.g. "check quick" expects
    // Updater::QuickCheck.
    const QPair<const char*, Updater::CheckMode> checks[] = {
        {"full", Updater::FullCheck}, {"version", Updater::VersionUpdate}, {"quick", Updater::QuickCheck}};
    for (const auto& check : checks) {
        HeadlessOptions options = defaults();
        options.check = check.second;
        QTest::addRow("check %s", check.first) << QStringList{"--headless", "--check", check.first} << options;
    }

    HeadlessOptions everything = defaults();
    everything.check = Updater::VersionUpdate;
    everything.selfUpdate = false;
    // --max-rate is given in KiB per second: "512" becomes 512 * 1024 = 524288 bytes per second.
    everything.maxBytesPerSecond = 512 * 1024;
    everything.json = true;
    QTest::newRow("every option")
        << QStringList{"--headless", "--check=version", "--no-self-update", "--max-rate", "512", "--json"} << everything;
    HeadlessOptions quiet = defaults();
    quiet.quiet = true;
    // 4194304 KiB * 1024 is 4294967296 bytes, which overflows a 32-bit int, so the LL suffix keeps
    // the arithmetic in long long. This is the highest rate accepted; one more is refused in
    // refuses_data.
    quiet.maxBytesPerSecond = 4LL * 1024 * 1024 * 1024;
    QTest::newRow("quiet, highest rate") << QStringList{"--headless", "--quiet", "--max-rate=4194304"} << quiet;
    HeadlessOptions last = defaults();
    last.maxBytesPerSecond = 20 * 1024;
    // A repeated --max-rate is allowed and the last value wins (20 gives 20480). A repeated
    // --check is refused instead.
    QTest::newRow("the last of a repeated option") << QStringList{"--headless", "--max-rate", "10", "--max-rate", "20"} << last;
    HeadlessOptions removal = defaults();
    removal.removeGameFiles = true;
    removal.gameFolder = "C:/Games/Korvel";
    QTest::newRow("the uninstaller's removal")
        << QStringList{"--headless", "--remove-game-files", "--game-dir", "C:/Games/Korvel"} << removal;
}

void HeadlessOptionsTest::parses()
{
    QFETCH(QStringList, arguments);
    QFETCH(HeadlessOptions, expected);
    const HeadlessArguments parsed = parseHeadlessArguments(arguments);
    QCOMPARE(parsed.error, QString());
    QVERIFY(parsed.options == expected);
}

void HeadlessOptionsTest::refuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");

    QTest::newRow("unknown option") << QStringList{"--headless", "--frobnicate"} << "unknown argument \"--frobnicate\"";
    QTest::newRow("a stray word") << QStringList{"--headless", "update"} << "unknown argument \"update\"";
    QTest::newRow("Qt's platform option") << QStringList{"--headless", "-platform", "offscreen"} << "unknown argument \"-platform\"";
    // Only the start of the message is checked, because a single-dash option is refused whatever
    // follows the dash.
    QTest::newRow("single dash") << QStringList{"--headless", "-quiet"} << "unknown argument";
    QTest::newRow("check without value") << QStringList{"--headless", "--check"} << "--check needs a value";
    QTest::newRow("check with empty value") << QStringList{"--headless", "--check="} << "--check needs a value";
    QTest::newRow("two check modes") << QStringList{"--headless", "--check", "full", "--check", "quick"} << "--check is given more than once";
    QTest::newRow("unknown check") << QStringList{"--headless", "--check", "fast"} << "full, version or quick";
    // Mode names are matched case-sensitively, so "FULL" is as unknown as "fast".
    QTest::newRow("check in capitals") << QStringList{"--headless", "--check", "FULL"} << "full, version or quick";
    QTest::newRow("game folder without value") << QStringList{"--headless", "--game-dir"} << "--game-dir needs a value";
    // Zero, negative, fractional, suffixed and over-limit rates all share one message, so these
    // rows only check its common start.
    QTest::newRow("rate of zero") << QStringList{"--headless", "--max-rate", "0"} << "--max-rate takes";
    QTest::newRow("negative rate") << QStringList{"--headless", "--max-rate=-5"} << "--max-rate takes";
    QTest::newRow("fractional rate") << QStringList{"--headless", "--max-rate", "1.5"} << "--max-rate takes";
    QTest::newRow("rate with a unit") << QStringList{"--headless", "--max-rate", "100k"} << "--max-rate takes";
    QTest::newRow("rate beyond 4 GiB/s") << QStringList{"--headless", "--max-rate", "4194305"} << "--max-rate takes";
    QTest::newRow("rate without value") << QStringList{"--headless", "--max-rate"} << "--max-rate needs a value";
    QTest::newRow("flag with a value") << QStringList{"--headless", "--quiet=yes"} << "--quiet takes no value";
    QTest::newRow("removal with a value") << QStringList{"--headless", "--remove-game-files=all"} << "--remove-game-files takes no value";
    // Each option is valid alone, as the "every option" and "quiet, highest rate" rows show, but
    // --quiet and --json together are refused.
    QTest::newRow("quiet and json") << QStringList{"--headless", "--quiet", "--json"} << "cannot be combined";
}

void HeadlessOptionsTest::refuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    const QString error = parseHeadlessArguments(arguments).error;
    // The reason is a fragment that must appear in the error, and the full error is printed when
    // it does not.
    QVERIFY2(error.contains(reason), qPrintable(error));
}

void HeadlessOptionsTest::restartAsksForTheSameRun_data()
{
    // Reusing the parses rows means every form the parser accepts is also run through
    // restartArguments.
    parses_data();
}

// The copy started after a self-update runs in the game folder already: it
// gets every option but the folder.
void HeadlessOptionsTest::restartAsksForTheSameRun()
{
    QFETCH(HeadlessOptions, expected);
    const QStringList arguments = restartArguments(expected);
    // The restarted copy must be headless again, otherwise it would not run the same unattended
    // update.
    QVERIFY(arguments.contains(QLatin1String(HeadlessFlag)));
    const HeadlessArguments parsed = parseHeadlessArguments(arguments);
    QCOMPARE(parsed.error, QString());
    HeadlessOptions inFolder = expected;
    // Only the folder is dropped before comparing, so every other field must come back unchanged.
    inFolder.gameFolder.clear();
    QVERIFY(parsed.options == inFolder);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI application object.
QTEST_GUILESS_MAIN(HeadlessOptionsTest)
#include "headlessoptions_test.moc"
