/*
 * Keeps an in-memory copy of the ini file's keys and applies each change to both that copy and the
 * file.
 */
#include "state/statestore.h"

#include "platform/inifile.h"

#include <QDebug>
#include <QSettings>

// QSettings reads the file as it always has; it never writes it.
StateStore::StateStore(const QString& path)
    : path(path)
{
    // A missing file simply yields no keys.
    const QSettings file(path, QSettings::IniFormat);
    for (const QString& key : file.allKeys())
        values.insert(key, file.value(key));
}

bool StateStore::write(const QList<QPair<QString, QString>>& changes)
{
    for (const auto& change : changes) {
        // A null text deletes the key; an empty but non-null text is stored.
        if (change.second.isNull())
            values.remove(change.first);
        else
            values.insert(change.first, change.second);
    }
    if (updateIniFile(path, changes))
        return true;
    qWarning().noquote() << "Failed to write" << path;
    return false;
}
