/*
 * Wraps QFile for the LZMA code. LzmaInStream reads the compressed file into one block, which
 * topUp() refills while keeping the unread bytes, and it tracks the file offset of that block.
 * LzmaOutStream writes to its own file or to a caller's file, counts the bytes and turns short
 * writes into LzmaError.
 */
#include "lzma/lzmastreams.h"

#include "lzma/lzmaerror.h"

#include <QString>

#include <cstring>

void throwUnexpectedEndOfFile()
{
    throw LzmaError("Unexpected end of file");
}

LzmaInStream::LzmaInStream()
    : block(new quint8[BlockSize + GuardSize])
{
}

bool LzmaInStream::open(const QString& path)
{
    close();
    file.setFileName(path);
    cursor = dataEnd = guardPosition = block.get();
    endOfFile = false;
    blockOffset = 0;
    // Blocks are large: QFile's own buffer would only copy them once more.
    return file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void LzmaInStream::close()
{
    file.close();
}

quint8 LzmaInStream::readByte()
{
    if (cursor == dataEnd)
        cursor = refill(cursor);
    return *cursor++;
}

quint64 LzmaInStream::processed() const
{
    // blockOffset counts the bytes dropped from the front of the block, so adding the cursor's
    // offset within the block gives the file position.
    return blockOffset + quint64(cursor - block.get());
}

const quint8* LzmaInStream::topUp(const quint8* position)
{
    quint8* start = block.get();
    // A reader past dataEnd has run into the zero guard, so nothing is kept. Example: at offset
    // 65000 of a full 65536-byte block, 536 bytes move to the start, blockOffset grows by 65000,
    // and up to 65000 bytes are read behind them.
    const std::size_t kept = position < dataEnd ? std::size_t(dataEnd - position) : 0;
    if (!endOfFile) {
        std::memmove(start, position, kept);
        blockOffset += quint64(position - start);
        const std::size_t wanted = BlockSize - kept;
        const qint64 read = file.isOpen() ? file.read(reinterpret_cast<char*>(start + kept), qint64(wanted)) : 0;
        const std::size_t got = read > 0 ? std::size_t(read) : 0;
        // A short read means end of file (or a read error, which ends the
        // data just the same).
        endOfFile = got < wanted;
        dataEnd = start + kept + got;
        position = start;
    }
    if (endOfFile) {
        // The block has GuardSize spare bytes past BlockSize, so the zero guard fits behind any
        // data end.
        std::memset(const_cast<quint8*>(dataEnd), 0, GuardSize);
        guardPosition = dataEnd + GuardSize;
    } else {
        guardPosition = dataEnd - GuardSize;
    }
    cursor = position;
    return position;
}

const quint8* LzmaInStream::refill(const quint8* position)
{
    position = topUp(position);
    if (position >= dataEnd)
        throwUnexpectedEndOfFile();
    return position;
}

bool LzmaOutStream::open(const QString& path)
{
    close();
    ownFile.setFileName(path);
    written = 0;
    if (!ownFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file = &ownFile;
    return true;
}

void LzmaOutStream::attach(QFile& target)
{
    close();
    file = &target;
    written = 0;
}

bool LzmaOutStream::close()
{
    if (!file)
        return true;
    QFile* const closing = file;
    file = nullptr;
    // A caller's file is only flushed and stays open for the caller.
    if (closing != &ownFile)
        return closing->flush();
    // The last buffered bytes reach the system on close; QFile keeps the
    // error of that step.
    closing->close();
    return closing->error() == QFileDevice::NoError;
}

void LzmaOutStream::write(const quint8* data, std::size_t size)
{
    if (size == 0)
        return;
    if (!file || file->write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        throw LzmaError("File writing error");
    written += size;
}

void LzmaOutStream::flush()
{
    if (!file || !file->flush())
        throw LzmaError("File writing error");
}
