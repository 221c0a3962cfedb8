#pragma once

// Before the application object: on a screen scaled to 150 % or 200 % (the
// system's setting or QT_SCALE_FACTOR) the window keeps its proportions at
// that scale, drawn with the pictures made at twice their pixels.
void enableHighDpi();
