#pragma once

#include <QByteArray>

class LzmaUtil;

// The scratch files through which a fuzzer hands an archive to LzmaUtil: one
// folder for the whole run, made on first use, which also silences Qt's
// messages (the decoder narrates every step). Unpacks `archive` with `util`
// into the other file; the decoder's exceptions pass through. False when the
// archive cannot be written.
bool unpackInScratch(LzmaUtil& util, const QByteArray& archive);
// What the last unpackInScratch wrote.
QByteArray scratchUnpacked();
