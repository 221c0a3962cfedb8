#pragma once

#include <QJsonObject>
#include <QString>

// What the updater remembers for the user, outside every game folder: the
// game folder chosen at a first start, and the newest updater version the
// player was told about. "korvel-updater.json" in the user's configuration
// folder (XDG_CONFIG_HOME/Korvel, or AppData\Roaming\Korvel on Windows).
// Read at construction; each change is written at once, as a new file that
// takes the name (never written through a link there), with the working
// folder switched for that moment.
class UserConfig
{
public:
    UserConfig();

    // Empty when none was chosen.
    QString gameFolder() const;
    bool rememberGameFolder(const QString& folder);

    // True, and remembered, the first time it is asked for `version`: a
    // note on a newer updater is shown once per announced version.
    bool noteNewerUpdater(const QString& version);

    // The file, for the tests and the README.
    static QString filePath();

private:
    bool store();

    QJsonObject values;
};
