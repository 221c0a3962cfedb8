#pragma once

#include <QByteArray>
#include <QString>

// File operations of the publish tool that portable Qt calls cannot do.

// A second name for the file `from`: costs no space and leaves the file as
// it is. False where the file system cannot (the caller then copies).
bool linkFile(const QString& from, const QString& to);

enum class PrivateFileResult { Written, Exists, Failed };
// Creates `path` readable and writable by its owner only, from its first
// byte on, and writes `content`; an existing file is never touched. On
// failure `error` says why and nothing is left at `path`.
PrivateFileResult writePrivateFile(const QString& path, const QByteArray& content, QString& error);

// Swaps the two existing paths in one step. False with `supported` false
// where the system cannot do that (the caller then renames one at a time),
// false with `error` when it failed.
bool exchangePaths(const QString& first, const QString& second, bool& supported, QString& error);
