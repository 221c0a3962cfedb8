#pragma once

class QString;

// Sends every debug line to stderr and to `fileName` in the working folder.
// The previous run's file is kept as `fileName` + ".1": that pair is what
// players attach when they ask for help.
void installLogFile(const QString& fileName);
