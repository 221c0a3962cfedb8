#include "lzma/lzmastreams.h"

#include "lzma/lzmaerror.h"

#include <QString>

#include <cstring>

std::FILE* openLzmaFile(const QString& path, const char* mode)
{
#ifdef Q_OS_WIN
    const QString wideMode = QString::fromLatin1(mode);
    return _wfopen(reinterpret_cast<const wchar_t*>(path.utf16()),
                   reinterpret_cast<const wchar_t*>(wideMode.utf16()));
#else
    return std::fopen(path.toUtf8().constData(), mode);
#endif
}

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
    file = openLzmaFile(path, "rb");
    cursor = dataEnd = guardPosition = block.get();
    endOfFile = false;
    blockOffset = 0;
    return file != nullptr;
}

void LzmaInStream::close()
{
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
}

quint8 LzmaInStream::readByte()
{
    if (cursor == dataEnd)
        cursor = refill(cursor);
    return *cursor++;
}

quint64 LzmaInStream::processed() const
{
    return blockOffset + quint64(cursor - block.get());
}

const quint8* LzmaInStream::topUp(const quint8* position)
{
    quint8* start = block.get();
    const std::size_t kept = position < dataEnd ? std::size_t(dataEnd - position) : 0;
    if (!endOfFile) {
        std::memmove(start, position, kept);
        blockOffset += quint64(position - start);
        const std::size_t wanted = BlockSize - kept;
        const std::size_t got = file ? std::fread(start + kept, 1, wanted, file) : 0;
        // A short read means end of file (or a read error, which ends the
        // data just the same).
        endOfFile = got < wanted;
        dataEnd = start + kept + got;
        position = start;
    }
    if (endOfFile) {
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
    file = openLzmaFile(path, "wb+");
    written = 0;
    return file != nullptr;
}

bool LzmaOutStream::close()
{
    if (!file)
        return true;
    const bool ok = std::fclose(file) == 0;
    file = nullptr;
    return ok;
}

void LzmaOutStream::write(const quint8* data, std::size_t size)
{
    if (size == 0)
        return;
    if (!file || std::fwrite(data, 1, size, file) != size)
        throw LzmaError("File writing error");
    written += size;
}

void LzmaOutStream::flush()
{
    if (!file || std::fflush(file) != 0)
        throw LzmaError("File writing error");
}
