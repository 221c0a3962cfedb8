#include "lzma/lzmastreams.h"

#include "lzma/lzmaerror.h"

#include <QString>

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

LzmaInStream::LzmaInStream()
    : block(new quint8[BlockSize])
{
}

bool LzmaInStream::open(const QString& path)
{
    close();
    file = openLzmaFile(path, "rb");
    cursor = blockEnd = block.get();
    blockStartOffset = 0;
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
    if (cursor == blockEnd)
        cursor = refill();
    return *cursor++;
}

quint64 LzmaInStream::processed() const
{
    return blockStartOffset + quint64(cursor - block.get());
}

const quint8* LzmaInStream::refill()
{
    blockStartOffset += quint64(blockEnd - block.get());
    const std::size_t got = file ? std::fread(block.get(), 1, BlockSize, file) : 0;
    cursor = block.get();
    blockEnd = cursor + got;
    if (got == 0)
        throw LzmaError("Unexpected end of file");
    return cursor;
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
