#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>

class QPainter;

// The launcher's look in one place: the palette, the two typefaces and the
// shapes every picture is built from. Change these to restyle everything.
namespace Art {

namespace Palette {
inline const QColor Night(8, 13, 16);
inline const QColor Slate(27, 42, 48);
inline const QColor Gold(214, 166, 76);
inline const QColor GoldLight(246, 214, 136);
inline const QColor GoldDeep(150, 104, 40);
inline const QColor Ember(220, 81, 0);
inline const QColor Parchment(234, 217, 176);
inline const QColor ParchmentDark(213, 190, 140);
inline const QColor Ink(16, 11, 6);
inline const QColor Ivory(250, 240, 214);
} // namespace Palette

// The three looks of a picture button.
enum class State { Normal, Hover, Disabled };

// Fills and lines of a chamfered plate.
struct PlateLook
{
    QColor top;
    QColor bottom;
    QColor border;
    QColor text;
    QColor glow; // transparent: none
};

// Loads the typefaces from the given folder; false when one is missing.
bool loadFonts(const QString& folder);
QFont serif(int pixelSize, qreal letterSpacing = 0);
QFont sans(int pixelSize, qreal letterSpacing = 0);

// Pictures are drawn in the window's pixels; at a pixel ratio of 2 each
// holds twice as many in each direction (the "@2x" picture a high-DPI
// screen shows), painted with the same coordinates.
extern int pixelRatio;
QImage canvas(int width, int height, QImage::Format format = QImage::Format_ARGB32_Premultiplied);
QPainterPath chamfered(const QRectF& rect, qreal cut);

// Text centred in a rectangle with a dark drop shadow under it.
void drawLabel(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
               const QColor& color);
// Text with a gradient fill and a dark outline, for titles.
void drawEngraved(QPainter& painter, const QPointF& baselineCentre, const QString& text,
                  const QFont& font, const QColor& light, const QColor& dark);
// A small rotated square, the ornament used throughout.
void drawDiamond(QPainter& painter, const QPointF& centre, qreal radius, const QColor& color);
// A horizontal hairline that fades out at both ends.
void drawFadingLine(QPainter& painter, qreal x1, qreal x2, qreal y, const QColor& color);
// A chamfered plate with a two-tone bevel and a label.
void drawPlate(QPainter& painter, const QRectF& rect, qreal cut, const PlateLook& look,
               const QString& text, const QFont& font);
// A soft halo around a rectangle, drawn in layers.
void drawGlow(QPainter& painter, const QRectF& rect, qreal cut, const QColor& color, int spread);

QColor withAlpha(QColor color, int alpha);

} // namespace Art
