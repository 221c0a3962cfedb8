#pragma once

#include <QtGlobal>

#include <vector>

// The part of the base one target segment's frame refers to.
struct BaseWindow
{
    qint64 offset = 0;
    qint64 length = 0;
};

// For each segment of `segmentBytes` of the target, in order, the window of
// at most `windowBytes` of the base that holds most of what the segment
// shares with it: content-defined anchors (a rolling hash over 64 bytes)
// that occur once in the base are matched in the target, and each segment
// takes the window where most of its matches lie. A segment with no better
// window than the one around its own place (a margin either side) keeps
// that one, so data that moved anywhere in the base is found, and an
// inserted or removed block costs nothing more than before. A base that
// fits in one window is every segment's window.
std::vector<BaseWindow> chooseBaseWindows(const char* base, qint64 baseSize, const char* target, qint64 targetSize,
                                          qint64 segmentBytes, qint64 windowBytes);
