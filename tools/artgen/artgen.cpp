// Draws every picture of the launcher's resource bundle, and the desktop
// icon of the installed program. Run by the build:
//   korvel-artgen <output folder> <folder with the DejaVu fonts>
// Each picture is written as PNG under its path in the bundle; the icon as
// app/korvel-updater.png.
#include "painting.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QTextStream>

#include <cmath>

using namespace Art;

namespace {

// Set once from the first argument in main; every save writes beneath it.
QString outputFolder;
// Counts pictures that could not be written; main returns 1 when it is not zero, after every
// picture has been attempted.
int failures = 0;

// At pixel ratio 2, "name@2x" (before the extension), where Qt looks for
// the picture of a high-DPI screen.
QString ratioPath(const QString& path)
{
    // Pictures for ratio 1 keep their plain path.
    if (pixelRatio == 1)
        return path;
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const int at = dot > path.lastIndexOf(QLatin1Char('/')) ? dot : path.size();
    return path.left(at) + QStringLiteral("@%1x").arg(pixelRatio) + path.mid(at);
}

void save(const QImage& image, const QString& path)
{
    const QString file = outputFolder + QLatin1Char('/') + ratioPath(path);
    // Creates subfolders such as buttons or cursor under the output folder before writing.
    QDir().mkpath(QFileInfo(file).absolutePath());
    // A failed write is reported and counted but does not stop the run, so one run lists every
    // picture it could not write.
    if (!image.save(file, "PNG")) {
        QTextStream(stderr) << "cannot write " << file << '\n';
        ++failures;
    }
}

// The suffixes the style sheets use for the hovered and disabled pictures.
QString hoverPath(const QString& path)
{
    // Appended before ratioPath runs, so at ratio 2 "buttons/check-btn" becomes
    // "buttons/check-btn-HOVER@2x".
    return path + QLatin1String("-HOVER");
}

// ---------------------------------------------------------------- background

// A mountain ridge as a closed path: a valley around the title that rises
// towards both edges, roughened by a sum of sines. Deterministic.
QPainterPath ridge(qreal baseY, qreal rise, qreal amplitude, int seed)
{
    // Seeding with the layer's seed gives each ridge the same shape on every run and at both pixel
    // ratios.
    QRandomGenerator random(static_cast<quint32>(seed));
    qreal phase[3], freq[3];
    for (int i = 0; i < 3; ++i) {
        phase[i] = random.bounded(6.28);
        // Each further harmonic is faster: the factor i * 1.7 + 1 gives 1, 2.7 and 4.4.
        freq[i] = (0.006 + random.bounded(0.008)) * (i * 1.7 + 1);
    }
    QPainterPath path;
    // Starting and ending at y 680, the bottom of the background, closes the shape below the
    // skyline, so filling it covers everything underneath.
    path.moveTo(0, 680);
    for (qreal x = 0; x <= 1024; x += 3) {
        // edge is 0 at the centre and 1 at both sides, and the 1.6 power keeps the middle flat
        // while the sides steepen. For the first layer (baseY 172, rise 70) the smooth line lies
        // at 172 in the middle and 102 at the edges; a smaller y is higher, so the sides climb.
        const qreal edge = std::abs(x - 512) / 512;
        qreal y = baseY - rise * std::pow(edge, 1.6);
        for (int i = 0; i < 3; ++i)
            y -= amplitude / (i + 1) * std::sin(x * freq[i] + phase[i]);
        path.lineTo(x, y);
    }
    path.lineTo(1024, 680);
    path.closeSubpath();
    return path;
}

void drawSky(QPainter& p)
{
    QLinearGradient sky(0, 0, 0, 680);
    sky.setColorAt(0.0, QColor(7, 11, 15));
    sky.setColorAt(0.25, QColor(22, 35, 42));
    sky.setColorAt(0.5, QColor(50, 66, 68));
    sky.setColorAt(0.62, QColor(70, 74, 66));
    sky.setColorAt(1.0, QColor(20, 24, 24));
    p.fillRect(0, 0, 1024, 680, sky);

    // Dawn light rising behind the title.
    QRadialGradient dawn(QPointF(512, 250), 520);
    dawn.setColorAt(0, QColor(236, 150, 70, 120));
    dawn.setColorAt(0.45, QColor(200, 110, 60, 40));
    dawn.setColorAt(1, QColor(0, 0, 0, 0));
    // The dawn glow is laid over the sky with alpha, so it tints the sky instead of replacing it;
    // it is fully transparent at radius 520.
    p.fillRect(0, 0, 1024, 680, dawn);

    // A fixed seed keeps the 140 stars in the same places on every run, so the pictures at both
    // ratios match.
    QRandomGenerator random(7);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 140; ++i) {
        const qreal x = random.bounded(1024.0);
        const qreal y = 42 + random.bounded(150.0);
        // Stars fade towards the horizon. y runs from 42 to 192, so the part taken off runs from
        // 21 to 96. At y 190 only random values above 55 leave a positive alpha; stars with alpha
        // zero or below are skipped.
        const int alpha = 40 + random.bounded(150) - static_cast<int>(y * 0.5);
        if (alpha <= 0)
            continue;
        p.setBrush(QColor(255, 246, 220, alpha));
        // About one star in twelve (8 of 100 values) is drawn larger.
        const qreal r = random.bounded(100) < 8 ? 1.1 : 0.6;
        p.drawEllipse(QPointF(x, y), r, r);
    }
}

