#pragma once

#include <QByteArray>

// An XML document whose elements nest `depth` levels deep: `root`, holding
// `firstChild` and then a chain of <n> elements down to the last level.
inline QByteArray nestedXml(const QByteArray& root, int depth, const QByteArray& firstChild = {})
{
    const int chain = depth - 1;
    return "<" + root + ">" + firstChild + QByteArray("<n>").repeated(chain)
        + QByteArray("</n>").repeated(chain) + "</" + root + ">";
}
