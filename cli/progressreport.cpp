/*
 * Implements the four ProgressReport styles of the headless command: a redrawn terminal line,
 * paced plain lines, silence apart from errors, and paced JSON objects, one per line. progressLine
 * and progressJson turn a ProgressSnapshot into text, and each style decides when and where to
 * write it. Every style sends a failure's message to the error stream through writeFailure, and
 * all but the quiet one write the outcome to the output stream as well. styleFor picks a style
 * from the options and whether stdout is a terminal, and create builds it over the given streams,
 * which the reports write to but never close.
 */
#include "cli/progressreport.h"

#include "control/transferrate.h"
#include "platform/console.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextCodec>

namespace {

// A terminal line longer than the terminal would wrap, and "\r" would then
// redraw only its last part.
constexpr int TerminalColumns = 79;
// Plain lines and JSON objects come at most this often, besides a change
// of phase: a log of a long run stays readable.
constexpr qint64 LineIntervalMs = 1000;
// JSON objects may come four times as often as plain lines.
constexpr qint64 JsonIntervalMs = 250;

// Bytes take precedence over items. Items count the current one as not done: item 3 of 4 gives
// (3-1)*100/4 = 50%, and item 0 is clamped to 0.
int percentDone(const ProgressSnapshot& snapshot)
{
    if (snapshot.bytesTotal > 0)
        return int(qBound<qint64>(0, snapshot.bytesDone * 100 / snapshot.bytesTotal, 100));
    if (snapshot.items > 0)
        return qBound(0, (snapshot.item - 1) * 100 / snapshot.items, 100);
    return 0;
}

// A line cut to the terminal's width ends with an ellipsis, so the cut is
// not read as the name; three dots where the terminal cannot show one.
QString fitToTerminal(const QString& line)
{
    // The length counts UTF-16 units, not display columns.
    if (line.size() <= TerminalColumns)
        return line;
    const QTextCodec* codec = QTextCodec::codecForLocale();
    // The ellipsis is used only when the locale's codec can encode it: a long line becomes 78
    // characters plus "…", or 76 plus "...".
    const QString ellipsis = codec && codec->canEncode(QChar(0x2026)) ? QString(QChar(0x2026)) : QStringLiteral("...");
    return line.left(TerminalColumns - ellipsis.size()) + ellipsis;
}

// Text is converted to the locale's 8-bit encoding, and each write is flushed so that progress
// appears at once, even through a pipe.
void write(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// Writes bytes unchanged: the compact JSON from QJsonDocument is UTF-8 and is not converted to the
// locale's encoding.
void writeLine(FILE* stream, const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// Admits a report when the phase or the serving place changed, or the
// interval has passed.
class LinePacer
{
public:
    explicit LinePacer(qint64 intervalMs)
        : intervalMs(intervalMs)
    {
    }

    // The first call is always admitted because the clock is not yet valid. A change of phase or
    // mirror is admitted at once and restarts the interval. With 1000 ms and the same phase, a
    // call at 400 ms is refused and one at 1000 ms is admitted.
    bool admit(const ProgressSnapshot& snapshot)
    {
        if (snapshot.phase == lastPhase && snapshot.mirror == lastMirror && clock.isValid()
            && clock.elapsed() < intervalMs)
            return false;
        lastPhase = snapshot.phase;
        lastMirror = snapshot.mirror;
        clock.start();
        return true;
    }

private:
    const qint64 intervalMs;
    QString lastPhase;
    QString lastMirror;
    QElapsedTimer clock;
};

// A failure, on the error channel.
void writeFailure(FILE* err, const RunOutcome& outcome)
{
    // A successful outcome writes nothing to the error stream.
    if (outcome.code != ProgramExit::Success)
        write(err, QStringLiteral("korvel-updater: %1\n").arg(outcome.message));
}

class TerminalReport : public ProgressReport
{
public:
    TerminalReport(FILE* out, FILE* err)
        : out(out)
        , err(err)
    {
    }

    // An empty line leaves the previous one standing. Padding to the previous width clears
    // leftovers: after 60 columns, a 50-column line gets 10 spaces.
    void progress(const ProgressSnapshot& snapshot) override
    {
        const QString line = fitToTerminal(progressLine(snapshot));
        if (line.isEmpty())
            return;
        // Spaces cover what a longer previous line left.
        write(out, QLatin1Char('\r') + line.leftJustified(shownColumns, QLatin1Char(' ')));
        shownColumns = line.size();
    }

    // Ends an open progress line first, so the note does not overwrite it and the next "\r"
    // redraws below it.
    void note(const QString& text) override
    {
        endLine();
        write(out, text + QLatin1Char('\n'));
    }

    void finish(const RunOutcome& outcome) override
    {
        endLine();
        if (outcome.code == ProgramExit::Success)
            write(out, outcome.message + QLatin1Char('\n'));
        writeFailure(err, outcome);
    }

private:
    void endLine()
    {
        if (shownColumns > 0)
            write(out, QStringLiteral("\n"));
        shownColumns = 0;
    }

    FILE* out;
    FILE* err;
    int shownColumns = 0;
};

class LinesReport : public ProgressReport
{
public:
    LinesReport(FILE* out, FILE* err)
        : out(out)
        , err(err)
    {
    }

    // An empty line never reaches the pacer, so it does not use up an interval.
    void progress(const ProgressSnapshot& snapshot) override
    {
        const QString line = progressLine(snapshot);
        if (!line.isEmpty() && pacer.admit(snapshot))
            write(out, line + QLatin1Char('\n'));
    }

    void note(const QString& text) override { write(out, text + QLatin1Char('\n')); }

    void finish(const RunOutcome& outcome) override
    {
        if (outcome.code == ProgramExit::Success)
            write(out, outcome.message + QLatin1Char('\n'));
        writeFailure(err, outcome);
    }

private:
    FILE* out;
    FILE* err;
    LinePacer pacer{LineIntervalMs};
};

class QuietReport : public ProgressReport
{
public:
    explicit QuietReport(FILE* err)
        : err(err)
    {
    }

    void progress(const ProgressSnapshot&) override {}
    void note(const QString&) override {}
    void finish(const RunOutcome& outcome) override { writeFailure(err, outcome); }

private:
    FILE* err;
};

class JsonReport : public ProgressReport
{
public:
    JsonReport(FILE* out, FILE* err)
        : out(out)
        , err(err)
    {
    }

    void progress(const ProgressSnapshot& snapshot) override
    {
        if (pacer.admit(snapshot))
            writeLine(out, progressJson(snapshot));
    }

    // Notes bypass the pacer and go out as a progress object whose phase is "note".
    void note(const QString& text) override
    {
        ProgressSnapshot snapshot;
        snapshot.phase = QStringLiteral("note");
        snapshot.message = text;
        writeLine(out, progressJson(snapshot));
    }

    // The outcome object is always written to the output stream, even for a failure, which also
    // goes to the error stream.
    void finish(const RunOutcome& outcome) override
    {
        writeLine(out, outcomeJson(outcome));
        writeFailure(err, outcome);
    }

private:
    FILE* out;
    FILE* err;
    LinePacer pacer{JsonIntervalMs};
};

} // namespace

QString progressLine(const ProgressSnapshot& snapshot)
{
    // A bare percent between phases tells nothing.
    if (snapshot.message.isEmpty() && snapshot.items == 0 && snapshot.bytesTotal == 0)
        return QString();
    // The percent is padded to three places, so 5 shows as "  5%".
    QString line = QStringLiteral("%1%").arg(percentDone(snapshot), 3);
    if (snapshot.bytesTotal > 0) {
        line += QStringLiteral("  %1/%2 MiB  %3  ETA %4")
                    .arg(formatMebibytes(snapshot.bytesDone), formatMebibytes(snapshot.bytesTotal),
                         formatRate(snapshot.bytesPerSecond), formatDuration(snapshot.secondsLeft));
    }
    if (!snapshot.message.isEmpty())
        line += QStringLiteral("  ") + snapshot.message;
    return line;
}

// The rate is truncated to whole bytes per second, and an unknown time left (negative) becomes a
// JSON null.
QByteArray progressJson(const ProgressSnapshot& snapshot)
{
    QJsonObject object{{QStringLiteral("phase"), snapshot.phase},
                       {QStringLiteral("message"), snapshot.message},
                       {QStringLiteral("file"), snapshot.file},
                       {QStringLiteral("mirror"), snapshot.mirror},
                       {QStringLiteral("item"), snapshot.item},
                       {QStringLiteral("items"), snapshot.items},
                       {QStringLiteral("bytes"), snapshot.bytesDone},
                       {QStringLiteral("total"), snapshot.bytesTotal},
                       {QStringLiteral("rate"), qint64(snapshot.bytesPerSecond)}};
    object.insert(QStringLiteral("eta"),
                  snapshot.secondsLeft >= 0 ? QJsonValue(snapshot.secondsLeft) : QJsonValue());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray outcomeJson(const RunOutcome& outcome)
{
    const QJsonObject object{{QStringLiteral("result"), outcome.result},
                             {QStringLiteral("exit"), int(outcome.code)},
                             {QStringLiteral("message"), outcome.message}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

ProgressReport::Style ProgressReport::styleFor(bool quiet, bool json)
{
    // JSON takes precedence over quiet, although the parser already refuses the two together.
    if (json)
        return Style::Json;
    if (quiet)
        return Style::Quiet;
    return platform::isTerminal(stdout) ? Style::Terminal : Style::Lines;
}

std::unique_ptr<ProgressReport> ProgressReport::create(Style style, FILE* out, FILE* err)
{
    switch (style) {
    case Style::Terminal:
        return std::make_unique<TerminalReport>(out, err);
    case Style::Lines:
        return std::make_unique<LinesReport>(out, err);
    case Style::Quiet:
        return std::make_unique<QuietReport>(err);
    case Style::Json:
        break;
    }
    // Json is built after the switch, so any style value not matched above also gets the JSON
    // report.
    return std::make_unique<JsonReport>(out, err);
}
