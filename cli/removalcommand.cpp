/*
 * Removes the recorded game files and turns the result into one finished report and its exit code.
 */
#include "cli/removalcommand.h"

#include "cli/progressreport.h"
#include "gamefolder/gameremoval.h"

int removeGameFiles(ProgressReport& report)
{
    const GameRemovalOutcome removal = removeGame();
    // One file left behind makes the whole removal a disk error, even when others went; the
    // message counts and lists the kept ones.
    if (!removal.kept.isEmpty()) {
        report.finish({ProgramExit::Disk, QStringLiteral("disk-error"),
                       QStringLiteral("%1 recorded game files could not be removed (is the game still running?): %2")
                           .arg(removal.kept.size())
                           .arg(removal.kept.join(QStringLiteral(", ")))});
        return int(ProgramExit::Disk);
    }
    report.finish({ProgramExit::Success, QStringLiteral("removed"),
                   QStringLiteral("%1 recorded game files were removed.").arg(removal.removed)});
    return int(ProgramExit::Success);
}
