#pragma once

#include "net/mirrorset.h"

#include <QList>
#include <QStringList>

// The `--mirror` arguments of `build`: "URL[,order=N][,weight=W]", each a
// place that serves a copy of the output folder. The order defaults to 1
// (after the primary, whose order is 0), the weight to 1. A mirror at the
// base URL itself gives the primary's own order and weight. Throws
// PublishError for what players' updaters would leave out: an address that
// is not http or https, one with a user name, password, query or fragment,
// an order or weight out of range, a mirror given twice, too many.
QList<Mirror> parseMirrorArguments(const QStringList& arguments);
