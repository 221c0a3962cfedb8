#pragma once

#include <QMetaType>
#include <QString>

// What the engine is doing at one moment, as it reports it: no words, only
// the activity, the file and how far it got. ProgressRows words it.
struct ProgressStep
{
    enum class Activity {
        LoadingLists, // `fraction` of the patch lists has arrived
        Checking,     // `file` is the latest checked one
        Fetching,     // `file` waits for, or receives, its archive
        Verifying,    // `file`'s archive is complete and being checked
        Installing,   // `file` is being unpacked into place
    };
    Activity activity = Activity::LoadingLists;
    QString file;  // the list's name; empty while the lists load
    int done = 0;  // files finished before this one
    int count = 0; // files of this phase; 0 while the lists load
    float fraction = 0; // of the lists, while they load
    qint64 received = 0;
    qint64 expected = -1; // the archive's length once the server names it
};
Q_DECLARE_METATYPE(ProgressStep)

// One row of the progress display.
struct ProgressRow
{
    float item = 0;  // of the current file
    float total = 0; // of the files, the current one excluded
    int index = 0;   // 1-based; 0 while the lists load
    int count = 0;
    QString message; // translated, for the player; may be empty
};

// Turns the engine's steps into the rows the window and the headless
// progress show. The texts are those of the engine's catalogue context.
class ProgressRows
{
public:
    // Translates the texts once: rows are built far more often than the
    // language changes (it never does during a run).
    ProgressRows();

    ProgressRow rowFor(const ProgressStep& step) const;

private:
    QString loading;
    QString checking;
    QString downloading;
    QString downloadingPart;
    QString updating;
};
