/*
 * Runs a two-step removal with non-blocking dialogs. ask plans the removal and opens a yes/no
 * question; a yes runs the removal and opens a notice with only OK. Each path emits finished once,
 * and then the object schedules its own deletion.
 */
#include "ui/gameremovalprompt.h"

#include "gamefolder/gameremoval.h"
#include "ui/basicdialog.h"
#include "ui/uilog.h"

#include <QDebug>
#include <QDir>

GameRemovalPrompt::GameRemovalPrompt(QWidget* window)
    : QObject(window)
    , window(window)
{
}

BasicDialog* GameRemovalPrompt::openPrompt(const QString& text)
{
    auto* dialog = new BasicDialog(window);
    // Each prompt deletes itself when closed, so the object keeps no pointer to it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setText(text);
    dialog->open();
    return dialog;
}

void GameRemovalPrompt::ask()
{
    const GameRemovalPlan plan = planGameRemoval();
    qCInfo(uiLog) << "Asking to remove the game:" << plan.gameFiles << "game files," << plan.updaterFiles
                  << "files of the updater in" << plan.folder;
    BasicDialog* question = openPrompt(
        tr("Remove the game from %1?\n%2 game files and %3 files of the updater go, with the folders "
           "they leave empty. Files the updater did not install stay.")
            .arg(QDir::toNativeSeparators(plan.folder))
            .arg(plan.gameFiles)
            .arg(plan.updaterFiles));
    connect(question, &QDialog::finished, this, [this](int answer) {
        if (answer == 1) {
            remove();
            return;
        }
        // Any answer but 1, including closing the question another way, counts as no.
        emit finished(false);
        deleteLater();
    });
}

void GameRemovalPrompt::remove()
{
    const GameRemovalOutcome outcome = removeGame();
    // Success means no file was kept; otherwise the count shown is the size of the kept list.
    const bool removed = outcome.kept.isEmpty();
    BasicDialog* told = openPrompt(
        removed ? tr("The game was removed: %1 files. The updater closes now.").arg(outcome.removed)
                : tr("%1 game files could not be removed. Please, close the game and try again.")
                      .arg(outcome.kept.size()));
    told->hideButtons();
    told->showOkButton();
    connect(told, &QDialog::finished, this, [this, removed] {
        emit finished(removed);
        deleteLater();
    });
}
