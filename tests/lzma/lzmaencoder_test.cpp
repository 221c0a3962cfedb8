// Files written by LzmaEncoder must unpack byte-identical through the
// updater's own decoder and through liblzma (the reference), whatever the
// data, the settings and the way the input is handed over.
#include "lzma/lzmaencoder.h"
#include "lzma/lzmaerror.h"
#include "lzmatestsupport.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace LzmaTest;

namespace {

constexpr int KiB = 1024;
constexpr int MiB = 1024 * KiB;

// A random block, then other data, then the block again `distance` bytes
// after its start: a match that only a dictionary of that reach can find.
QByteArray repeatedAt(int blockSize, int distance)
{
    // Seeds 11 and 12 keep the filler unlike the block; the filler of distance - blockSize bytes
    // puts the second copy exactly distance bytes after the first starts, e.g. repeatedAt(3000,
    // 4096) gives 3,000 + 1,096 + 3,000 = 7,096 bytes.
    const QByteArray block = sampleData(DataKind::Random, blockSize, 11);
    return block + sampleData(DataKind::Random, distance - blockSize, 12) + block;
}

QByteArray mixed(int size)
{
    QByteArray data;
    // Each round appends 98 KiB (50 text, 40 binary, 3 random, 5 of zeros) with a new seed, so
    // mixed(100 KiB) builds two rounds, 196 KiB, then cuts them to 100 KiB.
    for (int seed = 1; data.size() < size; ++seed) {
        data += sampleData(DataKind::Text, 50 * KiB, quint32(seed));
        data += sampleData(DataKind::Binary, 40 * KiB, quint32(seed));
        data += sampleData(DataKind::Random, 3 * KiB, quint32(seed));
        data += QByteArray(5 * KiB, '\0');
    }
    data.truncate(size);
    return data;
}

// Compresses `data` handed over `piece` bytes at a time.
QByteArray compress(const QByteArray& data, const LzmaEncoderSettings& settings, bool declared, int piece)
{
    // A declared size goes into the header; UndeclaredSize makes the encoder end the stream with a
    // marker instead.
    LzmaEncoder encoder(settings, declared ? quint64(data.size()) : LzmaFormat::UndeclaredSize);
    QByteArray file;
    for (int at = 0; at < data.size(); at += piece) {
        encoder.write(data.constData() + at, std::size_t(std::min(piece, data.size() - at)));
        // Output is taken after every write, so the file is built up while input is still
        // arriving.
        file += encoder.takeOutput();
    }
    // finish must come before the last takeOutput, which collects what finishing adds.
    encoder.finish();
    return file + encoder.takeOutput();
}

LzmaEncoderSettings settingsOf(quint32 dictionarySize, unsigned lc = 3, unsigned lp = 0, unsigned pb = 2)
{
    // Only the dictionary and the three literal and position values are replaced; the match search
    // keeps the default level's values.
    LzmaEncoderSettings settings = LzmaEncoderSettings::level(LzmaEncoderSettings::DefaultLevel);
    settings.dictionarySize = dictionarySize;
    settings.lc = lc;
    settings.lp = lp;
    settings.pb = pb;
    return settings;
}

} // namespace

// Lets settings travel in a QTest data column.
Q_DECLARE_METATYPE(LzmaEncoderSettings)

class LzmaEncoderTest : public QObject
{
    Q_OBJECT

private slots:
    void roundTrips_data();
    void roundTrips();
    void compressesLikeTheReference_data();
    void compressesLikeTheReference();
    void fitsTheDictionaryToTheInput_data();
    void fitsTheDictionaryToTheInput();
    void refusesInputThatDisagreesWithTheDeclaredSize();
    void refusesSettingsOutOfRange_data();
    void refusesSettingsOutOfRange();

private:
    QTemporaryDir dir;
};

