#pragma once

#include "process/exitcodes.h"

#include <QString>

#include <cstdio>
#include <memory>

// Where the headless run stands, as the outputs show it.
struct ProgressSnapshot
{
    QString phase;   // "options", "self-update", "check", "download"
    QString message; // the engine's line: the file being checked, fetched or installed
    QString file;    // that file's name in the patch list; empty for none
    QString mirror;  // the place that serves the latest archive (its base address); empty for none
    int item = 0;    // the file's number and the file count; 0 when none
    int items = 0;
    qint64 bytesDone = 0; // this run's archive bytes (download phase)
    qint64 bytesTotal = 0;
    double bytesPerSecond = 0;
    qint64 secondsLeft = -1; // -1: unknown
};

// How the run ended.
struct RunOutcome
{
    ProgramExit code = ProgramExit::Success;
    QString result;  // "updated", "up-to-date", "network-error", ...
    QString message; // for the user; empty on success
};

// The one progress line of a terminal: percent, MiB done/total, rate, time
// left, then the engine's line. Percent and bytes come from the byte counts
// while downloading, else from the file count. Empty when the snapshot says
// nothing (no line, no file count, no bytes): no line is shown for it.
QString progressLine(const ProgressSnapshot& snapshot);
// One JSON object, without a line end.
QByteArray progressJson(const ProgressSnapshot& snapshot);
QByteArray outcomeJson(const RunOutcome& outcome);

// Shows the run on the standard channels: progress on stdout, a failure
// on stderr (also as the JSON result line on stdout with --json).
class ProgressReport
{
public:
    virtual ~ProgressReport() = default;
    virtual void progress(const ProgressSnapshot& snapshot) = 0;
    // A line of its own between progress reports (JSON: phase "note").
    virtual void note(const QString& text) = 0;
    virtual void finish(const RunOutcome& outcome) = 0;

    enum class Style { Terminal, Lines, Quiet, Json };
    // Terminal when stdout is one, else plain lines, unless asked otherwise.
    static Style styleFor(bool quiet, bool json);
    static std::unique_ptr<ProgressReport> create(Style style, FILE* out, FILE* err);
};
