#pragma once

#include <QProcess>

// A QProcess for the programs and servers a test starts. The kernel kills
// the child when the test process ends in any way, a crash included: an
// orphan would outlive the test and could keep CTest waiting on an output
// pipe it inherited.
class TiedProcess : public QProcess
{
public:
    explicit TiedProcess(QObject* parent = nullptr);

protected:
    void setupChildProcess() override; // runs in the child, before exec

private:
    qint64 owner; // the test process: read in the child, it names the parent to watch
};
