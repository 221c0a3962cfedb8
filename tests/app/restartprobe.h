#pragma once

#include <QMap>
#include <QString>

class QSharedMemory;

// The copy that a restart starts, seen from the tests: the restarted program
// records how it found the world in "newcopy.txt" of its working folder, and
// the tests (and the lingering old copy) wait for that record.
namespace RestartProbe {

// Takes the single-instance key as the program would, gives it back, and
// then writes the record: "arguments" (count), "key_was_free" (1 or 0),
// "instance_key" (the key it took: a restart must keep a test's own),
// "locale" and "has_lang_version" (1 or 0) as read from "updater.ini" at
// that moment. Once the record exists the key is free for the next test.
bool record(int argumentCount);

// For the stand-in updaters a test starts: takes the key, waiting up to `ms`
// for a copy that a previous test restarted (or another test run on this
// machine) to let it go.
bool takeKey(QSharedMemory& guard, int ms);

// The record in `folder` as key/value pairs, once it exists; empty when it
// has not appeared within `ms` milliseconds.
QMap<QString, QString> waitForRecord(const QString& folder, int ms);

} // namespace RestartProbe
