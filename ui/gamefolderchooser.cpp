/*
 * Builds the first-start folder question on BasicDialog and loops with the player until a folder
 * is agreed. Each offered folder is examined into a candidate, and a problem in it disables
 * install. settleGameFolder runs the chooser when no folder is known and creates the picked path.
 * It asks for consent when the folder holds other files but no updater records, and starts over on
 * a refusal.
 */
#include "ui/gamefolderchooser.h"

#include "gamefolder/userconfig.h"
#include "platform/systemfolders.h"
#include "ui/dialogstyles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QPushButton>

namespace {

// A negative count means the free space is unknown and gives no line. From 1 GiB up it shows one
// decimal: 1610612736 bytes gives "1.5 GB free". Below that it shows whole MiB by integer
// division: 524288000 bytes gives 500.
QString freeSpaceText(qint64 bytes)
{
    if (bytes < 0)
        return QString();
    const double gib = double(bytes) / (1024.0 * 1024.0 * 1024.0);
    return gib >= 1.0 ? GameFolderChooser::tr("%1 GB free").arg(gib, 0, 'f', 1)
                      : GameFolderChooser::tr("%1 MB free").arg(bytes / (1024 * 1024));
}

// Asks before the first install in a folder of other files.
bool consentToOtherFiles(const QString& folder)
{
    BasicDialog dialog;
    dialog.setText(GameFolderChooser::tr("The folder %1 holds files, but no game installed by the updater. "
                                         "Files of the game will replace files of the same name there. "
                                         "Install the game in this folder?")
                       .arg(QDir::toNativeSeparators(folder)));
    // Any ending but result 1 counts as refusal.
    return dialog.exec() == 1;
}

} // namespace

GameFolderChooser::GameFolderChooser(const QString& proposed, QWidget* parent)
    : BasicDialog(parent)
    , installButton(new QPushButton(this))
{
    hideButtons();
    auto* pick = new QPushButton(tr("Other folder..."), this);
    connect(pick, &QPushButton::clicked, this, &GameFolderChooser::pickFolder);
    // Each goes leftmost: cancel, then the pick, then install.
    addButton(installButton, DialogButtonStyleOk, 1);
    addWidget(pick, TextButtonStyle);
    addButton(new QPushButton(this), DialogButtonStyleCancel, 0);
    propose(proposed);
}

void GameFolderChooser::propose(const QString& folder)
{
    candidate = examineGameFolder(folder);
    // The dialog shows plain text: a folder's name is never taken for markup.
    QString text = tr("Where shall the game be installed?") + QLatin1Char('\n')
                   + QDir::toNativeSeparators(candidate.folder);
    const QString space = freeSpaceText(candidate.bytesFree);
    if (!space.isEmpty())
        text += QLatin1Char('\n') + space;
    if (!candidate.problem.isEmpty())
        text += QLatin1Char('\n') + tr("This folder cannot hold the game: %1.").arg(candidate.problem);
    setText(text);
    // The install button stays disabled while the candidate has a problem, so the dialog ends with
    // 1 only for a usable folder.
    installButton->setEnabled(candidate.problem.isEmpty());
}

void GameFolderChooser::pickFolder()
{
    const QString picked = QFileDialog::getExistingDirectory(this, tr("Game folder"), candidate.folder);
    // An empty result means the folder dialog was cancelled; the current offer stays.
    if (!picked.isEmpty())
        propose(picked);
}

QString settleGameFolder(const GameFolderChoice& choice)
{
    QString folder = choice.folder;
    bool chosenNow = false;
    while (true) {
        if (folder.isEmpty()) {
            GameFolderChooser chooser(platform::defaultGameFolder(GameFolderName));
            // Cancelling, or failing to create the chosen path, abandons the whole settlement with
            // an empty result.
            if (chooser.exec() != 1 || !QDir().mkpath(chooser.folder()))
                return QString();
            folder = chooser.folder();
            chosenNow = true;
        }
        // Consent is skipped when the updater already keeps records there or no other files are
        // found; the running executable's file name is handed to the other-files check.
        if (holdsUpdaterRecords(folder) || !holdsOtherFiles(folder, QFileInfo(QCoreApplication::applicationFilePath()).fileName()) || consentToOtherFiles(folder))
            break;
        // A refusal sends the loop back to the chooser, whose pick then counts as chosen in this
        // call.
        folder.clear(); // another folder, then
    }
    // Only a folder picked in this call is remembered; one that came in with the choice is left as
    // it was.
    if (chosenNow)
        UserConfig().rememberGameFolder(folder);
    return folder;
}
