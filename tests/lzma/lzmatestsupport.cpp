/*
 * Builds the inputs and reference files for the LZMA decoder tests: seeded sample data, .lzma
 * files from liblzma in-process or from the lzma_alone command, a liblzma decoder to check files,
 * and the hand-driven StreamWriter. decompressBytes runs LzmaUtil on bytes written into a
 * temporary folder and collects its error text, output, progress and debug lines, routing Qt
 * messages to captureDebug through capturedLines while it runs. StreamWriter keeps its own range
 * coder, probability tables and decoder state for lc=3, lp=0, pb=2, and records in produced what a
 * decoder should output.
 */
#include "lzmatestsupport.h"

#include "lzma/lzmautil.h"
#include "tests/support/commandrun.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <lzma.h>

#include <exception>

namespace LzmaTest {

namespace {

QByteArray randomBytes(QRandomGenerator& random, int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// Words joined by spaces, with a newline instead of the space about once in twelve words; the
// result is cut to exactly `size`, so the last word may be partial.
QByteArray textData(QRandomGenerator& random, int size)
{
    static const char* const words[] = {
        "the", "patch", "list", "archive", "updater", "of", "and", "game", "file", "server",
        "download", "a", "checksum", "window", "to", "in", "player", "launcher", "client", "is",
    };
    QByteArray text;
    text.reserve(size + 16);
    while (text.size() < size) {
        text += words[random.bounded(int(std::size(words)))];
        text += random.bounded(12) == 0 ? '\n' : ' ';
    }
    text.truncate(size);
    return text;
}

// Records of mostly small integers, increasing offsets and short random
// stretches: roughly what tables in executables look like.
QByteArray binaryData(QRandomGenerator& random, int size)
{
    QByteArray bytes;
    bytes.reserve(size + 16);
    quint32 offset = 0x401000;
    while (bytes.size() < size) {
        offset += 4 * random.bounded(1, 16);
        const quint32 fields[] = {offset, random.bounded(64u), 0x8B48 + random.bounded(4u), random.generate()};
        // Each record is four fields in host byte order (16 bytes) or only the first three (12
        // bytes), chosen at random; offsets grow by 4 to 60 per record.
        bytes.append(reinterpret_cast<const char*>(fields), random.bounded(2) ? 16 : 12);
    }
    bytes.truncate(size);
    return bytes;
}

// liblzma's preset 6 fills the fields Settings doesn't carry, then lc, lp, pb and the dictionary
// size are overridden.
lzma_options_lzma lzmaOptions(const Settings& settings)
{
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    options.lc = settings.lc;
    options.lp = settings.lp;
    options.pb = settings.pb;
    options.dict_size = settings.dictSize;
    return options;
}

// Encodes all of `data` in one LZMA_FINISH call into a buffer of 1.5 times the input plus 64 KiB
// (1000 bytes gives 67036). Any result other than LZMA_STREAM_END, a full buffer included, gives
// an empty array; the stream is ended on both paths, so callers pass a fresh one.
QByteArray runEncoder(lzma_stream& stream, const QByteArray& data)
{
    QByteArray out(data.size() + data.size() / 2 + 65536, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<const uint8_t*>(data.constData());
    stream.avail_in = size_t(data.size());
    stream.next_out = reinterpret_cast<uint8_t*>(out.data());
    stream.avail_out = size_t(out.size());
    const lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
    const size_t written = stream.total_out;
    lzma_end(&stream);
    if (ret != LZMA_STREAM_END)
        return {};
    out.truncate(int(written));
    return out;
}

// The 13-byte header: properties byte (pb*5+lp)*9+lc, 93 for lc=3, lp=0, pb=2; dictionary size in
// 4 little-endian bytes; uncompressed size in 8 little-endian bytes, or all 0xFF when undeclared.
QByteArray header(const Settings& settings, bool declared, quint64 size)
{
    QByteArray h(HeaderSize, '\0');
    h[0] = char((settings.pb * 5 + settings.lp) * 9 + settings.lc);
    for (int i = 0; i < 4; ++i)
        h[1 + i] = char(settings.dictSize >> (8 * i));
    for (int i = 0; i < 8; ++i)
        h[5 + i] = declared ? char(size >> (8 * i)) : char(0xFF);
    return h;
}

QStringList* capturedLines = nullptr;

void captureDebug(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (capturedLines)
        capturedLines->append(message);
}

} // namespace

QByteArray sampleData(DataKind kind, int size, quint32 seed)
{
    QRandomGenerator random(seed);
    switch (kind) {
    case DataKind::Text:
        return textData(random, size);
    case DataKind::Binary:
        return binaryData(random, size);
    case DataKind::Random:
        return randomBytes(random, size);
    case DataKind::OneByteRun:
        return QByteArray(size, 'x');
    }
    return {};
}

QByteArray liblzmaAlone(const QByteArray& data, const Settings& settings)
{
    lzma_options_lzma options = lzmaOptions(settings);
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&stream, &options) != LZMA_OK)
        return {};
    return runEncoder(stream, data);
}

QByteArray liblzmaDeclared(const QByteArray& data, const Settings& settings)
{
    lzma_options_lzma options = lzmaOptions(settings);
    // With no extension flags the raw encoder writes only coded data, so header() supplies a
    // header declaring data.size().
    options.ext_flags = 0;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK)
        return {};
    const QByteArray body = runEncoder(stream, data);
    if (body.isEmpty())
        return {};
    return header(settings, true, quint64(data.size())) + body;
}

