/*
 * Deletes files that earlier runs recorded but that no current patch list names any more. It first
 * checks that every list contributed entries, then compares the recorded names, case-folded, with
 * the listed ones. It skips unsafe names, reserved names and names matching the soft-check masks.
 * After each removal, the folders left empty are deleted.
 */
#include "updater/unlistedfiles.h"

#include "options/remoteoptions.h"
#include "platform/gamepath.h"
#include "updater/patchlistfetch.h"
#include "updater/recordedfiles.h"
#include "updater/updaterlog.h"

#include <QDebug>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

bool everyListNamesFiles(const ListedClient& client)
{
    // Entries carry their list's URL as baseUrl, so a list that produced no entry fails this test.
    // An empty list of URLs passes.
    return std::all_of(client.listUrls.cbegin(), client.listUrls.cend(), [&client](const QString& url) {
        return std::any_of(client.entries.cbegin(), client.entries.cend(),
                           [&url](const PatchEntry& entry) { return entry.baseUrl == url; });
    });
}

} // namespace

QStringList removeUnlistedFiles(const ListedClient& client, const QList<PatchEntry>& records,
                                const RemoteOptions& options)
{
    if (!everyListNamesFiles(client)) {
        qCDebug(updaterLog) << "A patch list names no file: no file is removed";
        return {};
    }
    QSet<QString> listed;
    for (const PatchEntry& entry : client.entries)
        listed.insert(diskPath(entry.filename).toCaseFolded());
    const QStringList reserved = reservedNames(options);
    QStringList forgotten;
    for (const PatchEntry& record : records) {
        const QString path = diskPath(record.filename);
        if (listed.contains(path.toCaseFolded()) || !isSafeFileName(record.filename)
            || isReservedName(record.filename, reserved)
            || anyFileMaskMatches(options.softCheckMasks, record.filename))
            continue;
        switch (removeGameFile(path)) {
        case GameFileRemoval::Removed:
            qCDebug(updaterLog) << "Removed file no longer listed:" << record.filename;
            forgotten << record.filename;
            removeEmptiedFolders(QFileInfo(path).path());
            break;
        case GameFileRemoval::Absent:
            // The file is already gone, so its record is dropped as well. Refused and failed files
            // stay recorded and are tried again by a later run.
            forgotten << record.filename;
            break;
        case GameFileRemoval::Refused:
            qCDebug(updaterLog) << "Kept file no longer listed, it is no plain file of the game folder:"
                                << record.filename;
            break;
        case GameFileRemoval::Failed:
            qCWarning(updaterLog) << "Failed to remove file no longer listed:" << record.filename;
            break;
        }
    }
    return forgotten;
}