void LzmaEncoderTest::roundTrips_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<LzmaEncoderSettings>("settings");
    QTest::addColumn<int>("piece");

    const LzmaEncoderSettings standard = settingsOf(1 * MiB);
    const LzmaEncoderSettings smallest = settingsOf(4 * KiB);
    QTest::newRow("empty") << QByteArray() << standard << 1;
    QTest::newRow("one byte") << QByteArray("k") << standard << 1;
    QTest::newRow("two bytes") << QByteArray("kk") << standard << 1;
    QTest::newRow("five equal bytes") << QByteArray("aaaaa") << standard << 1;
    QTest::newRow("zeros 3 MiB") << QByteArray(3 * MiB, '\0') << standard << 64 * KiB;
    QTest::newRow("random 1 MiB") << sampleData(DataKind::Random, 1 * MiB) << standard << 100 * KiB;
    QTest::newRow("text 1 MiB") << sampleData(DataKind::Text, 1 * MiB) << standard << 64 * KiB;
    QTest::newRow("binary 1 MiB") << sampleData(DataKind::Binary, 1 * MiB) << standard << 1 * MiB;
    QTest::newRow("mixed, byte by byte") << mixed(100 * KiB) << standard << 1;
    // 4,099-byte pieces keep the write boundaries from lining up with power-of-two sizes.
    QTest::newRow("mixed, odd pieces") << mixed(2 * MiB) << standard << 4099;
    // Repeats at the farthest distance the dictionary allows, and one byte
    // beyond it, where the copy must not be used.
    QTest::newRow("repeat at the dictionary's reach") << repeatedAt(3000, 4 * KiB) << smallest << 512;
    QTest::newRow("repeat beyond the dictionary") << repeatedAt(3000, 4 * KiB + 1) << smallest << 512;
    QTest::newRow("repeat at 1 MiB") << repeatedAt(64 * KiB, 1 * MiB) << standard << 64 * KiB;
    // Input many times the buffer: the window slides again and again.
    QTest::newRow("mixed through a small window") << mixed(1 * MiB) << smallest << 7 * KiB;
    // One byte on either side of the 1 MiB dictionary, so the window is just exceeded or just not.
    QTest::newRow("dictionary size plus one") << mixed(1 * MiB + 1) << standard << 64 * KiB;
    QTest::newRow("dictionary size minus one") << mixed(1 * MiB - 1) << standard << 64 * KiB;
    QTest::newRow("lc 0 lp 2 pb 0") << mixed(300 * KiB) << settingsOf(1 * MiB, 0, 2, 0) << 64 * KiB;
    QTest::newRow("lc 4 lp 0 pb 4") << mixed(300 * KiB) << settingsOf(1 * MiB, 4, 0, 4) << 64 * KiB;
    // Every third level from the lowest up, each with its own search settings and dictionary.
    for (int level = LzmaEncoderSettings::MinimumLevel; level <= LzmaEncoderSettings::MaximumLevel; level += 3)
        QTest::addRow("level %d", level) << mixed(512 * KiB) << LzmaEncoderSettings::level(level) << 64 * KiB;
}

void LzmaEncoderTest::roundTrips()
{
    QFETCH(QByteArray, data);
    QFETCH(LzmaEncoderSettings, settings);
    QFETCH(int, piece);

    // Each row is checked with both endings, since they stop the decoder in different ways.
    for (const bool declared : {true, false}) {
        const QByteArray file = compress(data, settings, declared, piece);
        const Outcome ours = decompressBytes(file, dir);
        QCOMPARE(ours.error, QString());
        QVERIFY2(ours.output == data, declared ? "declared size" : "end marker");
        // Exactly the ending the header announces.
        QCOMPARE(ours.debugLines.contains(QStringLiteral("Finished with end marker")), !declared);
        QByteArray reference;
        // liblzma decodes the same file as a second opinion, so a fault shared by our encoder and
        // our decoder still shows.
        QVERIFY2(liblzmaDecode(file, reference), declared ? "declared size" : "end marker");
        QVERIFY(reference == data);
    }
}

void LzmaEncoderTest::compressesLikeTheReference_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<double>("allowedRatio");

    // The generated data favours a parser that weighs every choice by its
    // cost, which liblzma has and ours has not; the ratio on real files is
    // measured by bench/lzma.
    // A parse that loses matches ends far above these.
    QTest::newRow("text") << sampleData(DataKind::Text, 1 * MiB) << 1.3;
    QTest::newRow("binary") << sampleData(DataKind::Binary, 1 * MiB) << 1.2;
    QTest::newRow("mixed") << mixed(1 * MiB) << 1.2;
    // Incompressible data grows by the literals' overhead only.
    QTest::newRow("random") << sampleData(DataKind::Random, 1 * MiB) << 1.01;
    QTest::newRow("zeros") << QByteArray(4 * MiB, '\0') << 1.5;
}

void LzmaEncoderTest::compressesLikeTheReference()
{
    QFETCH(QByteArray, data);
    QFETCH(double, allowedRatio);

    // Level 6 fitted to the input, declared size, 1 MiB pieces, against liblzma with an 8 MiB
    // dictionary.
    const QByteArray ours = compress(data, LzmaEncoderSettings::level(6).forInputSize(quint64(data.size())), true,
                                     1 * MiB);
    Settings reference;
    reference.dictSize = 8 * MiB;
    const QByteArray theirs = liblzmaDeclared(data, reference);
    // If liblzma writes 100,000 bytes of text, ours may write up to 130,000.
    QVERIFY2(ours.size() <= theirs.size() * allowedRatio,
             qPrintable(QStringLiteral("%1 bytes against liblzma's %2").arg(ours.size()).arg(theirs.size())));
}

