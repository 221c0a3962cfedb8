#include "ui/translucency.h"

#include <QGuiApplication>

#ifdef KORVEL_HAVE_X11EXTRAS
#include <QX11Info>
#endif

bool translucentWindowsWork()
{
#ifdef KORVEL_HAVE_X11EXTRAS
    // A compositing manager owns the _NET_WM_CM_S<screen> selection.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return QX11Info::isCompositingManagerRunning();
#endif
    return true;
}