QByteArray lzmaAloneTool(const QByteArray& data, const Settings& settings, bool endMarker,
                         const QString& workDir)
{
    // The tool takes the dictionary as a power of two: the smallest exponent from 12 to 30
    // reaching dictSize, so 1 MiB gives 20 and 5000 gives 13.
    int dictLog = 12;
    while ((1u << dictLog) < settings.dictSize && dictLog < 30)
        ++dictLog;
    const QString in = workDir + "/plain.bin";
    const QString out = workDir + "/sdk.lzma";
    QFile inFile(in);
    if (!inFile.open(QIODevice::WriteOnly) || inFile.write(data) != data.size())
        return {};
    inFile.close();
    // Removes output from an earlier call, so a run that writes nothing is not read as this one's
    // result.
    QFile::remove(out);

    QStringList args = {"e", in, out, QString("-d%1").arg(dictLog), QString("-lc%1").arg(settings.lc),
                        QString("-lp%1").arg(settings.lp), QString("-pb%1").arg(settings.pb)};
    if (endMarker)
        args << "-eos";
    if (runCommand("lzma_alone", args).exitCode != 0)
        return {};
    QFile outFile(out);
    if (!outFile.open(QIODevice::ReadOnly))
        return {};
    return outFile.readAll();
}

// Feeds the whole file at once and drains output in 1 MiB chunks while lzma_code returns LZMA_OK;
// UINT64_MAX sets no memory limit. On false, `output` still holds what was decoded.
bool liblzmaDecode(const QByteArray& file, QByteArray& output)
{
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&stream, UINT64_MAX) != LZMA_OK)
        return false;
    output.clear();
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<const uint8_t*>(file.constData());
    stream.avail_in = size_t(file.size());
    lzma_ret result = LZMA_OK;
    while (result == LZMA_OK) {
        stream.next_out = reinterpret_cast<uint8_t*>(chunk.data());
        stream.avail_out = size_t(chunk.size());
        result = lzma_code(&stream, LZMA_FINISH);
        output.append(chunk.constData(), chunk.size() - int(stream.avail_out));
    }
    // Bytes after the stream would be a fault of the encoder too.
    const bool whole = result == LZMA_STREAM_END && stream.avail_in == 0;
    lzma_end(&stream);
    return whole;
}

