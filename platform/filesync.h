#pragma once

class QFile;

// Hands what was written to the open file down to the disk itself (fsync;
// FlushFileBuffers on Windows), so that a power cut cannot leave a renamed
// file empty. QFile's own buffer is flushed first.
bool syncToDisk(QFile& file);
