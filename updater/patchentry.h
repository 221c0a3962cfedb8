#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

// A delta that makes a list's file from one exact older version (its
// base), from a signed list: every field is required.
struct DeltaRecord
{
    QString path;            // on the server, relative to the list's folder, "/"-separated
    qint64 length = -1;      // of the delta
    QByteArray sha256;       // of the delta, lower-case hexadecimal
    QByteArray targetSha256; // of the file it makes
    qint32 baseSize = 0;
    quint32 baseCrc = 0;
    QByteArray baseSha256;
};

// One file of a patch list, or one record of the local file list.
struct PatchEntry
{
    QString baseUrl;  // patch list URL the entry came from; empty for local records
    QString filename; // backslash-separated, relative to the game folder
    quint32 checksum = 0; // CRC-32 of the compressed archive
    quint32 original = 0; // CRC-32 of the client file
    qint32 size = 0;      // length of the client file
    // Of the archive, from signed patch lists; empty and -1 when the list
    // does not say (older lists, and the local list).
    QByteArray archiveSha256 = {}; // lower-case hexadecimal
    qint64 archiveLength = -1;
    // The "delta" children of the list's record, newest base first; none
    // for older lists and the local list.
    QVector<DeltaRecord> deltas = {};
};

// A downloaded patch list: `valid` only for well-formed XML whose document
// element is "patchlist"; anything else (an HTML page, an empty body, a
// document too deeply nested) is no patch list and gives no entries.
struct PatchListDocument
{
    bool valid = false;
    QList<PatchEntry> entries;
};

// The "archive" children of the document element, in document order,
// duplicates kept, each with its first MaxDeltasPerFile well-formed "delta"
// children; other deeper elements are ignored.
constexpr int MaxDeltasPerFile = 8;
PatchListDocument readPatchList(const QByteArray& body, const QString& baseUrl);

// Attribute readers shared by both list formats: text that does not parse,
// or does not fit, reads as 0.
quint32 parseCrcText(const QString& text);
qint32 parseSizeText(const QString& text);
// 64 hexadecimal digits, lower-cased; empty for anything else.
QByteArray parseSha256Text(const QString& text);
// Upper-case hexadecimal without leading zeros ("0" for zero).
QString formatCrcText(quint32 crc);

// Whether a list file name stays inside the game folder and names the same
// plain file on Windows and Linux: not empty, not absolute, no ":" (drive
// letters, alternate data streams), no control character, no part that ends
// in a dot or a space (so no ".." or "." part) and no part that Windows takes
// for a device (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9, LPT0-9 and the
// superscript COM/LPT 1-3, in any case, with or without an extension), and
// no part the file systems cannot hold: a folder longer than 255 bytes in
// UTF-8, a file name longer than 250 (its archive adds ".lzma").
bool isSafeFileName(const QString& filename);
// Whether an options file mask matches a list file name: "*" is any run of
// characters, "." and "\\" are literal, every other character keeps its
// classic regular-expression meaning; the whole name must match, ignoring case.
bool fileMaskMatches(const QString& mask, const QString& filename);
// Whether one of the masks matches the name.
bool anyFileMaskMatches(const QStringList& masks, const QString& filename);
// The file's path on disk: the list's backslashes become "/".
QString diskPath(const QString& filename);
// The first two names of `entries` that differ only in case (Windows takes
// them for one file, Linux for two); empty when there are none. The same
// name twice is one file on every system and no clash.
QStringList namesDifferingOnlyInCase(const QList<PatchEntry>& entries);
