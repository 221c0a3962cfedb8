#pragma once

#include <QString>
#include <QStringList>

struct VerifySettings
{
    QString outputFolder;
    QStringList publicKeys; // base64; empty: signatures are checked for their format only
    QStringList programKeys; // sign the updater; empty: publicKeys
    int threads = 1;
    // A mirror's address: its copy of every published file must be the tree's.
    QString mirrorUrl;
};

// Checks a published tree the way players' updaters will read it: the
// options file and every patch list with their signatures and sequence,
// every archive decoded by the updater's own decoder and compared with its
// list, every delta by its length and SHA-256 and, where the publisher
// kept its base, applied to it and compared with the list's file, and the
// signed updater archive; with a mirror's address, that the mirror serves
// exactly the tree's files and the listed deltas. Prints
// one line per bad file and returns how many there are. Throws PublishError
// when the tree cannot be read at all.
int runVerify(const VerifySettings& settings);
