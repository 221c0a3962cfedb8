#pragma once

#include <QFile>
#include <QtGlobal>

#include <memory>

class QString;

// The compressed input: a file read in large blocks. The decoder takes bytes
// straight from the block; end of file is only an error once a byte is
// actually needed, so "Unexpected end of file" comes exactly where a
// byte-at-a-time reader would raise it.
//
// Until the end of the file has been seen, at least GuardSize unread bytes
// follow guard(), so the decoder can decode a whole symbol from the block
// without checking each byte. After the end, GuardSize zero bytes follow
// end(): a decoder that read past end() must raise "Unexpected end of
// file" before the symbol has any effect.
class LzmaInStream
{
public:
    // More than one symbol can read (20 bytes at most).
    static constexpr std::size_t GuardSize = 64;

    LzmaInStream();

    bool open(const QString& path);
    void close();
    bool isOpen() const { return file.isOpen(); }

    // One byte, or LzmaError "Unexpected end of file".
    quint8 readByte();

    // Bytes handed out so far.
    quint64 processed() const;

    // Block access for the decoder: bytes in [current(), end()) are unread.
    const quint8* current() const { return cursor; }
    const quint8* end() const { return dataEnd; }
    const quint8* guard() const { return guardPosition; }
    void setCurrent(const quint8* position) { cursor = position; }
    // Keeps the unread bytes from `position` on and reads more behind them;
    // returns their new address (the block start).
    const quint8* topUp(const quint8* position);
    // topUp() for a reader at `position` == end(): returns the next byte's
    // address or raises "Unexpected end of file" when nothing is left.
    const quint8* refill(const quint8* position);

private:
    static constexpr std::size_t BlockSize = 64 * 1024;

    QFile file;
    std::unique_ptr<quint8[]> block;
    const quint8* cursor = nullptr;
    const quint8* dataEnd = nullptr;
    const quint8* guardPosition = nullptr;
    bool endOfFile = false;
    quint64 blockOffset = 0; // file offset of block[0]
};

[[noreturn]] void throwUnexpectedEndOfFile();

// The plain output: a file and the count of bytes written to it.
class LzmaOutStream
{
public:
    // A file of its own, truncated.
    bool open(const QString& path);
    // A file the caller opened and keeps (and commits or discards).
    void attach(QFile& target);
    // Closes its own file, or hands the caller's back with every byte
    // written to it. Returns false when the file could not be written completely.
    bool close();
    bool isOpen() const { return file != nullptr; }

    // Writes all bytes or raises "File writing error".
    void write(const quint8* data, std::size_t size);
    // Hands buffered bytes to the system; raises "File writing error".
    void flush();

    quint64 processed() const { return written; }

private:
    QFile ownFile;
    QFile* file = nullptr;
    quint64 written = 0;
};
