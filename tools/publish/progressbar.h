#pragma once

#include <QString>

#include <cstdio>

// One line of progress on stderr: redrawn in place on a terminal, a single
// start and end line otherwise (logs of scripted runs stay readable).
class ProgressBar
{
public:
    ProgressBar(const QString& label, int totalItems, qint64 totalBytes);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(int doneItems, qint64 doneBytes);
    void finish(int doneItems, qint64 doneBytes);

private:
    void draw(int doneItems, qint64 doneBytes, bool last);

    const QString label;
    const int totalItems;
    const qint64 totalBytes;
    const bool interactive;
    bool finished = false;
};

// Whether stderr is a terminal; tests and scripts see plain lines.
bool stderrIsTerminal();
