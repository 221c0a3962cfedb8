/*
 * Turns engine progress steps into display rows. The constructor translates the five texts once,
 * and rowFor picks one by activity, then fills in the file name, a 1-based index and the fractions
 * of the current file and of the phase.
 */
#include "updater/progressrows.h"

#include <QCoreApplication>

namespace {

QString megabytes(qint64 bytes)
{
    return QString::number(float(bytes) / float(1 << 20), 'f', 2);
}

} // namespace

ProgressRows::ProgressRows()
    : loading(QCoreApplication::translate("Updater", "Loading patch list..."))
    , checking(QCoreApplication::translate("Updater", "Checking file %1"))
    , downloading(QCoreApplication::translate("Updater", "Downloading file %1"))
    , downloadingPart(QCoreApplication::translate("Updater", "Downloading file %1 (%2/%3 MB)"))
    , updating(QCoreApplication::translate("Updater", "Updating file %1"))
{
}

ProgressRow ProgressRows::rowFor(const ProgressStep& step) const
{
    using Activity = ProgressStep::Activity;
    if (step.activity == Activity::LoadingLists)
        return {step.fraction, 0, 0, 0, loading};
    // Counts the files finished before this one against the phase's files: done 3 of count 10
    // gives 0.3, while index shows 4.
    const float total = float(step.done) / float(step.count);
    const int index = step.done + 1;
    const QString& name = step.file;
    switch (step.activity) {
    case Activity::Checking:
        return {0, total, index, step.count, checking.arg(name)};
    case Activity::Fetching:
        if (step.expected > 0) {
            // With 512 KiB of a 2 MiB archive received, item is 0.25 and the text shows 0.50/2.00
            // MB.
            return {float(step.received) / float(step.expected), total, index, step.count,
                    downloadingPart.arg(name, megabytes(step.received), megabytes(step.expected))};
        }
        return {0, total, index, step.count, downloading.arg(name)};
    case Activity::Verifying:
        return {1, total, index, step.count, QString()};
    case Activity::Installing:
        return {1, total, index, step.count, updating.arg(name)};
    case Activity::LoadingLists:
        break;
    }
    return {};
}
