#pragma once

#include <QMap>
#include <QString>

// The copy that a restart starts, seen from the tests: the restarted program
// records how it found the world in "newcopy.txt" of its working folder, and
// the tests (and the lingering old copy) wait for that record.
namespace RestartProbe {

// Takes the single-instance key as the program would and writes the record:
// "arguments" (count), "key_was_free" (1 or 0), "locale" and
// "has_lang_version" (1 or 0) as read from "updater.ini" at that moment.
bool record(int argumentCount);

// The record in `folder` as key/value pairs, once it exists; empty when it
// has not appeared within `ms` milliseconds.
QMap<QString, QString> waitForRecord(const QString& folder, int ms);

} // namespace RestartProbe