void LzmaEncoderTest::fitsTheDictionaryToTheInput_data()
{
    QTest::addColumn<quint64>("inputSize");
    QTest::addColumn<quint32>("expected");

    // The rows give the rule: at least 4 KiB, otherwise the smallest power of two or one and a
    // half times a power of two that holds the input, capped at level 6's 8 MiB; so 1 MiB + 1 gets
    // 1.5 MiB and 3 MiB + 1 gets 4 MiB.
    QTest::newRow("empty") << quint64(0) << quint32(4 * KiB);
    QTest::newRow("small") << quint64(100) << quint32(4 * KiB);
    QTest::newRow("a power of two") << quint64(1 * MiB) << quint32(1 * MiB);
    QTest::newRow("just above") << quint64(1 * MiB + 1) << quint32(1 * MiB + MiB / 2);
    QTest::newRow("three halves") << quint64(3 * MiB) << quint32(3 * MiB);
    QTest::newRow("just above three halves") << quint64(3 * MiB + 1) << quint32(4 * MiB);
    QTest::newRow("larger than the level's") << quint64(5) * 1024 * MiB << quint32(8 * MiB);
}

void LzmaEncoderTest::fitsTheDictionaryToTheInput()
{
    QFETCH(quint64, inputSize);
    QFETCH(quint32, expected);
    QCOMPARE(LzmaEncoderSettings::level(6).forInputSize(inputSize).dictionarySize, expected);
    // The header announces that dictionary: what the player allocates.
    LzmaEncoder encoder(LzmaEncoderSettings::level(6).forInputSize(inputSize), inputSize);
    // The header is available from takeOutput before any input is written.
    const QByteArray header = encoder.takeOutput();
    // Byte 0 holds the properties, bytes 1 to 4 the dictionary size and bytes 5 to 12 the declared
    // size, all little-endian.
    QCOMPARE(qFromLittleEndian<quint32>(header.constData() + 1), expected);
    QCOMPARE(qFromLittleEndian<quint64>(header.constData() + 5), inputSize);
}

void LzmaEncoderTest::refusesInputThatDisagreesWithTheDeclaredSize()
{
    const QByteArray data = sampleData(DataKind::Text, 1000);
    {
        // 1,000 bytes against 999 declared: write throws as soon as the input goes beyond the
        // declared size.
        LzmaEncoder encoder(settingsOf(4 * KiB), 999);
        QVERIFY_EXCEPTION_THROWN(encoder.write(data.constData(), std::size_t(data.size())), LzmaError);
    }
    {
        // One byte short of the declared 1,001: write accepts it, and only finish can tell that
        // input is missing.
        LzmaEncoder encoder(settingsOf(4 * KiB), 1001);
        encoder.write(data.constData(), std::size_t(data.size()));
        QVERIFY_EXCEPTION_THROWN(encoder.finish(), LzmaError);
    }
}

void LzmaEncoderTest::refusesSettingsOutOfRange_data()
{
    QTest::addColumn<LzmaEncoderSettings>("settings");
    LzmaEncoderSettings settings = settingsOf(1 * MiB);
    QTest::newRow("lc 5") << settingsOf(1 * MiB, 5);
    // lc and lp may add up to at most 4, so lc 3 with lp 2 is refused though each alone is in
    // range.
    QTest::newRow("lc 3 lp 2") << settingsOf(1 * MiB, 3, 2);
    QTest::newRow("pb 5") << settingsOf(1 * MiB, 3, 0, 5);
    QTest::newRow("dictionary below 4 KiB") << settingsOf(4 * KiB - 1);
    // settings still holds the 1 MiB defaults from above; only niceLength is pushed one past the
    // longest match.
    settings.niceLength = LzmaFormat::MatchMaxLen + 1;
    QTest::newRow("nice length beyond the longest match") << settings;
    settings = settingsOf(1 * MiB);
    settings.depth = 0;
    QTest::newRow("no search") << settings;
}

void LzmaEncoderTest::refusesSettingsOutOfRange()
{
    QFETCH(LzmaEncoderSettings, settings);
    // The settings are checked when the encoder is made, before any input or declared size
    // matters.
    QVERIFY_EXCEPTION_THROWN(LzmaEncoder(settings, 0), LzmaError);
}

QTEST_GUILESS_MAIN(LzmaEncoderTest)
#include "lzmaencoder_test.moc"
