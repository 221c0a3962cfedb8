/*
 * Flushes QFile's buffer, then fsyncs its descriptor; false if either step fails.
 */
#include "platform/filesync.h"

#include <QFile>

#include <unistd.h>

bool syncToDisk(QFile& file)
{
    return file.flush() && ::fsync(file.handle()) == 0;
}
