#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// One change of a top-level key: a null value removes the key. Values are
// written as they are, so they must be plain text that QSettings reads back
// unchanged (digits, "true", a language code, a version number).
using IniChange = QPair<QString, QString>;

// Applies the changes to the "[General]" section (the top level QSettings
// reads) of an INI file in the game folder and writes it as AtomicFile does:
// every other line (other keys, other sections, comments) stays as it was,
// and the file is read and replaced without following a link. QSettings'
// own writing would follow a link at the file's name.
bool updateIniFile(const QString& relativePath, const QList<IniChange>& changes);

// The text of an INI file with the changes applied, as updateIniFile writes it.
QByteArray withIniChanges(const QByteArray& text, const QList<IniChange>& changes);
