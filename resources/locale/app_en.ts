<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>MainWindow</name>
    <message>
        <source>Menu</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>Check files</source>
        <translation>Check files</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Russian</source>
        <translation>Russian</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Minimize</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Site</source>
        <translation>Site</translation>
    </message>
    <message>
        <source>Forum</source>
        <translation>Forum</translation>
    </message>
    <message>
        <source>Discord</source>
        <translation>Discord</translation>
    </message>
    <message>
        <source>VK</source>
        <translation>VK</translation>
    </message>
    <message>
        <source>Personal account</source>
        <translation>Personal account</translation>
    </message>
    <message>
        <source>Play the first video</source>
        <translation>Play the first video</translation>
    </message>
    <message>
        <source>Play the second video</source>
        <translation>Play the second video</translation>
    </message>
    <message>
        <source>Remove the game...</source>
        <translation>Remove the game...</translation>
    </message>
    <message>
        <source>Another updater is working on this game folder. Please, wait until it has finished.</source>
        <translation>Another updater is working on this game folder. Please, wait until it has finished.</translation>
    </message>
    <message>
        <source>Checking for a newer updater...</source>
        <translation>Checking for a newer updater...</translation>
    </message>
    <message>
        <source>The updater could not update itself. You can start the game as it is or try again.</source>
        <translation>The updater could not update itself. You can start the game as it is or try again.</translation>
    </message>
    <message>
        <source>The update is not finished. Start the game anyway?</source>
        <translation>The update is not finished. Start the game anyway?</translation>
    </message>
    <message>
        <source>The update is not finished.</source>
        <translation>The update is not finished.</translation>
    </message>
    <message>
        <source>The update is not finished (files still to come: %1).</source>
        <translation>The update is not finished (files still to come: %1).</translation>
    </message>
    <message>
        <source>A file of the update is missing on the server. Please, tell the game&apos;s support.</source>
        <translation>A file of the update is missing on the server. Please, tell the game&apos;s support.</translation>
    </message>
    <message>
        <source>Brinmoor</source>
        <translation>Brinmoor</translation>
    </message>
    <message>
        <source>Ready to launch.</source>
        <translation>Ready to launch.</translation>
    </message>
    <message>
        <source>The update information could not be verified. The game files were not changed.</source>
        <translation>The update information could not be verified. The game files were not changed.</translation>
    </message>
    <message>
        <source>The update information is out of date. The game files were not changed.</source>
        <translation>The update information is out of date. The game files were not changed.</translation>
    </message>
    <message>
        <source>? Mb/s</source>
        <translation>? Mb/s</translation>
    </message>
    <message>
        <source>Are you really want to cancel update?</source>
        <translation>Are you really want to cancel update?</translation>
    </message>
    <message>
        <source>Are you sure you want to switch language? Application needed to be restarted in order to apply changes.</source>
        <translation>Are you sure you want to switch language? Application needed to be restarted in order to apply changes.</translation>
    </message>
    <message>
        <source>%1, %2 left</source>
        <translation>%1, %2 left</translation>
    </message>
    <message>
        <source>Completed.</source>
        <translation>Completed.</translation>
    </message>
    <message>
        <source>Connection has broken or server was shut down for maintenance.</source>
        <translation>Connection has broken or server was shut down for maintenance.</translation>
    </message>
    <message>
        <source>Initialization...</source>
        <translation>Initialization...</translation>
    </message>
    <message>
        <source>Update has been failed due to server maintenance. 
Do you want to launch game or retry update?</source>
        <translation>Update has been failed due to server maintenance. 
Do you want to launch game or retry update?</translation>
    </message>
    <message>
        <source>Update is in progress. Are you sure you want to quit?</source>
        <translation>Update is in progress. Are you sure you want to quit?</translation>
    </message>
    <message>
        <source>Updating system/korvel.exe</source>
        <translation>Updating system/korvel.exe</translation>
    </message>
    <message>
        <source>v1.0</source>
        <translation>v1.0</translation>
    </message>
    <message>
        <source>Connection lost. Retrying in %1 s (attempt %2 of %3)...</source>
        <translation>Connection lost. Retrying in %1 s (attempt %2 of %3)...</translation>
    </message>
