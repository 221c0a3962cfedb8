/*
 * Flushes QFile, then runs FlushFileBuffers on the handle behind its descriptor.
 */
#include "platform/filesync.h"

#include <QFile>

#include <io.h>
#include <windows.h>

bool syncToDisk(QFile& file)
{
    return file.flush() && FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle())));
}