// The keep of Brinmoor: a tower with battlements, a hall and a spire.
void drawKeep(QPainter& p, const QPointF& base, const QColor& color)
{
    QPainterPath keep;
    const qreal x = base.x(), y = base.y();
    // All coordinates are relative to the base point, the foot of the tower's left wall; the
    // pieces overlap on purpose.
    keep.addRect(x, y - 46, 14, 46);
    keep.addRect(x - 3, y - 50, 20, 6);
    for (qreal bx = x - 3; bx < x + 17; bx += 5)
        keep.addRect(bx, y - 54, 3, 4);
    keep.addRect(x + 14, y - 30, 26, 30);
    keep.addRect(x + 36, y - 42, 9, 42);
    keep.addRect(x - 14, y - 26, 14, 26);
    QPainterPath spire;
    spire.moveTo(x + 34.5, y - 42);
    spire.lineTo(x + 40.5, y - 58);
    spire.lineTo(x + 46.5, y - 42);
    spire.closeSubpath();
    keep.addPath(spire);
    // Winding fill makes the overlapping rectangles and the spire one solid shape; under odd-even
    // fill the overlapping areas would be left unfilled.
    keep.setFillRule(Qt::WindingFill);
    p.fillPath(keep, color);
    // Lit windows.
    const QColor lamp(255, 196, 110, 220);
    p.fillRect(QRectF(x + 5.5, y - 38, 3, 5), lamp);
    p.fillRect(QRectF(x + 22, y - 24, 3, 4), withAlpha(lamp, 170));
    p.fillRect(QRectF(x + 29, y - 24, 3, 4), withAlpha(lamp, 140));
}

void drawLandscape(QPainter& p)
{
    struct Layer { qreal y; qreal rise; qreal amplitude; int seed; QColor color; };
    // Layers go from farthest to nearest: each later one sits lower, is darker and paints over the
    // ones before it.
    const Layer layers[] = {
        {172, 70, 12, 11, QColor(66, 76, 80)},
        {190, 64, 10, 23, QColor(38, 48, 52)},
        {215, 40, 9, 5, QColor(20, 28, 31)},
    };
    int index = 0;
    for (const Layer& layer : layers) {
        const QPainterPath shape = ridge(layer.y, layer.rise, layer.amplitude, layer.seed);
        // Slopes catch the dawn at their crests and darken into the valleys.
        const qreal crest = layer.y - layer.rise - layer.amplitude * 1.5;
        QLinearGradient slope(0, crest, 0, layer.y + 40);
        slope.setColorAt(0, layer.color.lighter(135));
        slope.setColorAt(0.45, layer.color);
        slope.setColorAt(1, layer.color.darker(150));
        p.fillPath(shape, slope);
        // A second fill adds warm light to each ridge around the point above the title's centre.
        QRadialGradient dawnLight(QPointF(512, 150), 420);
        dawnLight.setColorAt(0, QColor(240, 160, 90, 60));
        dawnLight.setColorAt(1, QColor(240, 160, 90, 0));
        p.fillPath(shape, dawnLight);
        p.save();
        // The rim highlight fades with depth: alpha 40, 30 and 20 for the three layers.
        p.setPen(QPen(QColor(240, 200, 150, 40 - index * 10), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
        p.restore();
        // The keep rises from behind the middle ridge.
        if (index++ == 0)
            drawKeep(p, QPointF(188, 166), QColor(38, 47, 51));
        // Mist pooling in front of each ridge.
        QLinearGradient mist(0, layer.y - 40, 0, layer.y + 30);
        mist.setColorAt(0, QColor(210, 200, 185, 0));
        mist.setColorAt(0.6, QColor(210, 200, 185, 30));
        mist.setColorAt(1, QColor(210, 200, 185, 0));
        // The mist band spans from 40 above to 30 below the ridge's base line; it is clear at both
        // ends and strongest 60% of the way down.
        p.fillRect(QRectF(0, layer.y - 40, 1024, 70), mist);
    }
}

// A section heading on a panel: a diamond and spaced capitals.
void drawHeading(QPainter& p, const QPointF& baselineLeft, const QString& text)
{
    // The diamond sits 3 right of and 5 above the start of the baseline, and the text begins 13 to
    // the right.
    drawDiamond(p, QPointF(baselineLeft.x() + 3, baselineLeft.y() - 5), 3.5, Palette::Gold);
    p.save();
    p.setFont(serif(13, 2.5));
    p.setPen(Palette::GoldLight);
    p.drawText(baselineLeft + QPointF(13, 0), text);
    p.restore();
}

// A dark glass panel with a gold rim; the news and videos sit on these.
void drawPanel(QPainter& p, const QRectF& r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = chamfered(r, 8);
    // The shadow is the same shape moved 4 pixels down. It is drawn first, so the panel covers all
    // of it except its lower edge.
    p.fillPath(shape.translated(0, 4), QColor(0, 0, 0, 90));
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, QColor(9, 14, 17, 236));
    fill.setColorAt(1, QColor(5, 8, 10, 244));
    p.fillPath(shape, fill);
    p.setPen(QPen(withAlpha(Palette::Gold, 150), 1));
    p.setBrush(Qt::NoBrush);
    // Outlines are inset by half a pixel so that a 1-pixel pen lands on whole pixels. The second,
    // fainter rim sits 3 pixels further in, with smaller corners.
    p.drawPath(chamfered(r.adjusted(0.5, 0.5, -0.5, -0.5), 8));
    p.setPen(QPen(withAlpha(Palette::Gold, 45), 1));
    p.drawPath(chamfered(r.adjusted(3.5, 3.5, -3.5, -3.5), 6));
    p.restore();
}

void drawFrame(QPainter& p, const QRectF& r)
{
    p.save();
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, QColor(20, 29, 33));
    fill.setColorAt(1, QColor(11, 16, 19));
    p.fillRect(r, fill);
    p.setPen(QPen(withAlpha(Palette::Gold, 70), 1));
    p.setBrush(Qt::NoBrush);
    // Widening the rectangle by half a pixel puts the 1-pixel border just around the filled area
    // rather than over its edge pixels.
    p.drawRect(r.adjusted(-0.5, -0.5, 0.5, 0.5));
    p.restore();
    // A faint mark that the slot waits for a picture; pictures cover it.
    drawDiamond(p, r.center(), 7, withAlpha(Palette::Gold, 40));
    // A small dark diamond over the larger one leaves only a gold outline showing.
    drawDiamond(p, r.center(), 3.5, QColor(14, 20, 23));
}

