#pragma once

#include <QtGlobal>

// The CRC-32 of zlib and PNG (reflected polynomial EDB88320, preset and final
// complement). Continues `crc` over `length` bytes: starting from 0 and
// feeding a sequence in any number of pieces gives the CRC of the whole
// sequence. A length of 0 or less returns `crc` unchanged.
quint32 crc32Update(quint32 crc, const char* data, int length);

// The two implementations behind crc32Update, exposed so that both can be
// checked on any machine. crc32Update picks the folding one when the CPU has
// carry-less multiplication.
quint32 crc32UpdatePortable(quint32 crc, const char* data, int length);
bool crc32FoldingAvailable();
// Only valid when crc32FoldingAvailable() is true.
quint32 crc32UpdateFolding(quint32 crc, const char* data, int length);
