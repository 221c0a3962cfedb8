#pragma once

#include "selfupdate/selfupdate.h"

#include <QObject>
#include <QString>

struct RemoteOptions;
struct RunConfiguration;

// One look for a newer updater, as a start takes it: runs a SelfUpdate job
// on the options and, once the new updater is in place, hands the game
// folder over to it. A new start() replaces the attempt before.
class SelfUpdateStep : public QObject
{
    Q_OBJECT

public:
    // `configuration` and `options` must outlive the step.
    SelfUpdateStep(const RunConfiguration& configuration, const RemoteOptions& options, QObject* parent = nullptr);

    void start();

signals:
    void progress(float fraction);
    void downloadProgress(qint64 received, qint64 total);
    void newerUpdaterNotInstalled(const QString& note);
    void upToDate();
    void failed(SelfUpdate::FailureKind kind, const QString& message);
    // The new copy was started (a copy that did not start is logged): this
    // one is to end with ProgramExit::Restarted.
    void handedOver();

private:
    void onInstalled(const QString& program);

    const RunConfiguration& configuration;
    const RemoteOptions& options;
    SelfUpdate* job = nullptr;
};
