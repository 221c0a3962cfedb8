#pragma once

#include "updater/patchentry.h"
#include "updater/xmltokendocument.h"

#include <QElapsedTimer>
#include <QHash>
#include <QVector>

class QFile;

// Reader and writer of the local file list "pathlist.xml": a "list" element
// whose "archive" children record the files found up to date or installed.
//
// The document is kept in memory after its first use, as the tokens it was
// read as, so recording a file does not re-read the list and writing it is a
// single pass; whatever the file holds besides the records is written back. Every write replaces the file atomically. By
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
    // Every record of readFile().
    QList<PatchEntry> recordedEntries() const { return records.values(); }
    // Drops the records of these names (as readFile() gives them) from the
    // list and from the records.
    void forgetEntries(const QStringList& filenames);

    void beginBatch();
    void endBatch();

private:
    enum RecordUse { KeepRecords, TakeRecords };

    // The file's document; false (with the debug line of the failure) when
    // it cannot be opened or parsed.
    bool parseFile(XmlTokenDocument& parsed) const;
    void ensureDocument();
    void adoptDocument(XmlTokenDocument&& parsed, RecordUse use);
    void indexDocument(RecordUse use);
    void writeIfDue();
    void write();

    QString path;
    QHash<QString, PatchEntry> records;

    XmlTokenDocument document;
    bool documentLoaded = false;
    // Positions of the "archive" children in the document, by filename.
    QHash<QString, QVector<int>> archivesByName;
    bool batching = false;
    bool dirty = false;
    QElapsedTimer sinceWrite;
};
