#pragma once

class QSharedMemory;
class QString;

// The environment variable that overrides the single-instance key, so that
// tests and side-by-side installs do not share one guard.
constexpr char InstanceKeyVariable[] = "KORVEL_INSTANCE_KEY";

// The key of the single-instance guard: "KorvelUpdater" unless the variable
// above holds another. A restarted copy inherits the environment, and with it
// the key.
QString singleInstanceKey();

// Takes the single-instance key: creates the guard's 1-byte segment.
// Returns false when another live copy holds it.
//
// On Unix a System V segment outlives a holder that crashed or was killed,
// which would lock every later copy out. A segment that nobody is attached
// to any more is such a leftover: attaching and detaching once removes it,
// after which the creation is tried again. A live holder stays attached, so
// it keeps the key.
bool acquireSingleInstance(QSharedMemory& guard);