// The parchment tag behind a news date, whose ink is dark brown: solid
// where a date stands, fading out towards the end of the label.
void drawDateTag(QPainter& p, const QRectF& r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The horizontal gradient is solid at the left, turns darker by 60% of the width and is
    // transparent at the right end.
    QLinearGradient fill(r.topLeft(), r.topRight());
    fill.setColorAt(0, Palette::Parchment);
    fill.setColorAt(0.6, Palette::ParchmentDark);
    fill.setColorAt(1, withAlpha(Palette::ParchmentDark, 0));
    QPainterPath tag;
    tag.addRoundedRect(r, 2, 2);
    p.fillPath(tag, fill);
    // A 2-pixel gold strip marks the tag's left edge.
    p.fillRect(QRectF(r.left(), r.top(), 2, r.height()), Palette::Gold);
    p.restore();
}

void drawNews(QPainter& p)
{
    drawPanel(p, QRectF(22, 188, 652, 342));
    drawHeading(p, QPointF(40, 211), QStringLiteral("NEWS"));
    drawHeading(p, QPointF(370, 211), QStringLiteral("FORUM"));
    // A 1-pixel vertical rule at x 350 separates the news column from the forum column.
    p.fillRect(QRectF(350, 222, 1, 296), withAlpha(Palette::Gold, 50));
    drawFadingLine(p, 30, 666, 220, withAlpha(Palette::Gold, 90));

    // Item slots: the panel's top, and its labels' offset inside it.
    const int tops[] = {224, 300, 370, 445};
    // Each of the 4 rows has a slot in both columns (x 30 and 360): a 71 x 60 frame 10 pixels in,
    // and a date tag 88 in and 20 down. The first row's slot sits 10 below its top and the others
    // 5, so row one starts at 234 and row two at 305.
    for (int i = 0; i < 4; ++i) {
        const int offset = i == 0 ? 10 : 5;
        for (int column : {30, 360}) {
            const int y = tops[i] + offset;
            drawFrame(p, QRectF(column + 10, y, 71, 60));
            drawDateTag(p, QRectF(column + 88, y + 20, 208, 16));
            // Separators only go between rows, one pixel above the top of each later row.
            if (i > 0)
                drawFadingLine(p, column + 6, column + 300, tops[i] - 1, withAlpha(Palette::Gold, 28));
        }
    }
}

void drawVideos(QPainter& p)
{
    drawPanel(p, QRectF(679, 140, 320, 390));
    drawHeading(p, QPointF(697, 163), QStringLiteral("VIDEO"));
    for (int y : {170, 353}) {
        const QRectF r(687, y, 303, 170);
        drawFrame(p, r);
        // The vignette's radius equals the 170-pixel frame height, so it fades out close to the
        // frame's ends.
        QRadialGradient vignette(r.center(), 170);
        vignette.setColorAt(0, QColor(60, 74, 78, 90));
        vignette.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(r, vignette);
    }
}

void drawTopBar(QPainter& p)
{
    QLinearGradient bar(0, 0, 0, 40);
    bar.setColorAt(0, QColor(4, 7, 9));
    bar.setColorAt(1, QColor(10, 15, 18));
    p.fillRect(0, 0, 1024, 40, bar);
    drawFadingLine(p, 0, 1024, 40, withAlpha(Palette::Gold, 160));
    drawDiamond(p, QPointF(24, 20), 6, Palette::Gold);
    drawDiamond(p, QPointF(24, 20), 3, Palette::Night);
    const QFont name = serif(15, 2);
    p.setFont(name);
    p.setPen(Palette::GoldLight);
    p.drawText(QPointF(40, 26), QStringLiteral("BRINMOOR"));
    p.setFont(sans(10, 1.5));
    p.setPen(QColor(150, 160, 158));
    // The second word's x comes from the first word's advance, measured in the font it is drawn
    // in, so the gap stays 10 pixels whatever the glyph widths are.
    p.drawText(QPointF(40 + QFontMetricsF(name).horizontalAdvance(QStringLiteral("BRINMOOR")) + 10, 25),
               QStringLiteral("LAUNCHER"));
}

void drawTitle(QPainter& p)
{
    // Sits between the FORUM and DISCORD buttons (x 350 to 640).
    QRadialGradient halo(QPointF(512, 92), 170);
    halo.setColorAt(0, QColor(255, 190, 100, 70));
    halo.setColorAt(1, QColor(255, 190, 100, 0));
    // The halo is only painted inside this rectangle around the title, so its glow cannot reach
    // the buttons beside it.
    p.fillRect(QRectF(300, 30, 424, 150), halo);
    drawEngraved(p, QPointF(512, 97), QStringLiteral("BRINMOOR"), serif(34, 1.5),
                 Palette::GoldLight, Palette::GoldDeep);
    drawFadingLine(p, 392, 632, 112, withAlpha(Palette::Gold, 200));
    drawDiamond(p, QPointF(512, 112.5), 4, Palette::GoldLight);
    p.setFont(sans(10, 4));
    p.setPen(withAlpha(Palette::Parchment, 220));
    // The subtitle is centred in a 400-wide box whose centre is x 512, the same as the title's.
    p.drawText(QRectF(312, 118, 400, 18), Qt::AlignCenter, QStringLiteral("CHRONICLES OF THE MOOR"));
}

