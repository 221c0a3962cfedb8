/*
 * Prints progress for one stage on stderr. On a terminal the constructor, update() and finish()
 * redraw one line; otherwise only the constructor prints, as one summary line.
 */
#include "tools/publish/progressbar.h"

#include "tools/publish/textformat.h"

#include <unistd.h>

namespace {

constexpr int BarWidth = 30;

} // namespace

bool stderrIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

ProgressBar::ProgressBar(const QString& label, int totalItems, qint64 totalBytes)
    : label(label)
    , totalItems(totalItems)
    , totalBytes(totalBytes)
    , interactive(stderrIsTerminal())
{
    if (interactive)
        draw(0, 0, false);
    else
        std::fprintf(stderr, "%s: %s, %s...\n", qPrintable(label), qPrintable(fileCount(totalItems)),
                     qPrintable(byteSize(totalBytes)));
}

ProgressBar::~ProgressBar()
{
    if (interactive && !finished)
        std::fputs("\n", stderr); // leave the last drawing in place on an error
}

void ProgressBar::update(int doneItems, qint64 doneBytes)
{
    if (interactive)
        draw(doneItems, doneBytes, false);
}

void ProgressBar::finish(int doneItems, qint64 doneBytes)
{
    finished = true;
    if (interactive)
        draw(doneItems, doneBytes, true);
}

void ProgressBar::draw(int doneItems, qint64 doneBytes, bool last)
{
    // Bytes measure the work better than files: one large file is most of it.
    const double fraction = totalBytes > 0 ? double(doneBytes) / double(totalBytes)
                          : totalItems > 0 ? double(doneItems) / double(totalItems)
                                           : 1.0;
    // Example: 50 of 200 bytes gives 0.25, which is 7 of 30 marks and 25%. The bounds keep the bar
    // in range when the done counts pass the totals.
    const int filled = qBound(0, int(fraction * BarWidth), BarWidth);
    const QString bar = QString(filled, QLatin1Char('#')) + QString(BarWidth - filled, QLatin1Char('-'));
    // \r returns to the start of the line, and \033[K clears whatever a longer earlier drawing
    // left. The newline comes only with the last drawing.
    std::fprintf(stderr, "\r%s [%s] %3d%%  %d/%s  %s/%s\033[K%s", qPrintable(label),
                 qPrintable(bar), qBound(0, int(fraction * 100), 100), doneItems, qPrintable(fileCount(totalItems)),
                 qPrintable(byteSize(doneBytes)), qPrintable(byteSize(totalBytes)), last ? "\n" : "");
    std::fflush(stderr);
}
