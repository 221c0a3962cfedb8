#pragma once

#include "net/mirrorset.h"
#include "tools/publish/deltapublish.h"
#include "tools/publish/filedigest.h"

#include <QStringList>
#include <QVector>

#include <optional>

// One "archive" element of a published patch list.
struct PublishedFile
{
    QString name;       // backslash-separated
    FileDigest source;  // "size" and "original"
    FileDigest archive; // "checksum", "length" and "sha256"
    QVector<PublishedDelta> deltas; // "delta" children, newest base first
};

// The patch list document of one publication.
QByteArray patchListDocument(const QVector<PublishedFile>& files, quint64 sequence);

struct PublishedList
{
    qint32 id = 0;
    QString lang; // empty for the common list
    QString version;
    QString url;  // ends in "/": the updater appends "patchlist.xml" and the archive paths
    // The one list file for this place: its SHA-256 (lower-case hex) and
    // length; the role follows from `lang`.
    QString sha256;
    qint64 length = -1;
};

struct PublishedUpdater
{
    QString url;
    QString version;
    QString localName;
    QString signature;        // of the archive alone, for older updaters
    QString releaseSignature; // of UpdateSignature::releaseMessage()
};

// What "updater/options.v2.xml" announces.
struct OptionsContent
{
    quint64 sequence = 0;
    qint64 expiresAt = 0; // seconds since 1970; 0: not written
    bool sequenceReset = false;
    QString title;
    QString uid;
    QString optionsUrl;
    // Copies of the tree whose base is `mirrorBase` (where the lists are).
    QString mirrorBase;
    QList<Mirror> mirrors;
    QVector<PublishedList> lists;
    std::optional<PublishedUpdater> updater;
    std::optional<int> fullCheckDays;
    QString program; // empty: the updater's default
    bool allowMultipleRun = false;
    QStringList hardCheckMasks;
    QStringList softCheckMasks;
};

QByteArray optionsDocument(const OptionsContent& content);

// The `updater` element of an options document with its attributes as
// written (the last one wins, as in the updater); none when there is none.
std::optional<PublishedUpdater> readPublishedUpdater(const QByteArray& optionsDocument);

// The options document as written by optionsDocument(): what a later run
// carries over when its command line leaves something out. Elements the
// document lacks stay empty.
OptionsContent readPublishedOptions(const QByteArray& optionsDocument);

// Writes through a temporary file and a rename, so a reader sees the old or
// the new document, never half of one. Throws PublishError.
void writePublishedFile(const QString& path, const QByteArray& bytes);
