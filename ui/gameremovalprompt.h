#pragma once

#include <QObject>

class BasicDialog;
class QWidget;

// Removing the game from the window: asks first, saying what goes (how many
// recorded game files and files of the updater, from which folder) and
// what stays, removes on the player's yes and tells the outcome. Each
// question is an asynchronous prompt over `window`; the object deletes
// itself once the last one is closed.
class GameRemovalPrompt : public QObject
{
    Q_OBJECT

public:
    explicit GameRemovalPrompt(QWidget* window);

    void ask();

signals:
    // The player said no, or the removal was told.
    void finished(bool gameRemoved);

private:
    void remove();
    BasicDialog* openPrompt(const QString& text);

    QWidget* window;
};
