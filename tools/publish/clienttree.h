#pragma once

#include <QString>
#include <QVector>

// One file of a folder to publish.
struct SourceFile
{
    QString name; // relative, backslash-separated, as the patch list writes it
    QString path; // absolute path on this machine
    qint64 size = 0;
};

// Why `relativePath` (a "/"-separated path below the published folder)
// cannot travel in a patch list and be installed by the player's updater;
// empty when it can.
QString unpublishableReason(const QString& relativePath);

// Every file below `folder`, sorted by name. Symbolic links to files are
// published as the files they point at; links to folders are refused.
// Throws PublishError listing every name that cannot be published.
QVector<SourceFile> scanFolder(const QString& folder);

// The archive of a file as the updater requests it, relative to the patch
// list's folder: the name with "/" separators and ".lzma" appended.
QString archivePathOf(const QString& name);
