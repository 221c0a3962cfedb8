#pragma once

#include "control/transferrate.h"
#include "ui/basicdialog.h"

#include <QElapsedTimer>

class RunController;

// Shows the run controller's look for a newer updater: the waiting text and
// the progress bar, then how the download goes. When nothing newer is to be
// installed it closes. A failure shows its message with the OK button; the
// controller hears that the player has read it once the dialog is done.
class SelfUpdateDialog : public BasicDialog
{
    Q_OBJECT

public:
    explicit SelfUpdateDialog(RunController& controller);

    // The self-update failed and the player has read why: the start is
    // not to go on as if the updater were current.
    bool failed() const { return hasFailed; }

private:
    void showProgress(float progress);
    void showDownloadProgress(qint64 received, qint64 total);
    void showFailure(const QString& message);
    void closeWithoutUpdate();

    int paintedPercent = -1;
    bool hasFailed = false;
    TransferRate downloadRate;
    QElapsedTimer downloadClock;
};
