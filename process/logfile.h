#pragma once

#include <QtGlobal>

class QDateTime;
class QString;

// Sends every debug line to `fileName` in the working folder, and to stderr
// unless `toStderr` is false (the headless command keeps stderr for errors).
// The previous run's file is kept as `fileName` + ".1": that pair is what
// players attach when they ask for help.
void installLogFile(const QString& fileName, bool toStderr = true);

// Sends every debug line to stderr alone, in the same form: for a copy that
// must not touch the log of the copy that runs.
void installStderrLog();

// One entry of the log, without its last line end: the local time to the
// millisecond, the level in brackets, then the message as it was written,
// for example "2026-12-16 02:40:11.123 [warning] Failed to write updater.ini".
// Each line of a message of several lines gets the same start, so that any
// line can be read, or filtered by level, on its own.
// Levels: debug, info, warning, error, fatal.
QString formatLogLine(QtMsgType type, const QDateTime& time, const QString& message);
