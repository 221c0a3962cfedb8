#pragma once

class QString;

// Sends every debug line to `fileName` in the working folder, and to stderr
// unless `toStderr` is false (the headless command keeps stderr for errors).
// The previous run's file is kept as `fileName` + ".1": that pair is what
// players attach when they ask for help.
void installLogFile(const QString& fileName, bool toStderr = true);