void drawDeck(QPainter& p)
{
    QLinearGradient deck(0, 536, 0, 680);
    deck.setColorAt(0, QColor(5, 8, 10, 225));
    deck.setColorAt(1, QColor(2, 3, 4, 250));
    // The deck covers the window from y 536 down to the bottom of the 680-pixel background.
    p.fillRect(QRectF(0, 536, 1024, 144), deck);
    drawFadingLine(p, 0, 1024, 536, withAlpha(Palette::Gold, 150));

    // Grooves under the two progress bars.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    for (int y : {604, 624}) {
        const QRectF groove(40, y, 626, 13);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 200));
        p.drawRoundedRect(groove, 5, 5);
        p.setBrush(QColor(255, 255, 255, 10));
        // The highlight fills the lower half of each groove, 1 pixel in from the sides and the
        // bottom.
        p.drawRoundedRect(groove.adjusted(1, groove.height() / 2, -1, -1), 3, 3);
    }
    p.restore();

    // Embers behind the play button.
    QRadialGradient glow(QPointF(836, 596), 190);
    glow.setColorAt(0, QColor(220, 81, 0, 70));
    glow.setColorAt(1, QColor(220, 81, 0, 0));
    // The glow is limited to the right part of the deck, from x 640 across.
    p.fillRect(QRectF(640, 536, 384, 144), glow);
}

QImage drawBackground()
{
    // The background is opaque RGB32. The window's plate buttons copy their backdrop from this
    // image, so it has to exist before they are drawn.
    QImage image = canvas(1024, 680, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    drawSky(p);
    drawLandscape(p);
    drawTopBar(p);
    drawTitle(p);
    drawNews(p);
    drawVideos(p);
    drawDeck(p);
    p.end();
    save(image, QStringLiteral("images/background"));
    // Returned so that main can hand it to drawPlateButton for the backdrops.
    return image;
}

// ------------------------------------------------------------------ dialog

void drawDialogPanel()
{
    // The panel shows 461 x 191 of this picture; the rest stays clear.
    QImage image = canvas(461, 201);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel offset puts the outline on the pixel grid. The 460 x 190 panel covers rows 0
    // to 190, so rows 191 to 200 of the 201-high picture stay clear.
    const QRectF r(0.5, 0.5, 460, 190);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, QColor(40, 50, 54, 252));
    fill.setColorAt(1, QColor(16, 21, 24, 252));
    p.fillPath(chamfered(r, 10), fill);
    QRadialGradient light(QPointF(230, 20), 260);
    light.setColorAt(0, QColor(240, 170, 90, 70));
    light.setColorAt(1, QColor(240, 170, 90, 0));
    p.fillPath(chamfered(r, 10), light);
    p.setPen(QPen(Palette::Gold, 1.5));
    p.drawPath(chamfered(r.adjusted(1, 1, -1, -1), 9));
    p.setPen(QPen(withAlpha(Palette::Gold, 70), 1));
    p.drawPath(chamfered(r.adjusted(5, 5, -5, -5), 7));
    // The corner diamonds sit 12 in from each corner of the 461 x 191 panel: 449 = 461 - 12 and
    // 179 = 191 - 12.
    for (const QPointF& c : {QPointF(12, 12), QPointF(449, 12), QPointF(12, 179), QPointF(449, 179)})
        drawDiamond(p, c, 3, Palette::GoldLight);
    // The divider at y 108 runs from 60 to 401, centred on x 230.5, the same as its diamond.
    drawFadingLine(p, 60, 401, 108, withAlpha(Palette::Gold, 110));
    drawDiamond(p, QPointF(230.5, 108.5), 3, Palette::Gold);
    p.end();
    save(image, QStringLiteral("images/dialog_bg"));
}

// ------------------------------------------------------------ plate buttons

enum class Tone { Primary, Secondary, Danger };

PlateLook plateLook(Tone tone, State state)
{
    // A disabled plate is the same grey whatever its tone, and its last colour is transparent; of
    // the other looks, only the hover ones give that colour a value.
    if (state == State::Disabled)
        return {QColor(78, 78, 76), QColor(46, 46, 45), QColor(104, 102, 98), QColor(150, 148, 142, 220),
                Qt::transparent};
    const bool hover = state == State::Hover;
    switch (tone) {
    case Tone::Primary:
        return hover ? PlateLook{QColor(255, 196, 96), QColor(226, 104, 18), Palette::GoldLight,
                                 Qt::white, QColor(255, 176, 80, 255)}
                     : PlateLook{QColor(226, 134, 36), QColor(164, 56, 6), Palette::Gold,
                                 Palette::Ivory, Qt::transparent};
    case Tone::Secondary:
        return hover ? PlateLook{QColor(88, 136, 148), QColor(38, 70, 80), Palette::GoldLight,
                                 Qt::white, QColor(246, 214, 136, 220)}
                     : PlateLook{QColor(44, 70, 80), QColor(20, 36, 42), Palette::Gold,
                                 Palette::Parchment, Qt::transparent};
    case Tone::Danger:
        return hover ? PlateLook{QColor(178, 68, 54), QColor(100, 28, 22), Palette::GoldLight, Qt::white,
                                 QColor(240, 120, 96, 220)}
                     : PlateLook{QColor(104, 38, 32), QColor(52, 16, 13), Palette::Gold,
                                 Palette::Parchment, Qt::transparent};
    }
    // Reached only for a Tone value outside the three cases, and gives a default-built look.
    return {};
}

// Describes one button's set of pictures: where they go in the bundle, their size, lettering and
// colours, and whether and where the background shows through them.
struct Plate
{
    QString path;
    QSize size;
    QString label;
    Tone tone;
    int fontSize;
    QString disabledSuffix; // empty: no disabled picture
    QRect onWindow;         // where the window shows it; empty for dialog buttons
};

