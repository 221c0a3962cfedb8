#pragma once

// Whether a top-level window with a translucent background shows what lies
// beneath it. Under X11 that takes a compositing manager: without one the
// clear parts come out black. Child widgets are composed by Qt itself and
// are translucent everywhere.
bool translucentWindowsWork();
