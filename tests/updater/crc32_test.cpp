// CRC-32 against zlib, the reference for the value stored in the list files.
#include "updater/crc32.h"

#include <QRandomGenerator>
#include <QtTest>

#include <zlib.h>

using CrcFunction = quint32 (*)(quint32, const char*, int);
// Registers the function-pointer type with the meta-type system, so that addColumn and QFETCH can
// carry it in the data table.
Q_DECLARE_METATYPE(CrcFunction)

class Crc32Test : public QObject
{
    Q_OBJECT

private slots:
    void implementations_data();
    void knownValues();
    void knownValues_data() { implementations_data(); }
    void matchesZlib();
    void matchesZlib_data() { implementations_data(); }
};

// Shared by both tests' data functions: each row is one implementation, so every check runs on the
// dispatched entry, the portable one, and the folding one only where the CPU can run it.
void Crc32Test::implementations_data()
{
    QTest::addColumn<CrcFunction>("crc");
    QTest::newRow("dispatched") << CrcFunction(&crc32Update);
    QTest::newRow("portable") << CrcFunction(&crc32UpdatePortable);
    if (crc32FoldingAvailable())
        QTest::newRow("folding") << CrcFunction(&crc32UpdateFolding);
    else
        qWarning("CPU without carry-less multiplication: folding path not tested here");
}

void Crc32Test::knownValues()
{
    QFETCH(CrcFunction, crc);
    QCOMPARE(crc(0, "123456789", 9), 0xCBF43926u);
    // Feeding one call's result in as the next call's start value must give the same CRC as one
    // call over all nine bytes.
    QCOMPARE(crc(crc(0, "1234", 4), "56789", 5), 0xCBF43926u);
    QCOMPARE(crc(0, "", 0), 0u);
    // A negative length, or a null pointer with length 0, must leave the start value unchanged.
    QCOMPARE(crc(0x12345678u, "abc", -5), 0x12345678u);
    QCOMPARE(crc(0x12345678u, nullptr, 0), 0x12345678u);
}

// Random lengths (short ones around the 64-byte folding threshold included),
// random alignments and random starting values, fed whole and in pieces.
void Crc32Test::matchesZlib()
{
    QFETCH(CrcFunction, crc);
    // A fixed seed, so that a failing round comes back the same on every run.
    QRandomGenerator random(20240611);
    QByteArray data(1 << 20, Qt::Uninitialized);
    for (char& c : data)
        c = char(random.generate());

    for (int round = 0; round < 3000; ++round) {
        const int offset = int(random.bounded(64));
        // The first 2000 rounds keep lengths below 300; the last 1000 reach almost 1 MiB. With an
        // offset of at most 63 and a length below size minus 64, the read stays inside the buffer.
        const int length = round < 2000 ? int(random.bounded(300))
                                         : int(random.bounded(data.size() - 64));
        const quint32 start = round % 3 == 0 ? 0 : random.generate();
        const char* p = data.constData() + offset;
        const quint32 expected = quint32(::crc32(start, reinterpret_cast<const Bytef*>(p), uInt(length)));
        QCOMPARE(crc(start, p, length), expected);

        // For length 0 the split is 0, and both calls then cover empty input.
        const int split = length ? int(random.bounded(length)) : 0;
        QCOMPARE(crc(crc(start, p, split), p + split, length - split), expected);
    }
}

QTEST_APPLESS_MAIN(Crc32Test)
#include "crc32_test.moc"
