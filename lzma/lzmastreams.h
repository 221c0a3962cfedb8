#pragma once

#include <QtGlobal>

#include <cstdio>
#include <memory>

class QString;

// Opens a file as a C stream; the path is handed over as UTF-8 (wide on Windows).
std::FILE* openLzmaFile(const QString& path, const char* mode);

// The compressed input: a file read in large blocks. The decoder takes bytes
// straight from the block; end of file is only an error once a byte is
// actually needed, so "Unexpected end of file" comes exactly where a
// byte-at-a-time reader would raise it.
class LzmaInStream
{
public:
    LzmaInStream();

    bool open(const QString& path);
    void close();
    bool isOpen() const { return file != nullptr; }

    // One byte, or LzmaError "Unexpected end of file".
    quint8 readByte();

    // Bytes handed out so far.
    quint64 processed() const;

    // Block access for the decoder: bytes in [current(), end()) are unread.
    const quint8* current() const { return cursor; }
    const quint8* end() const { return blockEnd; }
    void setCurrent(const quint8* position) { cursor = position; }
    // Reads the next block and returns its first byte's address; raises
    // "Unexpected end of file" when nothing is left.
    const quint8* refill();

private:
    static constexpr std::size_t BlockSize = 64 * 1024;

    std::FILE* file = nullptr;
    std::unique_ptr<quint8[]> block;
    const quint8* cursor = nullptr;
    const quint8* blockEnd = nullptr;
    quint64 blockStartOffset = 0;
};

// The plain output: a file and the count of bytes written to it.
class LzmaOutStream
{
public:
    bool open(const QString& path);
    // Returns false when the file could not be written completely.
    bool close();
    bool isOpen() const { return file != nullptr; }

    // Writes all bytes or raises "File writing error".
    void write(const quint8* data, std::size_t size);
    // Hands buffered bytes to the system; raises "File writing error".
    void flush();

    quint64 processed() const { return written; }

private:
    std::FILE* file = nullptr;
    quint64 written = 0;
};
