// A static Qt registers its platform plugins only when told: the window
// (windows) and the display-less runs of the tests (offscreen).
#include <QtPlugin>

Q_IMPORT_PLUGIN(QWindowsIntegrationPlugin)
Q_IMPORT_PLUGIN(QOffscreenIntegrationPlugin)