// Header bytes 5 to 12 hold the size, least significant first; `file` needs at least HeaderSize
// bytes.
QByteArray withDeclaredSize(QByteArray file, quint64 size)
{
    for (int i = 0; i < 8; ++i)
        file[5 + i] = char(size >> (8 * i));
    return file;
}

QByteArray withUndeclaredSize(QByteArray file)
{
    for (int i = 0; i < 8; ++i)
        file[5 + i] = char(0xFF);
    return file;
}

Outcome decompressBytes(const QByteArray& file, const QTemporaryDir& dir)
{
    const QString inPath = dir.filePath("in.lzma");
    const QString outPath = dir.filePath("out.bin");
    // Removed first so outputExists tells whether this call created the file.
    QFile::remove(outPath);
    QFile in(inPath);
    if (in.open(QIODevice::WriteOnly)) {
        in.write(file);
        in.close();
    }

    Outcome outcome;
    // The decoder's account of the stream is what the conformance cases
    // compare; it is off by default.
    QLoggingCategory::setFilterRules(QStringLiteral("korvel.lzma.debug=true"));
    capturedLines = &outcome.debugLines;
    // The LzmaUtil lives in the inner block, so messages sent while it is destroyed are still
    // captured before the previous handler returns.
    const QtMessageHandler previous = qInstallMessageHandler(captureDebug);
    {
        LzmaUtil util(nullptr);
        QObject::connect(&util, &LzmaUtil::decompressionProgress,
                         [&outcome](float progress) { outcome.progress.append(progress); });
        try {
            util.decompress(inPath, outPath);
        } catch (const std::exception& e) {
            outcome.error = QString::fromLatin1(e.what());
        }
    }
    qInstallMessageHandler(previous);
    capturedLines = nullptr;

    QFile out(outPath);
    outcome.outputExists = out.exists();
    if (out.open(QIODevice::ReadOnly))
        outcome.output = out.readAll();
    return outcome;
}

