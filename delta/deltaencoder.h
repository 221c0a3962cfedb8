#pragma once

#include <QString>

// Writes to `deltaPath` the delta that makes `targetPath` from `basePath`
// (the format of deltaformat.h). Each segment of the target refers to the
// base around the same place, a margin either side, so data that moved by
// less than the margin still matches. Returns an empty string, or what went
// wrong.
QString makeDelta(const QString& basePath, const QString& targetPath, const QString& deltaPath);
