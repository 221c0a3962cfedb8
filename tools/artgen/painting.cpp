/*
 * Supplies the fonts and drawing primitives the picture generator paints with. loadFonts registers
 * two bundled bold typefaces and stores their family names in file-level strings, which serif and
 * sans then read; before loadFonts runs, those names are empty. canvas sizes every image by the
 * shared pixelRatio. drawPlate builds a button face from the other helpers: chamfered outlines,
 * drawGlow for the halo and drawLabel for the shadowed text.
 */
#include "painting.h"

#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainter>

namespace Art {

namespace {
// Set by loadFonts; stays empty when its font file could not be registered.
QString serifFamily;
QString sansFamily;

// Returns the first family the file registers, or an empty string when the font database rejected
// the file, since the rejected id lists no families.
QString addFont(const QString& path)
{
    const int id = QFontDatabase::addApplicationFont(path);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
}

// Every font made here is bold, unhinted and antialiased. Letter spacing is set in absolute pixels
// only when it is nonzero, so a zero leaves the font's own spacing.
QFont makeFont(const QString& family, int pixelSize, qreal letterSpacing)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(true);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}
} // namespace

// Both files are tried even when the first fails, so a family that did load stays usable; the
// result is true only when both registered.
bool loadFonts(const QString& folder)
{
    serifFamily = addFont(folder + QLatin1String("/DejaVuSerif-Bold.ttf"));
    sansFamily = addFont(folder + QLatin1String("/DejaVuSans-Bold.ttf"));
    return !serifFamily.isEmpty() && !sansFamily.isEmpty();
}

QFont serif(int pixelSize, qreal letterSpacing)
{
    return makeFont(serifFamily, pixelSize, letterSpacing);
}

QFont sans(int pixelSize, qreal letterSpacing)
{
    return makeFont(sansFamily, pixelSize, letterSpacing);
}

// canvas reads this on each call, so a change applies to images made after it.
int pixelRatio = 1;

QImage canvas(int width, int height, QImage::Format format)
{
    // Example: canvas(100, 40) at pixelRatio 2 allocates 200 by 80 pixels, and the device pixel
    // ratio set next lets painters keep drawing in 100 by 40 coordinates.
    QImage image(width * pixelRatio, height * pixelRatio, format);
    image.setDevicePixelRatio(pixelRatio);
    // A new QImage holds uninitialised pixels, so it is cleared to transparent before use.
    image.fill(Qt::transparent);
    return image;
}

QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

// Eight points, clockwise from the end of the top-left cut, so each corner loses a 45-degree
// triangle whose legs are cut long.
QPainterPath chamfered(const QRectF& r, qreal cut)
{
    QPainterPath path;
    path.moveTo(r.left() + cut, r.top());
    path.lineTo(r.right() - cut, r.top());
    path.lineTo(r.right(), r.top() + cut);
    path.lineTo(r.right(), r.bottom() - cut);
    path.lineTo(r.right() - cut, r.bottom());
    path.lineTo(r.left() + cut, r.bottom());
    path.lineTo(r.left(), r.bottom() - cut);
    path.lineTo(r.left(), r.top() + cut);
    path.closeSubpath();
    return path;
}

void drawLabel(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
               const QColor& color)
{
    painter.save();
    painter.setFont(font);
    // The shadow's alpha is three quarters of the text colour's alpha, so an opaque 255 gives a
    // shadow of 191.
    painter.setPen(withAlpha(Palette::Ink, color.alpha() * 3 / 4));
    // The shadow goes 1.2 pixels lower and is drawn first, so the text in its own colour covers
    // all of it except the lower edge.
    painter.drawText(rect.translated(0, 1.2), Qt::AlignCenter, text);
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, text);
    painter.restore();
}

