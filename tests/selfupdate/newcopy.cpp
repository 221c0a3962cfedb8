// The "new updater" that the restart tests put in place: it records how it
// was started and ends.
#include "tests/app/restartprobe.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return RestartProbe::record(argc - 1) ? 0 : 1;
}
