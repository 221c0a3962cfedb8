#pragma once

#include <QString>

// Writes to `deltaPath` the delta that makes `targetPath` from `basePath`
// (the format of deltaformat.h). Each segment of the target refers to the
// window of the base where most of its data came from (basewindows.h), so
// data that moved anywhere in the base still matches. Returns an empty
// string, or what went wrong.
QString makeDelta(const QString& basePath, const QString& targetPath, const QString& deltaPath);
