#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVector>

// One file of the publication as the signed tree holds it.
struct PublishedCopy
{
    QString path;      // relative to the tree, "/"-separated: the same below a mirror's address
    qint64 size = 0;
    QByteArray sha256; // lower-case hex
};

// Fetches each file from below `mirrorUrl` (a folder address, ending in
// "/"), up to `parallel` at once, and compares its length and SHA-256 with
// the tree's. Returns why each file that differs does (missing, an error
// status, shorter, longer, other bytes), by path; empty when the mirror
// serves the publication. A mirror that sends more than the file's length
// is cut off there.
QMap<QString, QString> compareMirror(const QString& mirrorUrl, const QVector<PublishedCopy>& files, int parallel);
