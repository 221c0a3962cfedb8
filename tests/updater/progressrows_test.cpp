// The rows the views show for each step the engine reports: the texts of
// the engine's catalogue, the file's fraction and the place in the queue.
#include "updater/progressrows.h"

#include <QTranslator>
#include <QtTest>

namespace {

// Answers for the engine's context only, so that a text looked up
// elsewhere shows untranslated.
class EngineCatalogue : public QTranslator
{
public:
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        // Wrapping the source text in angle brackets makes a translated text easy to tell apart:
        // "Loading patch list..." comes back as "<Loading patch list...>".
        return QLatin1String(context) == QLatin1String("Updater")
                   ? QStringLiteral("<%1>").arg(QLatin1String(sourceText))
                   : QString();
    }
    // Qt asks each installed translator in turn and keeps the first non-null answer, so the null
    // QString returned for any other context lets the lookup fall through to the source text.
    bool isEmpty() const override { return false; }
};

// Every row case starts from this step: the file data\pack.bin with 2 of 8 files done. These
// defaults give the total, index and count that rows() expects for every row.
ProgressStep step(ProgressStep::Activity activity, int done = 2, int count = 8)
{
    ProgressStep step;
    step.activity = activity;
    step.file = QStringLiteral("data\\pack.bin");
    step.done = done;
    step.count = count;
    return step;
}

// A download step of the same file, with byte counts received and expected; rows_data passes an
// expected length of -1 or 0 for a transfer whose length is not told yet.
ProgressStep fetching(qint64 received, qint64 expected)
{
    ProgressStep fetch = step(ProgressStep::Activity::Fetching);
    fetch.received = received;
    fetch.expected = expected;
    return fetch;
}

} // namespace

class ProgressRowsTest : public QObject
{
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void listsLoading();
    void textsComeFromTheEngineCatalogue();
};

void ProgressRowsTest::rows_data()
{
    QTest::addColumn<ProgressStep>("step");
    QTest::addColumn<float>("item");
    QTest::addColumn<QString>("message");
    using Activity = ProgressStep::Activity;
    // Checking a file shows its name but no progress within it, so the item fraction is 0.
    QTest::newRow("checking") << step(Activity::Checking) << 0.0f
                              << QStringLiteral("Checking file data\\pack.bin");
    QTest::newRow("waiting for its transfer") << fetching(0, -1) << 0.0f
                                              << QStringLiteral("Downloading file data\\pack.bin");
    // 4096 bytes have arrived but the expected length is 0: the row stays at 0 and shows no sizes.
    QTest::newRow("length not told yet") << fetching(4096, 0) << 0.0f
                                         << QStringLiteral("Downloading file data\\pack.bin");
    // 3 << 20 of 12 << 20 bytes is 3 MiB of 12 MiB. The fraction is 0.25, and the text counts
    // megabytes of 1048576 bytes with two decimals.
    QTest::newRow("a quarter received") << fetching(3 << 20, 12 << 20) << 0.25f
                                        << QStringLiteral("Downloading file data\\pack.bin (3.00/12.00 MB)");
    // 1 << 19 is 524288 bytes, half a MiB: 0.5 of 5 MiB gives the fraction 0.1 and the text
    // 0.50/5.00.
    QTest::newRow("megabytes rounded to hundredths") << fetching(1 << 19, 5 << 20) << 0.1f
                                                     << QStringLiteral("Downloading file data\\pack.bin (0.50/5.00 MB)");
    // Verifying counts the file as wholly through and has no text of its own.
    QTest::newRow("verifying") << step(Activity::Verifying) << 1.0f << QString();
    QTest::newRow("installing") << step(Activity::Installing) << 1.0f
                                << QStringLiteral("Updating file data\\pack.bin");
}

void ProgressRowsTest::rows()
{
    QFETCH(ProgressStep, step);
    QFETCH(float, item);
    QFETCH(QString, message);
    // Each case builds a fresh ProgressRows, so a row depends on its step alone.
    const ProgressRow row = ProgressRows().rowFor(step);
    QCOMPARE(row.item, item);
    QCOMPARE(row.message, message);
    // Two of eight files done: this is the third, a quarter of them behind.
    QCOMPARE(row.total, 0.25f);
    QCOMPARE(row.index, 3);
    QCOMPARE(row.count, 8);
}

void ProgressRowsTest::listsLoading()
{
    // A default-constructed step is the loading of the patch lists. Its own fraction becomes the
    // row's item, and with no files counted yet the total, index and count stay 0.
    ProgressStep loading;
    loading.fraction = 0.5f;
    const ProgressRow row = ProgressRows().rowFor(loading);
    QCOMPARE(row.item, 0.5f);
    QCOMPARE(row.total, 0.0f);
    QCOMPARE(row.index, 0);
    QCOMPARE(row.count, 0);
    QCOMPARE(row.message, QStringLiteral("Loading patch list..."));
}

// The catalogues hold these texts under the engine's name: a model that
// looked them up under its own would show them untranslated.
void ProgressRowsTest::textsComeFromTheEngineCatalogue()
{
    // The catalogue is installed only while the ProgressRows is built, and it is removed before
    // any row is asked for. The translated texts expected below therefore show that the texts are
    // fetched at construction and kept.
    EngineCatalogue catalogue;
    QCoreApplication::installTranslator(&catalogue);
    const ProgressRows rows;
    QCoreApplication::removeTranslator(&catalogue);
    QCOMPARE(rows.rowFor(ProgressStep()).message, QStringLiteral("<Loading patch list...>"));
    QCOMPARE(rows.rowFor(step(ProgressStep::Activity::Checking)).message,
             QStringLiteral("<Checking file %1>").arg("data\\pack.bin"));
    QCOMPARE(rows.rowFor(fetching(0, -1)).message, QStringLiteral("<Downloading file %1>").arg("data\\pack.bin"));
    // 1 << 20 of 2 << 20 bytes fills in the sizes 1.00 and 2.00 inside the one translated pattern,
    // so the size part is translated together with the rest of the line.
    QCOMPARE(rows.rowFor(fetching(1 << 20, 2 << 20)).message,
             QStringLiteral("<Downloading file %1 (%2/%3 MB)>").arg("data\\pack.bin", "1.00", "2.00"));
    QCOMPARE(rows.rowFor(step(ProgressStep::Activity::Installing)).message,
             QStringLiteral("<Updating file %1>").arg("data\\pack.bin"));
}

QTEST_GUILESS_MAIN(ProgressRowsTest)
#include "progressrows_test.moc"