// Each entry under /proc/self/fd is one open descriptor; tests compare counts before and after a
// call.
int openFileCount()
{
    return int(QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

// --- StreamWriter ---------------------------------------------------------

namespace {
constexpr quint16 ProbabilityInit = 1024;
constexpr unsigned LengthLow = 2;
// Length model layout: index 0 is the first choice bit, 1 the second, then 16 position states of
// 8-leaf trees for lengths 2..9, 16 more for 10..17, and one 256-leaf tree for 18 and up.
constexpr unsigned LengthMid = LengthLow + 16 * 8;
constexpr unsigned LengthHigh = LengthMid + 16 * 8;
constexpr unsigned LengthModelSize = LengthHigh + 256;
} // namespace

// Sizes follow the fixed parameters: 12 states, 16 position slots per state, eight 0x300 literal
// tables for lc=3, four length states of 64 distance slots, 115 reverse-tree entries for slots 4
// to 13 and 16 align entries.
StreamWriter::StreamWriter()
    : isMatch(12 * 16, ProbabilityInit)
    , isRep(12, ProbabilityInit)
    , isRepG0(12, ProbabilityInit)
    , isRep0Long(12 * 16, ProbabilityInit)
    , literalProbs(0x300 << 3, ProbabilityInit)
    , matchLength(LengthModelSize, ProbabilityInit)
    , posSlot(4 * 64, ProbabilityInit)
    , posEncoders(115, ProbabilityInit)
    , align(16, ProbabilityInit)
{
}

// Holds one output byte in cache, with cacheSize counting it and the 0xFF bytes pending after it,
// until low shows whether a carry reaches them. Once low is below 0xFF000000 or has carried past
// 32 bits, cache plus carry is written, then the pending bytes (0xFF, or 0x00 after a carry).
void StreamWriter::shiftLow()
{
    if (quint32(low) < 0xFF000000u || (low >> 32) != 0) {
        quint8 carry = quint8(low >> 32);
        quint8 temp = cache;
        do {
            stream.append(char(quint8(temp + carry)));
            temp = 0xFF;
        } while (--cacheSize != 0);
        cache = quint8(quint32(low) >> 24);
    }
    ++cacheSize;
    low = quint64(quint32(low) & 0x00FFFFFFu) << 8;
}

// Splits range at probability/2048: a 0 keeps the lower part and moves the probability 1/32 of the
// way up to 2048, a 1 takes the upper part and moves it down. Range is renormalised to at least
// 2^24 by shifting out bytes.
void StreamWriter::bit(quint16& probability, unsigned value)
{
    const quint32 bound = (range >> 11) * probability;
    if (value == 0) {
        range = bound;
        probability = quint16(probability + ((2048 - probability) >> 5));
    } else {
        low += bound;
        range -= bound;
        probability = quint16(probability - (probability >> 5));
    }
    while (range < (1u << 24)) {
        range <<= 8;
        shiftLow();
    }
}

// Codes bits from the most significant, each with the probability picked by the bits before it; m
// walks a tree rooted at 1, using indices 1 to 2^numBits - 1.
void StreamWriter::bitTree(quint16* probabilities, unsigned numBits, unsigned value)
{
    unsigned m = 1;
    for (unsigned i = numBits; i-- > 0;) {
        const unsigned b = (value >> i) & 1;
        bit(probabilities[m], b);
        m = (m << 1) | b;
    }
}

void StreamWriter::reverseBitTree(quint16* probabilities, unsigned numBits, unsigned value)
{
    unsigned m = 1;
    for (unsigned i = 0; i < numBits; ++i) {
        const unsigned b = (value >> i) & 1;
        bit(probabilities[m], b);
        m = (m << 1) | b;
    }
}

// Bits at a fixed probability of one half, by halving range; no table is touched.
void StreamWriter::directBits(quint32 value, unsigned numBits)
{
    while (numBits-- > 0) {
        range >>= 1;
        if ((value >> numBits) & 1)
            low += range;
        while (range < (1u << 24)) {
            range <<= 8;
            shiftLow();
        }
    }
}

void StreamWriter::length(std::vector<quint16>& model, unsigned posState, unsigned len)
{
    // len must be at least 2; after the subtraction 0..7 use this position state's low tree, 8..15
    // its mid tree, the rest the shared 8-bit tree, up to length 273.
    len -= 2;
    if (len < 8) {
        bit(model[0], 0);
        bitTree(&model[LengthLow + posState * 8], 3, len);
    } else if (len < 16) {
        bit(model[0], 1);
        bit(model[1], 0);
        bitTree(&model[LengthMid + posState * 8], 3, len - 8);
    } else {
        bit(model[0], 1);
        bit(model[1], 1);
        bitTree(&model[LengthHigh], 8, len - 16);
    }
}

quint8 StreamWriter::byteAt(quint32 distance) const
{
    // Distance 0 is the last byte produced; a distance reaching before the start gives 0.
    const qint64 index = qint64(produced.size()) - qint64(distance) - 1;
    return index >= 0 && index < produced.size() ? quint8(produced.at(int(index))) : 0;
}

void StreamWriter::literal(quint8 byte)
{
    bit(isMatch[state * 16 + posState()], 0);
    const unsigned prevByte = produced.isEmpty() ? 0 : quint8(produced.back());
    // With lc=3 and lp=0 the top three bits of the previous byte select one of eight tables.
    quint16* probs = &literalProbs[0x300 * (prevByte >> 5)];
    unsigned context = 1;
    // After a match or rep (states 7 and up) each bit is coded against the byte at rep0, using the
    // tables at 0x100 or 0x200, until a bit differs from it; the rest use the plain table.
    bool matched = state >= 7;
    const unsigned matchByte = byteAt(rep0);
    for (int i = 7; i >= 0; --i) {
        const unsigned b = (byte >> i) & 1;
        if (matched) {
            const unsigned matchBit = (matchByte >> i) & 1;
            bit(probs[((1 + matchBit) << 8) + context], b);
            matched = matchBit == b;
        } else {
            bit(probs[context], b);
        }
        context = (context << 1) | b;
    }
    state = state < 4 ? 0 : (state < 10 ? state - 3 : state - 6);
    produced.append(char(byte));
    ++position;
}

void StreamWriter::literals(const QByteArray& bytes)
{
    for (char c : bytes)
        literal(quint8(c));
}

void StreamWriter::match(quint32 distance, unsigned len)
{
    bit(isMatch[state * 16 + posState()], 1);
    bit(isRep[state], 0);
    length(matchLength, posState(), len);
    state = state < 7 ? 7 : 10;

    const unsigned lenState = std::min(len - 2, 3u);
    unsigned slot;
    if (distance < 4) {
        slot = distance;
    } else {
        unsigned top = 31;
        while (!(distance >> top))
            --top;
        // Twice the index of the top set bit plus the bit below it: distance 100 has top bit 6 and
        // next bit 1, so slot 13, 5 extra bits over a base of 96.
        slot = 2 * top + ((distance >> (top - 1)) & 1);
    }
    bitTree(&posSlot[lenState * 64], 6, slot);
    if (slot >= 4) {
        const unsigned numDirectBits = (slot >> 1) - 1;
        const quint32 base = (2 | (slot & 1)) << numDirectBits;
        const quint32 reduced = distance - base;
        // Slots below 14 code every extra bit with a reverse tree at posEncoders[base - slot] (83
        // for distance 100); larger slots send all but the low 4 as direct bits and those 4
        // through align.
        if (slot < 14) {
            reverseBitTree(&posEncoders[base - slot], numDirectBits, reduced);
        } else {
            directBits(reduced >> 4, numDirectBits - 4);
            reverseBitTree(align.data(), 4, reduced & 15);
        }
    }
    rep0 = distance;
    // Byte by byte, so a length beyond distance+1 repeats bytes just copied, as an overlapping
    // decoder copy does.
    for (unsigned i = 0; i < len; ++i)
        produced.append(char(byteAt(distance)));
    position += len;
}

void StreamWriter::shortRep()
{
    bit(isMatch[state * 16 + posState()], 1);
    bit(isRep[state], 1);
    bit(isRepG0[state], 0);
    bit(isRep0Long[state * 16 + posState()], 0);
    state = state < 7 ? 9 : 11;
    produced.append(char(byteAt(rep0)));
    ++position;
}

void StreamWriter::endMarker()
{
    // The marker is a length-2 match at distance 0xFFFFFFFF (slot 63, 26 direct and 4 align bits);
    // it adds no output, so produced and position are restored, while state and rep0 keep the
    // match's values.
    const QByteArray kept = produced;
    const quint64 keptPosition = position;
    match(0xFFFFFFFF, 2);
    produced = kept;
    position = keptPosition;
}

QByteArray StreamWriter::file(bool declared, quint32 dictSize) const
{
    return withHeader(declared, quint64(produced.size()), dictSize);
}

QByteArray StreamWriter::fileDeclaring(quint64 declaredSize) const
{
    return withHeader(true, declaredSize, 1u << 16);
}

QByteArray StreamWriter::withHeader(bool declared, quint64 declaredSize, quint32 dictSize) const
{
    // Flushes a copy, so the writer can keep adding symbols after a file is taken; five shiftLow
    // calls push out the cache and the four bytes of low.
    StreamWriter flushed = *this;
    for (int i = 0; i < 5; ++i)
        flushed.shiftLow();
    // The default Settings give the header the writer's fixed lc=3, lp=0, pb=2.
    Settings settings;
    settings.dictSize = dictSize;
    return header(settings, declared, declaredSize) + flushed.stream;
}

} // namespace LzmaTest