void drawEngraved(QPainter& painter, const QPointF& baselineCentre, const QString& text,
                  const QFont& font, const QColor& light, const QColor& dark)
{
    QPainterPath path;
    // addText puts the baseline at y = 0, so after the shift the given point's y is the baseline.
    path.addText(0, 0, font, text);
    const QRectF box = path.boundingRect();
    // Only the horizontal position is centred on the glyph box; vertically the text keeps its
    // baseline at baselineCentre.y().
    path.translate(baselineCentre.x() - box.center().x(), baselineCentre.y());
    const QRectF placed = path.boundingRect();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // A 4-pixel round-capped outline, drawn 2 pixels lower before the fill, leaves a dark edge
    // around the glyphs that is thicker below them.
    painter.setPen(QPen(withAlpha(Palette::Ink, 200), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path.translated(0, 2));
    // The gradient spans the placed glyph box, so it runs from the top to the bottom of the actual
    // letters rather than of the font's line height.
    QLinearGradient fill(placed.topLeft(), placed.bottomLeft());
    fill.setColorAt(0, light);
    fill.setColorAt(0.55, light.darker(115));
    fill.setColorAt(1, dark);
    painter.setPen(QPen(withAlpha(Palette::Ink, 230), 1.2));
    painter.setBrush(fill);
    painter.drawPath(path);
    painter.restore();
}

void drawDiamond(QPainter& painter, const QPointF& c, qreal radius, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const QPointF points[] = {{c.x(), c.y() - radius}, {c.x() + radius, c.y()},
                              {c.x(), c.y() + radius}, {c.x() - radius, c.y()}};
    painter.drawPolygon(points, 4);
    painter.restore();
}

void drawFadingLine(QPainter& painter, qreal x1, qreal x2, qreal y, const QColor& color)
{
    // The gradient runs along x only: clear at both ends, full colour from 20% to 80% of the
    // length.
    QLinearGradient line(x1, 0, x2, 0);
    line.setColorAt(0, withAlpha(color, 0));
    line.setColorAt(0.2, color);
    line.setColorAt(0.8, color);
    line.setColorAt(1, withAlpha(color, 0));
    // A one-pixel-high rectangle whose top edge is y.
    painter.fillRect(QRectF(x1, y, x2 - x1, 1), line);
}

void drawGlow(QPainter& painter, const QRectF& rect, qreal cut, const QColor& color, int spread)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // Rings are drawn from the outermost (i = spread) inward. With spread 4 and alpha 255 the
    // alphas are 255*1/12 = 21 out at i = 4 and 255*4/12 = 85 at i = 1; each ring grows the rect
    // by i pixels per side and the cut by i/2.
    for (int i = spread; i >= 1; --i) {
        const int alpha = color.alpha() * (spread - i + 1) / (spread * 3);
        painter.setPen(QPen(withAlpha(color, alpha), 2));
        painter.drawPath(chamfered(rect.adjusted(-i, -i, i, i), cut + i * 0.5));
    }
    painter.restore();
}

void drawPlate(QPainter& painter, const QRectF& rect, qreal cut, const PlateLook& look,
               const QString& text, const QFont& font)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The halo is skipped for a fully transparent glow colour and otherwise always has 4 layers.
    if (look.glow.alpha() > 0)
        drawGlow(painter, rect, cut, look.glow, 4);

    // Outer rim, then the face inset by the rim's width.
    const QPainterPath outer = chamfered(rect, cut);
    QLinearGradient rim(rect.topLeft(), rect.bottomLeft());
    rim.setColorAt(0, look.border.lighter(125));
    rim.setColorAt(0.5, look.border);
    rim.setColorAt(1, look.border.darker(170));
    painter.fillPath(outer, rim);

    // The face sits 2 pixels inside the rim; its cut is one less so its corners stay inside the
    // rim's corners.
    const QRectF faceRect = rect.adjusted(2, 2, -2, -2);
    const QPainterPath face = chamfered(faceRect, cut - 1);
    QLinearGradient fill(faceRect.topLeft(), faceRect.bottomLeft());
    fill.setColorAt(0, look.top);
    fill.setColorAt(1, look.bottom);
    painter.fillPath(face, fill);

    // A dark inner line and a light upper sheen give the bevel.
    painter.setPen(QPen(withAlpha(Palette::Ink, 150), 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the 1-pixel pen's centre on pixel centres, so the dark line lies
    // just inside the face.
    painter.drawPath(chamfered(faceRect.adjusted(0.5, 0.5, -0.5, -0.5), cut - 1));
    QLinearGradient sheen(faceRect.topLeft(), QPointF(faceRect.left(), faceRect.center().y()));
    sheen.setColorAt(0, QColor(255, 255, 255, 60));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    // The sheen covers only the upper half of the face less a 2-pixel margin, fading from white at
    // alpha 60 to clear at the face's middle.
    painter.fillPath(chamfered(faceRect.adjusted(2, 2, -2, -faceRect.height() / 2), cut - 2), sheen);

    // The label is centred on the whole plate rect, rim included, not on the face.
    drawLabel(painter, rect, text, font, look.text);
    painter.restore();
}

} // namespace Art
