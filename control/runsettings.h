#pragma once

#include <QSettings>
#include <QVariant>

// What "updater.ini" in the game folder keeps between starts about the runs:
// whether a full check was interrupted, the versions the last run installed,
// when the self-update was last looked for, and the chosen language. The
// file is opened in the working folder at construction.
class RunSettings
{
public:
    RunSettings();

    bool fullCheckRunning() const;
    void setFullCheckRunning(bool running);

    // Invalid when no run has recorded one yet.
    QVariant clientVersion() const;
    QVariant languageVersion() const;
    void recordVersions(float client, float language);

    // True when the self-update was not looked for within the last hour.
    bool selfCheckDue(quint32 now) const;
    // Written to disk at once: a self-update may restart the program next.
    void recordSelfCheck(quint32 now);

    // The language chosen in the window ("locale"): "en" or "ru", and "ru"
    // when none was chosen or the file holds a code without a catalogue.
    QString language() const;
    // The language files count as out of date until the next run installs
    // them. Written to disk at once: a new copy reads the file next.
    void switchLanguage(const QString& code);

    // Archives downloaded at once ("parallel_downloads", 1 to 32, default
    // 8): fewer for a player whose router drops many connections, more for
    // one far from the server.
    int parallelDownloads() const;

    // Puts every change on disk, for whatever starts next.
    void sync();

private:
    QSettings settings;
};
