#pragma once

#include <QString>

struct VerifySettings
{
    QString outputFolder;
    QString publicKey; // base64; empty: the updater's signature is not checked
    int threads = 1;
};

// Checks a published tree the way players' updaters will read it: the
// options file, every patch list, every archive decoded by the updater's own
// decoder and compared with its list, and the signed updater archive. Prints
// one line per bad file and returns how many there are. Throws PublishError
// when the tree cannot be read at all.
int runVerify(const VerifySettings& settings);
