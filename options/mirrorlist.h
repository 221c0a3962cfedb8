#pragma once

#include "net/mirrorset.h"

#include <QList>
#include <QString>

class QDomElement;

// The places that serve copies of the lists and archives, as the options
// name them:
//
//   <mirrors base="https://update.example/">
//     <mirror order="1" weight="2">https://mirror-a.example/korvel/</mirror>
//   </mirrors>
//
// `base` is the address the patch list addresses start with (the primary's);
// each mirror serves the same tree below its own address. An updater that
// knows nothing of mirrors ignores the element and asks the primary alone.
struct MirrorList
{
    QString base; // empty: no mirrors
    QList<Mirror> mirrors;
};

// More are not read: each is asked in turn before a failure is told.
constexpr int MaxMirrors = 16;
constexpr int MaxMirrorOrder = 1000;
constexpr int MaxMirrorWeight = 1000;

// Whether `text` can be the base address of a copy: http or https, no user
// name or password, no query or fragment, ending in "/" (so that one base
// is never the prefix of another folder's address).
bool isMirrorBase(const QString& text);

// Reads a `mirrors` element. A bad base drops the whole list; a bad mirror
// (address, order, weight) or a repeated one is left out. Each is logged.
MirrorList readMirrorList(const QDomElement& element);