</context>
<context>
    <name>SelfUpdate</name>
    <message>
        <source>A newer updater (version %1) is available. This copy cannot replace itself where it is installed: update it with your system&apos;s package manager, or download it again from the game&apos;s site.</source>
        <translation>A newer updater (version %1) is available. This copy cannot replace itself where it is installed: update it with your system&apos;s package manager, or download it again from the game&apos;s site.</translation>
    </message>
    <message>
        <source>Downloaded archive is corrupted. Please, try to relaunch updater.</source>
        <translation>Downloaded archive is corrupted. Please, try to relaunch updater.</translation>
    </message>
    <message>
        <source>Failed to recieve update information. Network connection unavailable or server shut down for maintenance.</source>
        <translation>Failed to recieve update information. Network connection unavailable or server shut down for maintenance.</translation>
    </message>
    <message>
        <source>Failed to save downloaded archive. Please, try to run application with administrative rights.</source>
        <translation>Failed to save downloaded archive. Please, try to run application with administrative rights.</translation>
    </message>
    <message>
        <source>The updater update cannot be verified. Please, download the updater again from the game&apos;s site.</source>
        <translation>The updater update cannot be verified. Please, download the updater again from the game&apos;s site.</translation>
    </message>
    <message>
        <source>Updater was failed to load update information.</source>
        <translation>Updater was failed to load update information.</translation>
    </message>
</context>
<context>
    <name>SelfUpdateDialog</name>
    <message>
        <source>%1, %2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>Downloading the new updater: %1 MiB</source>
        <translation>Downloading the new updater: %1 MiB</translation>
    </message>
    <message>
        <source>Downloading the new updater: %1 of %2 MiB</source>
        <translation>Downloading the new updater: %1 of %2 MiB</translation>
    </message>
    <message>
        <source>Updater checks for self updates.
Please, wait...</source>
        <translation>Updater checks for self updates.
Please, wait...</translation>
    </message>
</context>
<context>
    <name>Updater</name>
    <message>
        <source>Downloading file %1</source>
        <translation>Downloading file %1</translation>
    </message>
    <message>
        <source>File %1 lies behind a link that leads out of the game folder. Please, remove the link and repeat update.</source>
        <translation>File %1 lies behind a link that leads out of the game folder. Please, remove the link and repeat update.</translation>
    </message>
    <message>
        <source>The update information could not be verified. The game files were not changed.</source>
        <translation>The update information could not be verified. The game files were not changed.</translation>
    </message>
    <message>
        <source>Checking file %1</source>
        <translation>Checking file %1</translation>
    </message>
    <message>
        <source>Downloaded patch file %1 is corrupted. Please, try to relaunch updater or repeat update.</source>
        <translation>Downloaded patch file %1 is corrupted. Please, try to relaunch updater or repeat update.</translation>
    </message>
    <message>
        <source>Downloading file %1 (%2/%3 MB)</source>
        <translation>Downloading file %1 (%2/%3 Mb)</translation>
    </message>
    <message>
        <source>Failed remove file: %1. Please, remove the file and restart downloading. Code: %2.</source>
        <translation>Failed remove file: %1. Please, remove the file and restart downloading. Code: %2.</translation>
    </message>
    <message>
        <source>The file %1 is in use: the game is still running. Close the game and repeat the update.</source>
        <translation>The file %1 is in use: the game is still running. Close the game and repeat the update.</translation>
    </message>
    <message>
        <source>The update names one file twice, in different case: %1 and %2. The game files were not changed.</source>
        <translation>The update names one file twice, in different case: %1 and %2. The game files were not changed.</translation>
    </message>
    <message>
        <source>Failed to load patch list. Please, try again or relaunch updater.</source>
        <translation>Failed to load patch list. Please, try again or relaunch updater.</translation>
    </message>
    <message>
        <source>Failed to save downloaded file to disk. Please, try again or relaunch updater.</source>
        <translation>Failed to save downloaded file to disk. Please, try again or relaunch updater.</translation>
    </message>
    <message>
        <source>Failed to unpack archive file: %1. Please, restart downloading.</source>
        <translation>Failed to unpack archive file: %1. Please, restart downloading.</translation>
    </message>
    <message>
        <source>Loading patch list...</source>
        <translation>Loading patch list...</translation>
    </message>
    <message>
        <source>Updater failed to create temporary directory for downloaded files. Please, try to run updater with administrative rights.</source>
        <translation>Updater failed to create temporary directory for downloaded files. Please, try to run updater with administrative rights.</translation>
    </message>
    <message>
        <source>Updating file %1</source>
        <translation>Updating file %1</translation>
    </message>
    <message>
        <source>Not enough free disk space for the update: %1 more is needed. Please, free some space and repeat update.</source>
        <translation>Not enough free disk space for the update: %1 more is needed. Please, free some space and repeat update.</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 GB</translation>
    </message>
