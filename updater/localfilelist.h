#pragma once

#include "updater/patchentry.h"

#include <QDomDocument>
#include <QElapsedTimer>
#include <QHash>
#include <QVector>

class QFile;

// Reader and writer of the local file list "pathlist.xml": a "list" element
// whose "archive" children record the files found up to date or installed.
//
// The document is kept in memory after its first use, so recording a file
// does not re-read the list. Every write replaces the file atomically. By
// default each record is written at once; between beginBatch() and
// endBatch() writes are coalesced to at most one a second, since a record
// lost to a crash only makes the next run check that file again.
class LocalFileList
{
public:
    explicit LocalFileList(const QString& path);
    ~LocalFileList();
    LocalFileList(const LocalFileList&) = delete;
    LocalFileList& operator=(const LocalFileList&) = delete;

    // Replaces the records with the content of the file; a file that cannot
    // be opened or parsed leaves them as they were.
    void readFile();
    // The record stored under this exact name, or a default entry.
    PatchEntry entry(const QString& filename) const;
    // Writes the entry into the list (the records of readFile() stay as read).
    void recordEntry(const PatchEntry& entry);

    void beginBatch();
    void endBatch();

private:
    enum RecordUse { KeepRecords, TakeRecords };
    // The attribute texts of one element as read; null when it has none.
    struct StoredArchive
    {
        QString size;
        QString checksum;
        QString original;
    };

    bool readIndex(QFile& file);
    bool storedIsCurrent(const QString& filename, const QString& size, const QString& checksum,
                         const QString& original) const;

    void ensureDocument();
    void adoptDocument(const QDomDocument& parsed, RecordUse use);
    void writeIfDue();
    void write();

    QString path;
    QHash<QString, PatchEntry> records;

    // Until a record changes, the list is known only by what readFile() took.
    QHash<QString, QVector<StoredArchive>> storedArchives;
    QDomDocument document;
    bool documentLoaded = false;
    QHash<QString, QVector<QDomElement>> elementsByName;
    bool batching = false;
    bool dirty = false;
    QElapsedTimer sinceWrite;
};
