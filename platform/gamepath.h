#pragma once

#include <QFile>
#include <QIODevice>
#include <QString>

#include <memory>

// Writing in the game folder without following links. A link already there
// (a linked folder, a link at a file's name) would carry a write, a removal
// or a permission change to a file outside the game folder.
//
// Paths are relative to the working folder (the game folder) and use "/"
// between parts. An absolute path is never a game path: it counts as one
// that leaves the folder.

// True when a folder on the way to the path's last part is a link: any
// existing prefix of the path, up to and including the last part's parent,
// that is a symbolic link (or, on Windows, a junction). The last part itself
// is not looked at. Also true for an absolute path.
bool pathCrossesLink(const QString& relativePath);

// Frees the path for writing: false, and nothing touched, when the path
// crosses a link (whatever sits at its end is outside the game folder);
// otherwise a link at the path itself, dangling or not, is removed (the link,
// never what it points to). True when the path crosses no link and no link is
// left at its end: it is then absent, a file or a folder.
bool makeWritableGamePath(const QString& relativePath);

// QFile::open(mode) for file.fileName() that follows no link at any part of
// the path, even one swapped in after the checks above, and opens only a
// plain file (on Windows: no reparse point); for writing, only one without a
// second name (hard link), whose data would show elsewhere. With NewOnly the
// file is created and nothing at its name, a link included, is opened. False,
// the file left closed, otherwise: never fall back to file.open(). The mode
// means what it means to QFile::open. The file is opened from a descriptor:
// fileName() reads empty afterwards and the object cannot be reopened by name
// (use a new QFile).
bool openNoFollow(QFile& file, QIODevice::OpenMode mode);

enum class GameFileRemoval {
    Removed,
    Absent,  // nothing at the path, or a folder on the way is missing
    Refused, // a link on the way or at the path, or no plain file there
    Failed,  // the system refused (rights, a file in use)
};

// Removes the plain file at the path without following a link at any part
// of it: a link is never removed, nor what it leads to, nor a folder.
GameFileRemoval removeGameFile(const QString& relativePath);

// Removes the link at the path (the link, never what it leads to; a link to
// a folder included).
bool removeLinkEntry(const QString& relativePath);

enum class GameFileReplacement {
    Replaced,
    InUse,  // another program holds the file at `to` open (Windows: the game still runs)
    Failed, // a link on the way, or the system refused
};

// Moves the file at `from` to `to` in one step, replacing what is at `to`:
// a file (whatever its permissions or other names; it is never written) or a
// link (the link itself, never what it leads to). Neither path may cross a
// link. Written through to the disk where the system can be asked to.
GameFileReplacement replaceGameFile(const QString& from, const QString& to);

// True when the name (not followed if a link) is the open file itself: what
// was renamed into place is still what sits there, not something swapped in
// at the temporary name before the rename.
bool nameHoldsFile(const QString& relativePath, QFile& file);

// Reads game files one after another, following no link, as openNoFollow()
// does. Where the system allows, the folder of the last file stays open: a
// check reads thousands of files, folder by folder, and opening each folder
// on the way again for every file would cost more than reading a small file.
class GameFileReader
{
public:
    GameFileReader();
    ~GameFileReader();
    GameFileReader(const GameFileReader&) = delete;
    GameFileReader& operator=(const GameFileReader&) = delete;

    // False when the path is no plain file reached without a link.
    bool open(const QString& relativePath);
    qint64 size() const;
    // Up to `bytes`; 0 at the end, -1 on a failure.
    qint64 read(char* data, qint64 bytes);
    void close();

private:
    struct State;
    std::unique_ptr<State> state;
};
