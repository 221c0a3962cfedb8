#pragma once

#include "gamefolder/gamefolder.h"
#include "ui/basicdialog.h"

class QPushButton;

// The first start's question in the window's look: where the game goes. It
// offers a folder, shows the free space there and whether it can be used,
// lets the player pick another, and ends with 1 (install there) or 0.
class GameFolderChooser : public BasicDialog
{
    Q_OBJECT

public:
    explicit GameFolderChooser(const QString& proposed, QWidget* parent = nullptr);

    QString folder() const { return candidate.folder; }
    // Takes `folder` as the offer, as a pick from the folder dialog does.
    void propose(const QString& folder);

private:
    void pickFolder();

    FolderCandidate candidate;
    QPushButton* installButton;
};

// The folder a window start works in, settled with the player where needed:
// the chooser when `choice` found none (the choice is then remembered), and
// consent before the first install in a folder that holds other files but
// no records of the updater. Empty when the player gave up.
QString settleGameFolder(const GameFolderChoice& choice);