</context>
<context>
    <name>RunController</name>
    <message>
        <source>Failed to write file %1. Please, check that the disk is not full and that the game folder may be written to, then relaunch updater.</source>
        <translation>Failed to write file %1. Please, check that the disk is not full and that the game folder may be written to, then relaunch updater.</translation>
    </message>
    <message>
        <source>the file is not a program this system can run.</source>
        <translation>the file is not a program this system can run.</translation>
    </message>
    <message>
        <source>system error %1.</source>
        <translation>system error %1.</translation>
    </message>
    <message>
        <source>its path leads out of the game folder.</source>
        <translation>its path leads out of the game folder.</translation>
    </message>
    <message>
        <source>it may not be run (permission denied).</source>
        <translation>it may not be run (permission denied).</translation>
    </message>
    <message>
        <source>the file does not exist.</source>
        <translation>the file does not exist.</translation>
    </message>
    <message>
        <source>The game program %1 could not be started: %2</source>
        <translation>The game program %1 could not be started: %2</translation>
    </message>
</context>
<context>
    <name>GameFolderChooser</name>
    <message>
        <source>%1 GB free</source>
        <translation>%1 GB free</translation>
    </message>
    <message>
        <source>%1 MB free</source>
        <translation>%1 MB free</translation>
    </message>
    <message>
        <source>The folder %1 holds files, but no game installed by the updater. Files of the game will replace files of the same name there. Install the game in this folder?</source>
        <translation>The folder %1 holds files, but no game installed by the updater. Files of the game will replace files of the same name there. Install the game in this folder?</translation>
    </message>
    <message>
        <source>Other folder...</source>
        <translation>Other folder...</translation>
    </message>
    <message>
        <source>Where shall the game be installed?</source>
        <translation>Where shall the game be installed?</translation>
    </message>
    <message>
        <source>This folder cannot hold the game: %1.</source>
        <translation>This folder cannot hold the game: %1.</translation>
    </message>
    <message>
        <source>Game folder</source>
        <translation>Game folder</translation>
    </message>
</context>
<context>
    <name>BasicDialog</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Retry</translation>
    </message>
</context>
<context>
    <name>GameRemovalPrompt</name>
    <message>
        <source>Remove the game from %1?
%2 game files and %3 files of the updater go, with the folders they leave empty. Files the updater did not install stay.</source>
        <translation>Remove the game from %1?
%2 game files and %3 files of the updater go, with the folders they leave empty. Files the updater did not install stay.</translation>
    </message>
    <message>
        <source>The game was removed: %1 files. The updater closes now.</source>
        <translation>The game was removed: %1 files. The updater closes now.</translation>
    </message>
    <message>
        <source>%1 game files could not be removed. Please, close the game and try again.</source>
        <translation>%1 game files could not be removed. Please, close the game and try again.</translation>
    </message>
</context>
</TS>
