#pragma once

// One updater per game folder: "updater.lock" in the working folder, locked
// from the start until the process ends. Beside the machine-wide single-
// instance key, this keeps a headless run and the window, or two installs of
// the updater under other keys, from working on one folder at once.
namespace GameFolderLock {

// Takes the lock of the working folder; false when another updater holds
// it. A folder where the lock file cannot be made (read-only) is no one's
// to take: the run then meets the folder's own refusal and tells it.
bool acquire();
// Frees it for a new copy of this program that is started before this one
// ends (a self-update, a language switch).
void releaseForSuccessor();

} // namespace GameFolderLock
