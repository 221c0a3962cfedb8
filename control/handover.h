#pragma once

class QString;
struct RunConfiguration;

// Hands the game folder over to a new copy of the program that starts
// before this one ends (after a self-update, a language switch): frees the
// single-instance key and the folder's lock, then starts the copy at
// `program` as `configuration` says. False when it did not start; the key
// and the lock are free either way.
bool handOverToNewCopy(const QString& program, const RunConfiguration& configuration);
