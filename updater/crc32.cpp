#include "updater/crc32.h"

#include <array>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define KORVEL_CRC_FOLDING 1
#include <immintrin.h>
#endif

namespace {

constexpr quint32 Polynomial = 0xEDB88320u;

// Slicing tables: table[0] is the classic byte-wise table; table[k][b] is the
// CRC of byte b followed by k zero bytes. All built by the compiler.
using SliceTables = std::array<std::array<quint32, 256>, 8>;

constexpr SliceTables makeTables()
{
    SliceTables t{};
    for (quint32 b = 0; b < 256; ++b) {
        quint32 c = b;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) ? (c >> 1) ^ Polynomial : c >> 1;
        t[0][b] = c;
    }
    for (quint32 b = 0; b < 256; ++b)
        for (std::size_t k = 1; k < t.size(); ++k)
            t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFFu];
    return t;
}

constexpr SliceTables tables = makeTables();
static_assert(tables[0][1] == 0x77073096u, "byte table of EDB88320");
static_assert(tables[0][255] == 0x2D02EF8Du, "byte table of EDB88320");

inline quint32 readLe32(const unsigned char* p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// Works on the raw register (no complements).
quint32 updateRegister(quint32 c, const unsigned char* p, std::size_t n)
{
    while (n >= 8) {
        const quint32 lo = readLe32(p) ^ c;
        const quint32 hi = readLe32(p + 4);
        c = tables[7][lo & 0xFF] ^ tables[6][(lo >> 8) & 0xFF] ^ tables[5][(lo >> 16) & 0xFF]
            ^ tables[4][lo >> 24] ^ tables[3][hi & 0xFF] ^ tables[2][(hi >> 8) & 0xFF]
            ^ tables[1][(hi >> 16) & 0xFF] ^ tables[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n--)
        c = tables[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c;
}

#ifdef KORVEL_CRC_FOLDING

// Folds 64-byte blocks with carry-less multiplication: four 128-bit lanes are
// each multiplied by x^(512) mod P and combined with the next block, then the
// lanes are folded into one, which the table finishes together with the tail.
// Constants are x^k mod P for the reflected polynomial, as in Intel's paper
// "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ".
__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i k)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

__attribute__((target("pclmul,sse2"))) quint32 updateRegisterFolding(quint32 c,
                                                                     const unsigned char* p,
                                                                     std::size_t n)
{
    if (n < 64)
        return updateRegister(c, p, n);

    auto load = [](const unsigned char* q) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    };
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(c)));
    __m128i x1 = load(p + 16);
    __m128i x2 = load(p + 32);
    __m128i x3 = load(p + 48);
    p += 64;
    n -= 64;

    const __m128i k512 = _mm_set_epi64x(0x1C6E41596LL, 0x154442BD4LL);
    while (n >= 64) {
        x0 = _mm_xor_si128(fold(x0, k512), load(p));
        x1 = _mm_xor_si128(fold(x1, k512), load(p + 16));
        x2 = _mm_xor_si128(fold(x2, k512), load(p + 32));
        x3 = _mm_xor_si128(fold(x3, k512), load(p + 48));
        p += 64;
        n -= 64;
    }

    const __m128i k128 = _mm_set_epi64x(0x0CCAA009ELL, 0x1751997D0LL);
    x0 = _mm_xor_si128(fold(x0, k128), x1);
    x0 = _mm_xor_si128(fold(x0, k128), x2);
    x0 = _mm_xor_si128(fold(x0, k128), x3);
    while (n >= 16) {
        x0 = _mm_xor_si128(fold(x0, k128), load(p));
        p += 16;
        n -= 16;
    }

    unsigned char folded[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), x0);
    return updateRegister(updateRegister(0, folded, sizeof folded), p, n);
}

bool cpuHasFolding()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
}

const bool foldingAvailable = cpuHasFolding();

#endif

} // namespace

quint32 crc32UpdatePortable(quint32 crc, const char* data, int length)
{
    if (length <= 0)
        return crc;
    return ~updateRegister(~crc, reinterpret_cast<const unsigned char*>(data), std::size_t(length));
}

bool crc32FoldingAvailable()
{
#ifdef KORVEL_CRC_FOLDING
    return foldingAvailable;
#else
    return false;
#endif
}

quint32 crc32UpdateFolding(quint32 crc, const char* data, int length)
{
#ifdef KORVEL_CRC_FOLDING
    if (length <= 0)
        return crc;
    return ~updateRegisterFolding(~crc, reinterpret_cast<const unsigned char*>(data),
                                  std::size_t(length));
#else
    return crc32UpdatePortable(crc, data, length);
#endif
}

quint32 crc32Update(quint32 crc, const char* data, int length)
{
    return crc32FoldingAvailable() ? crc32UpdateFolding(crc, data, length)
                                   : crc32UpdatePortable(crc, data, length);
}