// The window's style sheet paints its background again inside these buttons,
// from the picture's top-left corner, wherever the button picture is clear.
// So their pictures carry the part of the background they cover and are
// opaque. They are drawn at the size the window shows them and then scaled
// to the picture's size, so that the stretch back looks undistorted.
QSize paintedSize(const Plate& plate)
{
    // For example, check-btn is 307 x 41 as a picture but is painted at its on-window 307 x 35.
    // The dialog buttons have no window rectangle, so they paint at their own size.
    return plate.onWindow.isEmpty() ? plate.size : plate.onWindow.size();
}

QImage backdrop(const QImage& background, const Plate& plate)
{
    // Dialog buttons start from a fresh canvas at their own size.
    if (plate.onWindow.isEmpty())
        return canvas(plate.size.width(), plate.size.height());
    // The window rectangle is in logical pixels, and multiplying it by pixelRatio finds the same
    // area in the background drawn at this ratio. At ratio 2, PLAY's 690,553 and 292 x 86 become
    // 1380,1106 and 584 x 172.
    const QRect onImage(plate.onWindow.topLeft() * pixelRatio, plate.onWindow.size() * pixelRatio);
    // The copy comes from the opaque background and is converted to a format with alpha before the
    // plate is painted over it.
    return background.copy(onImage).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void drawPlateButton(const Plate& plate, const QImage& background)
{
    // Only PLAY, at 86 high, passes; the other plates are 41 high.
    const bool big = plate.size.height() > 60; // PLAY: wide lettering and ornaments
    const QFont font = serif(plate.fontSize, big ? 4 : 1.5);
    const State states[] = {State::Normal, State::Hover, State::Disabled};
    for (State state : states) {
        // Dialog plates have an empty suffix, so they get only normal and hover pictures; the
        // three window plates get all three.
        if (state == State::Disabled && plate.disabledSuffix.isEmpty())
            continue;
        QImage image = backdrop(background, plate);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // The margin leaves room for the hover glow.
        const QRectF rect = QRectF(QPointF(0, 0), paintedSize(plate)).adjusted(3, 3, -3, -3);
        const PlateLook look = plateLook(plate.tone, state);
        drawPlate(p, rect, big ? 12 : 7, look, plate.label, font);
        if (big) {
            const QColor ornament = state == State::Disabled ? QColor(130, 128, 122) : Palette::GoldLight;
            const qreal y = rect.center().y() + 0.5;
            for (qreal side : {-1.0, 1.0}) {
                // The ornaments sit 82 pixels either side of the centre, and each line runs
                // outwards from 8 to 50 pixels past its diamond. For PLAY, with its centre at 146,
                // the diamonds land at 64 and 228.
                const qreal x = rect.center().x() + side * 82;
                drawDiamond(p, QPointF(x, y), 5, ornament);
                drawFadingLine(p, side < 0 ? x - 50 : x + 8, side < 0 ? x - 8 : x + 50, y, ornament);
            }
        }
        p.end();
        // Pictures painted at their on-window size are stretched to the picture size: check-btn
        // goes from 307 x 35 to 307 x 41, times the ratio. PLAY and the dialog buttons already
        // match and are not scaled.
        if (image.size() != plate.size * pixelRatio)
            image = image.scaled(plate.size * pixelRatio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QString path = plate.path;
        if (state == State::Hover)
            path = hoverPath(path);
        else if (state == State::Disabled)
            path += plate.disabledSuffix;
        // A disabled picture is the plain path plus its suffix, for example
        // "buttons/check-btn-notactive"; the ratio suffix is added after that inside save.
        save(image, path);
    }
}

// ------------------------------------------------------------- link buttons

enum class Glyph { Globe, Bubbles, Person, Headset, People };

void drawGlyph(QPainter& p, Glyph glyph, const QPointF& c, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Round caps and joins keep the 1.6-wide strokes soft; every glyph fits within about 9 pixels
    // of its centre point.
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case Glyph::Globe:
        p.drawEllipse(c, 7, 7);
        p.drawEllipse(c, 3, 7);
        p.drawLine(QPointF(c.x() - 7, c.y()), QPointF(c.x() + 7, c.y()));
        break;
    case Glyph::Bubbles: {
        p.drawRoundedRect(QRectF(c.x() - 8, c.y() - 7, 11, 8), 2, 2);
        p.drawRoundedRect(QRectF(c.x() - 2, c.y() - 2, 11, 8), 2, 2);
        p.drawLine(QPointF(c.x() + 5, c.y() + 6), QPointF(c.x() + 6, c.y() + 9));
        break;
    }
    case Glyph::Person:
        p.drawEllipse(QPointF(c.x(), c.y() - 3.5), 3.5, 3.5);
        // Qt measures arc angles in sixteenths of a degree, so 180 * 16 is the upper half of the
        // ellipse, which draws the shoulders.
        p.drawArc(QRectF(c.x() - 7, c.y() + 1.5, 14, 12), 0, 180 * 16);
        break;
    case Glyph::Headset:
        p.drawArc(QRectF(c.x() - 7, c.y() - 7, 14, 14), 0, 180 * 16);
        // The brush is set after the band's arc, so the band stays an outline and only the two
        // earpieces are filled.
        p.setBrush(color);
        p.drawRoundedRect(QRectF(c.x() - 8, c.y() - 1, 4, 7), 1.5, 1.5);
        p.drawRoundedRect(QRectF(c.x() + 4, c.y() - 1, 4, 7), 1.5, 1.5);
        break;
    case Glyph::People:
        p.drawEllipse(QPointF(c.x() - 3, c.y() - 3), 3, 3);
        p.drawArc(QRectF(c.x() - 9, c.y() + 1.5, 12, 10), 0, 180 * 16);
        p.drawEllipse(QPointF(c.x() + 4, c.y() - 2), 2.5, 2.5);
        p.drawArc(QRectF(c.x() + 0.5, c.y() + 2.5, 8, 8), 0, 180 * 16);
        break;
    }
    p.restore();
}

void drawLinkButton(const QString& path, int width, Glyph glyph, const QString& label)
{
    for (State state : {State::Normal, State::Hover}) {
        const bool hover = state == State::Hover;
        QImage image = canvas(width, 35);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // The plate is 28 high and starts 3.5 down in the 35-high picture, with half-pixel edges
        // for crisp 1-pixel outlines.
        const QRectF r(1.5, 3.5, width - 3, 28);
        p.fillPath(chamfered(r, 6), hover ? QColor(58, 44, 22, 235) : QColor(8, 13, 16, 200));
        if (hover) {
            QLinearGradient sheen(r.topLeft(), r.bottomLeft());
            sheen.setColorAt(0, QColor(246, 214, 136, 70));
            sheen.setColorAt(1, QColor(246, 214, 136, 0));
            p.fillPath(chamfered(r, 6), sheen);
        }
        p.setPen(QPen(hover ? Palette::GoldLight : withAlpha(Palette::Gold, 170), 1));
        p.drawPath(chamfered(r, 6));

        const QFont font = sans(11, 1.2);
        const QColor ink = hover ? Qt::white : Palette::Parchment;
        const qreal textWidth = QFontMetricsF(font).horizontalAdvance(label);
        // The glyph (16 wide), a 6-pixel gap and the label are centred together. For the 75-wide
        // SITE button the group starts at (75 - 22 - textWidth) / 2; the glyph's centre is 8 past
        // that point and the label starts 22 past it.
        const qreal left = (width - (16 + 6 + textWidth)) / 2;
        drawGlyph(p, glyph, QPointF(left + 8, 17.5), hover ? Palette::GoldLight : Palette::Gold);
        // The label box is 2 pixels wider than the measured text, so that no letter is clipped at
        // its edge.
        drawLabel(p, QRectF(left + 22, 3.5, textWidth + 2, 28), label, font, ink);
        p.end();
        save(image, hover ? hoverPath(path) : path);
    }
}

// --------------------------------------------------------- language buttons

// A small chamfered tag with the language's code, in the link buttons'
// style. The chosen language's tag is filled with gold, so the player sees
// at a glance which one the window speaks.
void drawLanguageButton(const QString& path, const QString& code)
{
    const QSize size(34, 22);
    struct Look { const char* suffix; bool hover; bool chosen; };
    // Each language gets three pictures, plain, -HOVER and -CHOSEN, with the suffix added to the
    // given path.
    for (const Look& look : {Look{"", false, false}, Look{"-HOVER", true, false}, Look{"-CHOSEN", false, true}}) {
        const bool hover = look.hover;
        const bool chosen = look.chosen;
        QImage image = canvas(size.width(), size.height());
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QRectF r(0.5, 0.5, size.width() - 1, size.height() - 1);
        if (chosen) {
            QLinearGradient gold(r.topLeft(), r.bottomLeft());
            gold.setColorAt(0, Palette::GoldLight);
            gold.setColorAt(1, Palette::Gold);
            p.fillPath(chamfered(r, 4), gold);
        } else {
            p.fillPath(chamfered(r, 4), hover ? QColor(58, 44, 22, 235) : QColor(8, 13, 16, 200));
        }
        p.setPen(QPen(chosen || hover ? Palette::GoldLight : withAlpha(Palette::Gold, 170), 1));
        p.drawPath(chamfered(r, 4));
        // The ink is dark on the gold chosen tag, white when hovered and parchment otherwise.
        const QColor ink = chosen ? Palette::Ink : hover ? QColor(Qt::white) : Palette::Parchment;
        drawLabel(p, r, code, sans(10, 1), ink);
        p.end();
        save(image, path + QLatin1String(look.suffix));
    }
}

// ------------------------------------------------------------ window icons

void drawWindowIcon(const QString& path, const QSize& size, const QRectF& square, bool close)
{
    for (State state : {State::Normal, State::Hover}) {
        const bool hover = state == State::Hover;
        QImage image = canvas(size.width(), size.height());
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        if (hover)
            p.fillPath(chamfered(square, 4), close ? QColor(178, 38, 30, 235) : QColor(255, 255, 255, 40));
        p.setPen(QPen(hover ? QColor(Qt::white) : Palette::Parchment, 2, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = square.center();
        if (close) {
            // The close cross spans 11 pixels each way about the square's centre.
            p.drawLine(c + QPointF(-5.5, -5.5), c + QPointF(5.5, 5.5));
            p.drawLine(c + QPointF(-5.5, 5.5), c + QPointF(5.5, -5.5));
        } else {
            // The minimise bar lies 5 below the square's centre. With the square at (1, 0, 28, 28)
            // the centre is (15, 14), so the bar runs from x 9 to 21 at y 19.
            p.drawLine(c + QPointF(-6, 5), c + QPointF(6, 5));
        }
        p.end();
        save(image, hover ? hoverPath(path) : path);
    }
}

void drawPlayIcon()
{
    for (State state : {State::Normal, State::Hover}) {
        const bool hover = state == State::Hover;
        QImage image = canvas(76, 83);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c(38, 41.5);
        if (hover) {
            // Before its first stop at 0.75 the gradient keeps that stop's colour, so the halo is
            // solid out to radius 28.5 and fades to nothing at 38. The disc of radius 30 covers
            // the solid part.
            QRadialGradient halo(c, 38);
            halo.setColorAt(0.75, QColor(255, 150, 60, 150));
            halo.setColorAt(1, QColor(255, 150, 60, 0));
            p.setPen(Qt::NoPen);
            p.setBrush(halo);
            p.drawEllipse(c, 38, 38);
        }
        // The disc's light centre sits 10 above its middle, so it reads as lit from above.
        QRadialGradient disc(c - QPointF(0, 10), 40);
        disc.setColorAt(0, hover ? QColor(246, 150, 50, 240) : QColor(30, 40, 44, 200));
        disc.setColorAt(1, hover ? QColor(176, 60, 8, 240) : QColor(6, 9, 11, 215));
        p.setBrush(disc);
        p.setPen(QPen(hover ? Palette::GoldLight : Palette::Gold, 2.5));
        p.drawEllipse(c, 30, 30);
        p.setPen(QPen(withAlpha(Palette::Ink, 120), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, 26.5, 26.5);
        // The triangle's centre lies right of the disc's centre (from -8 to 15 across) so that it
        // looks balanced.
        const QPointF triangle[] = {c + QPointF(-8, -13), c + QPointF(15, 0), c + QPointF(-8, 13)};
        p.setPen(QPen(withAlpha(Palette::Ink, 140), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(hover ? QColor(Qt::white) : Palette::Ivory);
        p.drawPolygon(triangle, 3);
        p.end();
        save(image, hover ? hoverPath(QStringLiteral("buttons/play-icon"))
                          : QStringLiteral("buttons/play-icon"));
    }
}

// ----------------------------------------------------------------- cursors

// An arrow pointer whose tip is the picture's top-left pixel.
void drawCursor(const QString& path, const QColor& light, const QColor& dark, const QColor& outline)
{
    QImage image = canvas(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(0, 0);
    arrow.lineTo(0, 20);
    arrow.lineTo(5, 15.5);
    arrow.lineTo(8.5, 23.5);
    arrow.lineTo(12, 22);
    arrow.lineTo(8.5, 14);
    arrow.lineTo(15, 14);
    arrow.closeSubpath();
    // The shadow is the arrow moved 1.5 down and to the right, drawn under the filled arrow.
    p.fillPath(arrow.translated(1.5, 1.5), QColor(0, 0, 0, 90));
    QLinearGradient fill(0, 0, 10, 22);
    fill.setColorAt(0, light);
    fill.setColorAt(1, dark);
    p.setBrush(fill);
    p.setPen(QPen(outline, 1.2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    // The outlined arrow is moved 0.6 in from the picture's corner.
    p.drawPath(arrow.translated(0.6, 0.6));
    p.end();
    // The hot spot must hit: the tip pixel is solid outline.
    for (int x = 0; x < pixelRatio; ++x) {
        for (int y = 0; y < pixelRatio; ++y)
            image.setPixelColor(x, y, outline);
    }
    save(image, path);
}

// ------------------------------------------------------------------- flags

void drawFlag(const QString& path, bool union_)
{
    QImage image = canvas(64, 64);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF field(4, 12, 56, 40);
    QPainterPath shape;
    shape.addRoundedRect(field, 4, 4);
    // Clipping to the rounded field keeps stripes and crosses inside the rounded corners. Clipping
    // is turned off before the border is drawn, so the outline is not cut in half.
    p.setClipPath(shape);
    if (union_) {
        const QColor blue(1, 33, 105), red(200, 16, 46);
        p.fillRect(field, blue);
        p.setPen(QPen(Qt::white, 8));
        // The diagonals are a wide white line under a narrower red one, and the upright cross goes
        // on top: 12 wide in white, then 7 wide in red.
        p.drawLine(field.topLeft(), field.bottomRight());
        p.drawLine(field.bottomLeft(), field.topRight());
        p.setPen(QPen(red, 3));
        p.drawLine(field.topLeft(), field.bottomRight());
        p.drawLine(field.bottomLeft(), field.topRight());
        p.fillRect(QRectF(field.center().x() - 6, field.top(), 12, field.height()), Qt::white);
        p.fillRect(QRectF(field.left(), field.center().y() - 6, field.width(), 12), Qt::white);
        p.fillRect(QRectF(field.center().x() - 3.5, field.top(), 7, field.height()), red);
        p.fillRect(QRectF(field.left(), field.center().y() - 3.5, field.width(), 7), red);
    } else {
        // Three equal bands, each 40 / 3 high, from the top down: white, blue, red.
        const qreal h = field.height() / 3;
        p.fillRect(QRectF(field.left(), field.top(), field.width(), h), Qt::white);
        p.fillRect(QRectF(field.left(), field.top() + h, field.width(), h), QColor(0, 57, 166));
        p.fillRect(QRectF(field.left(), field.top() + 2 * h, field.width(), h), QColor(213, 43, 30));
    }
    QLinearGradient sheen(field.topLeft(), field.bottomLeft());
    sheen.setColorAt(0, QColor(255, 255, 255, 50));
    sheen.setColorAt(1, QColor(0, 0, 0, 50));
    // The sheen lightens the top and darkens the bottom of either design.
    p.fillRect(field, sheen);
    p.setClipping(false);
    p.setPen(QPen(QColor(0, 0, 0, 120), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    p.end();
    save(image, path);
}

// ---------------------------------------------------------------- app icon

// The desktop icon of the installed program: a gold-rimmed night disc with
// the play triangle and the initial, legible from 256 pixels down to 48.
void drawAppIcon(const QString& path)
{
    const int size = 256;
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(size / 2.0, size / 2.0);
    QRadialGradient disc(c - QPointF(0, 40), 150);
    disc.setColorAt(0, Palette::Slate.lighter(130));
    disc.setColorAt(1, Palette::Night);
    p.setBrush(disc);
    p.setPen(QPen(Palette::Gold, 12));
    // The 12-wide gold ring at radius 116 reaches 122 from the centre, inside the 128 available in
    // the 256-pixel picture.
    p.drawEllipse(c, 116, 116);
    p.setPen(QPen(withAlpha(Palette::GoldLight, 160), 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 100, 100);
    const QPointF triangle[] = {c + QPointF(-26, -52), c + QPointF(62, 0), c + QPointF(-26, 52)};
    QLinearGradient ember(0, c.y() - 52, 0, c.y() + 52);
    ember.setColorAt(0, QColor(246, 150, 50));
    ember.setColorAt(1, Palette::Ember);
    p.setPen(QPen(Palette::Ink, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(ember);
    p.drawPolygon(triangle, 3);
    // The initial is drawn over the triangle, 8 left of and 30 below the centre.
    drawEngraved(p, c + QPointF(-8, 30), QStringLiteral("K"), serif(84), Palette::Ivory, Palette::GoldDeep);
    p.end();
    save(image, path);
}

} // namespace

int main(int argc, char** argv)
{
    // The application object must exist before fonts are loaded or any text is painted.
    QGuiApplication application(argc, argv);
    // A wrong argument count prints the usage and ends with 2, before anything is drawn.
    if (argc != 3) {
        QTextStream(stderr) << "usage: korvel-artgen <output folder> <font folder>\n";
        return 2;
    }
    outputFolder = QString::fromLocal8Bit(argv[1]);
    // Without both fonts nothing is drawn and the run ends with 1.
    if (!loadFonts(QString::fromLocal8Bit(argv[2]))) {
        QTextStream(stderr) << "DejaVu Serif Bold and DejaVu Sans Bold not found in " << argv[2] << '\n';
        return 1;
    }

    // Once for ordinary screens, once at twice the pixels for high-DPI ones.
    for (const int ratio : {1, 2}) {
        // pixelRatio is state shared with ratioPath, backdrop and drawPlateButton, and it must be
        // set before any picture of this pass is drawn.
        pixelRatio = ratio;
        // The background is drawn first in each pass because the window plates copy their backdrop
        // from it, at the same ratio.
        const QImage background = drawBackground();
        drawDialogPanel();

        // The check and cancel plates share this disabled suffix; PLAY's own suffix is given in
        // its entry.
        const QString notActive = QStringLiteral("-notactive");
        // In each entry the size is that of the picture, and the last rectangle is where the
        // window shows the plate. That rectangle is empty for the four dialog buttons, which
        // therefore get no disabled picture.
        const Plate plates[] = {
            {QStringLiteral("buttons/stat-game-btn"), {292, 86}, QStringLiteral("PLAY"), Tone::Primary, 34,
             QStringLiteral("-noactive"), {690, 553, 292, 86}},
            {QStringLiteral("buttons/check-btn"), {307, 41}, QStringLiteral("CHECK FILES"), Tone::Secondary, 15, notActive,
             {360, 550, 307, 35}},
            {QStringLiteral("buttons/cancel-btn"), {307, 41}, QStringLiteral("CANCEL"), Tone::Danger, 15, notActive,
             {40, 550, 307, 35}},
            {QStringLiteral("buttons/window-btn-start"), {134, 41}, QStringLiteral("START"), Tone::Primary, 15, {}, {}},
            {QStringLiteral("buttons/window-btn-ok"), {134, 41}, QStringLiteral("OK"), Tone::Primary, 15, {}, {}},
            {QStringLiteral("buttons/window-btn-cancel"), {144, 41}, QStringLiteral("CANCEL"), Tone::Danger, 15, {}, {}},
            {QStringLiteral("buttons/window-btn-repeat"), {144, 41}, QStringLiteral("RETRY"), Tone::Secondary, 15, {}, {}},
        };
        for (const Plate& plate : plates)
            drawPlateButton(plate, background);

        // Each link button's width is given here; the glyph and label are centred inside it.
        drawLinkButton(QStringLiteral("buttons/menu-site"), 75, Glyph::Globe, QStringLiteral("SITE"));
        drawLinkButton(QStringLiteral("buttons/menu-forum"), 107, Glyph::Bubbles, QStringLiteral("FORUM"));
        drawLinkButton(QStringLiteral("buttons/menu-cabinet"), 106, Glyph::Person, QStringLiteral("ACCOUNT"));
        drawLinkButton(QStringLiteral("buttons/menu-discord"), 131, Glyph::Headset, QStringLiteral("DISCORD"));
        drawLinkButton(QStringLiteral("buttons/menu-vkontakte"), 64, Glyph::People, QStringLiteral("VK"));
        drawLanguageButton(QStringLiteral("buttons/lang-en"), QStringLiteral("EN"));
        drawLanguageButton(QStringLiteral("buttons/lang-ru"), QStringLiteral("RU"));

        // The close button's visible part is its picture; the minimise button
        // shows only the left 34 of its 38 columns.
        drawWindowIcon(QStringLiteral("icons/close-icon"), {34, 35}, QRectF(3, 5, 28, 28), true);
        drawWindowIcon(QStringLiteral("icons/icon-minimize"), {38, 35}, QRectF(1, 0, 28, 28), false);
        drawPlayIcon();

        // Two arrow pointers: gold with a dark outline, and white with a dark brown one.
        drawCursor(QStringLiteral("cursor/cursor"), Palette::GoldLight, Palette::GoldDeep, Palette::Ink);
        drawCursor(QStringLiteral("cursor/cursor-light"), Qt::white, Palette::Parchment, QColor(40, 30, 16));

        // These paths already end in .png, so ratioPath puts @2x before the extension.
        drawFlag(QStringLiteral("flags/images/flag-ru.png"), false);
        drawFlag(QStringLiteral("flags/images/flag-uk.png"), true);
    }
    // Reset to 1 so that the app icon is written once, at 256 pixels and without a ratio suffix.
    pixelRatio = 1;
    drawAppIcon(QStringLiteral("app/korvel-updater.png"));
    // Any failed write, in either pass or for the icon, makes the exit code 1.
    return failures == 0 ? 0 : 1;
}
