// A static Qt registers by itself only its default plugins (the window's
// among them); the offscreen platform of the display-less test runs is told.
#include <QtPlugin>

Q_IMPORT_PLUGIN(QOffscreenIntegrationPlugin)
