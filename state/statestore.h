#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVariant>

// "updater.ini" in the game folder: what the updater keeps between starts.
// The one reader and writer of the file in a run; whoever records something
// there is given this store. The file is read at construction; each write
// replaces the file at once (never through a link at its name), keeping the
// keys and lines nobody changed.
class StateStore
{
public:
    explicit StateStore(const QString& path = QStringLiteral("updater.ini"));

    // Invalid when the file does not hold the key.
    QVariant value(const QString& key) const { return values.value(key); }
    // A null text removes the key. The store holds the changes from now on;
    // false when the file could not be replaced (logged as a warning): it
    // then keeps what it held, and the caller tells the fault.
    [[nodiscard]] bool write(const QList<QPair<QString, QString>>& changes);

    QString fileName() const { return path; }

private:
    QString path;
    QMap<QString, QVariant> values;
};
