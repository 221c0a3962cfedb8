#include "tests/support/tiedprocess.h"

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

TiedProcess::TiedProcess(QObject* parent)
    : QProcess(parent)
    , owner(::getpid())
{
}

void TiedProcess::setupChildProcess()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the line above took effect.
    if (::getppid() != owner)
        ::_exit(127);
}
