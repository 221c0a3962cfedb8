#pragma once

class QFile;

// Lets the open file be run as a program, on the file itself (fchmod), never
// by name: a name can be swapped for a link. Windows has no such bit: true.
bool makeExecutable(QFile& file);
