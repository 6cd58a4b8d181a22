// Vector drawings of the program's pictures. Colours follow the program palette (ProgramStyle).
#include "Artwork.h"

#include <QIconEngine>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QRadialGradient>

#include <cmath>

#include "ProgramStyle.h"

namespace Artwork {
namespace {

// The mark: a rounded tile with a film frame and a play arrow that turns into a forward arrow.
void DrawMark(QPainter& p, const QRectF& r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Lengths below are fractions of the width alone, so the mark scales as a whole. The callers
    // pass squares; in another shape the vertical parts would sit off centre.
    const qreal s = r.width();
    QLinearGradient tile(r.topLeft(), r.bottomRight());
    tile.setColorAt(0, QColor(133, 155, 222));
    tile.setColorAt(1, QColor(86, 96, 178));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(r, s * 0.22, s * 0.22);

    // Sheen on the upper half.
    QLinearGradient sheen(r.topLeft(), QPointF(r.left(), r.center().y()));
    // The gradient ends at the tile's centre line and stays at its last, fully transparent colour
    // beyond it. The whole tile can therefore be painted again without touching the lower half.
    sheen.setColorAt(0, QColor(255, 255, 255, 70));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    p.setBrush(sheen);
    p.drawRoundedRect(r, s * 0.22, s * 0.22);

    // Film frame with perforations.
    const QRectF film(r.left() + s * 0.17, r.top() + s * 0.24, s * 0.50, s * 0.52);
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRoundedRect(film, s * 0.05, s * 0.05);
    p.setBrush(QColor(96, 110, 190));
    // Four holes down each side of the frame. On a tile 100 wide the frame spans 24 to 76 and the
    // holes start at 29, 40.5, 52 and 63.5; the last ends at 69.5, inside the frame. The right
    // column starts 8.5 in from the frame's edge: a margin of 3.5, as on the left, plus the hole's
    // width of 5.
    for (int i = 0; i < 4; ++i) {
        const qreal y = film.top() + s * 0.05 + i * s * 0.115;
        p.drawRoundedRect(QRectF(film.left() + s * 0.035, y, s * 0.05, s * 0.06), s * 0.012, s * 0.012);
        p.drawRoundedRect(QRectF(film.right() - s * 0.085, y, s * 0.05, s * 0.06), s * 0.012, s * 0.012);
    }
    // Play arrow leaving the frame.
    QPainterPath arrow;
    // The tip at 0.84 lies beyond the frame's right edge at 0.67, and its height of 0.50 is the
    // middle of both tile and frame.
    arrow.moveTo(r.left() + s * 0.36, r.top() + s * 0.34);
    arrow.lineTo(r.left() + s * 0.84, r.top() + s * 0.50);
    arrow.lineTo(r.left() + s * 0.36, r.top() + s * 0.66);
    arrow.closeSubpath();
    QLinearGradient warm(arrow.boundingRect().topLeft(), arrow.boundingRect().bottomRight());
    warm.setColorAt(0, QColor(255, 196, 92));
    warm.setColorAt(1, QColor(248, 126, 72));
    p.setBrush(warm);
    p.setPen(QPen(QColor(255, 255, 255, 200), s * 0.02, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(arrow);
    p.restore();
}

QPen LinePen(const QColor& colour, qreal width)
{
    // The round cap matters for drawPoint too: a point comes out as a round dot as wide as the
    // pen.
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Draws in a square of side s at the painter's origin, so a caller that wants it elsewhere
// translates first. Pen and brush are changed and not put back; a caller with more to paint has to
// save the painter around the call, as the icon engine does. Antialiasing is also left to the
// caller.
void DrawGlyph(QPainter& p, TIcon which, qreal s, const QColor& c)
{
    // Lines grow with the glyph but stay at least 1.4 wide: side 24 gives 2, while side 12 would
    // give 1 and is raised to 1.4.
    const qreal w = qMax<qreal>(1.4, s / 12.0);
    p.setPen(LinePen(c, w));
    p.setBrush(Qt::NoBrush);
    // The two helpers turn fractions of the side into painter coordinates: at side 20, pt(0.40,
    // 0.38) is (8, 7.6).
    auto pt = [s](qreal x, qreal y) { return QPointF(x * s, y * s); };
    auto rect = [s](qreal x, qreal y, qreal rw, qreal rh) { return QRectF(x * s, y * s, rw * s, rh * s); };
    // There is no default, so a new TIcon value draws nothing until it gets a case here. Shapes
    // are outlines unless their case sets the brush to the glyph's colour.
    switch (which) {
    case TIcon::AddFiles:
        p.drawRoundedRect(rect(0.12, 0.22, 0.56, 0.56), s * 0.08, s * 0.08);
        p.drawLine(pt(0.40, 0.38), pt(0.40, 0.62));
        p.drawLine(pt(0.28, 0.50), pt(0.52, 0.50));
        p.drawLine(pt(0.80, 0.30), pt(0.80, 0.70));
        break;
    case TIcon::Remove:
        p.drawRoundedRect(rect(0.12, 0.22, 0.56, 0.56), s * 0.08, s * 0.08);
        p.drawLine(pt(0.28, 0.50), pt(0.52, 0.50));
        p.drawLine(pt(0.80, 0.30), pt(0.80, 0.70));
        break;
    case TIcon::Merge: {
        QPainterPath path;
        // The second moveTo starts a new stroke in the same path. Both curves end at (0.62, 0.50),
        // and only the second goes on as the shared shaft of the arrow.
        path.moveTo(pt(0.15, 0.22));
        path.cubicTo(pt(0.45, 0.22), pt(0.45, 0.50), pt(0.62, 0.50));
        path.moveTo(pt(0.15, 0.78));
        path.cubicTo(pt(0.45, 0.78), pt(0.45, 0.50), pt(0.62, 0.50));
        path.lineTo(pt(0.85, 0.50));
        p.drawPath(path);
        p.drawPolyline(QPolygonF({pt(0.72, 0.38), pt(0.86, 0.50), pt(0.72, 0.62)}));
        break;
    }
    case TIcon::Clip:  // scissors
        p.drawEllipse(rect(0.12, 0.58, 0.24, 0.24));
        p.drawEllipse(rect(0.12, 0.18, 0.24, 0.24));
        // Each blade starts beside one ring and ends on the opposite side; the two cross at half
        // height, close to x = 0.52.
        p.drawLine(pt(0.33, 0.38), pt(0.86, 0.72));
        p.drawLine(pt(0.33, 0.62), pt(0.86, 0.28));
        break;
    case TIcon::Crop:
        // Two mirrored corners whose ends run past each other, which gives the crossed look of a
        // cropping frame.
        p.drawPolyline(QPolygonF({pt(0.28, 0.10), pt(0.28, 0.72), pt(0.90, 0.72)}));
        p.drawPolyline(QPolygonF({pt(0.10, 0.28), pt(0.72, 0.28), pt(0.72, 0.90)}));
        break;
    case TIcon::Effect: {  // wand with sparkles
        p.drawLine(pt(0.18, 0.82), pt(0.62, 0.38));
        QPainterPath star;
        const QPointF c0 = pt(0.72, 0.28);
        // Eight corners, 45 degrees apart, with the radius switching between 0.18 and 0.07 of the
        // side: the even ones form four points at right angles, the odd ones the notches between
        // them. The first corner has to open the path, the others extend it.
        for (int i = 0; i < 8; ++i) {
            const qreal r = (i % 2 ? 0.07 : 0.18) * s;
            const qreal a = i * M_PI / 4;
            const QPointF q(c0.x() + r * std::cos(a), c0.y() + r * std::sin(a));
            i == 0 ? star.moveTo(q) : star.lineTo(q);
        }
        star.closeSubpath();
        p.setBrush(c);
        p.drawPath(star);
        p.drawPoint(pt(0.38, 0.18));
        p.drawPoint(pt(0.86, 0.62));
        break;
    }
    case TIcon::Folder: {
        QPainterPath path;
        path.moveTo(pt(0.10, 0.78));
        path.lineTo(pt(0.10, 0.24));
        path.lineTo(pt(0.38, 0.24));
        path.lineTo(pt(0.46, 0.34));
        path.lineTo(pt(0.90, 0.34));
        path.lineTo(pt(0.90, 0.78));
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case TIcon::Open:
        p.drawPolyline(QPolygonF({pt(0.55, 0.15), pt(0.85, 0.15), pt(0.85, 0.45)}));
        p.drawLine(pt(0.85, 0.15), pt(0.48, 0.52));
        p.drawPolyline(QPolygonF({pt(0.70, 0.60), pt(0.70, 0.85), pt(0.15, 0.85), pt(0.15, 0.30), pt(0.40, 0.30)}));
        break;
    case TIcon::Start: {
        QPainterPath path;
        path.moveTo(pt(0.30, 0.18));
        path.lineTo(pt(0.82, 0.50));
        path.lineTo(pt(0.30, 0.82));
        path.closeSubpath();
        // The outline is still drawn over the fill, so the triangle grows by half a pen width all
        // round and its corners become round.
        p.setBrush(c);
        p.drawPath(path);
        break;
    }
    case TIcon::Preview:
        p.drawRoundedRect(rect(0.10, 0.22, 0.80, 0.56), s * 0.06, s * 0.06);
        p.setBrush(c);
        p.drawPolygon(QPolygonF({pt(0.42, 0.36), pt(0.62, 0.50), pt(0.42, 0.64)}));
        break;
    case TIcon::Info:
        p.drawEllipse(rect(0.12, 0.12, 0.76, 0.76));
        p.drawLine(pt(0.50, 0.46), pt(0.50, 0.70));
        p.drawPoint(pt(0.50, 0.32));
        break;
    case TIcon::Settings:
        p.drawEllipse(rect(0.32, 0.32, 0.36, 0.36));
        // Eight teeth, one every 45 degrees, from 0.26 to 0.40 of the side away from the centre.
        // The ring has a radius of 0.18, so a gap remains between ring and teeth.
        for (int i = 0; i < 8; ++i) {
            const qreal a = i * M_PI / 4;
            p.drawLine(QPointF(s * (0.5 + 0.26 * std::cos(a)), s * (0.5 + 0.26 * std::sin(a))),
                QPointF(s * (0.5 + 0.40 * std::cos(a)), s * (0.5 + 0.40 * std::sin(a))));
        }
        break;
    case TIcon::Exit:
        p.drawPolyline(QPolygonF({pt(0.55, 0.20), pt(0.20, 0.20), pt(0.20, 0.80), pt(0.55, 0.80)}));
        p.drawLine(pt(0.42, 0.50), pt(0.88, 0.50));
        p.drawPolyline(QPolygonF({pt(0.74, 0.36), pt(0.88, 0.50), pt(0.74, 0.64)}));
        break;
    case TIcon::Web:
        p.drawEllipse(rect(0.12, 0.12, 0.76, 0.76));
        p.drawEllipse(rect(0.34, 0.12, 0.32, 0.76));
        p.drawLine(pt(0.12, 0.50), pt(0.88, 0.50));
        break;
    case TIcon::Help:
        p.drawEllipse(rect(0.12, 0.12, 0.76, 0.76));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // This one starts at 200 degrees, at the lower left, and runs 250 degrees clockwise over
        // the top to -50, at the lower right; the short line below continues the question mark.
        p.drawArc(rect(0.36, 0.26, 0.28, 0.26), 200 * 16, -250 * 16);
        p.drawLine(pt(0.50, 0.52), pt(0.50, 0.60));
        p.drawPoint(pt(0.50, 0.72));
        break;
    case TIcon::Mail:
        p.drawRoundedRect(rect(0.10, 0.24, 0.80, 0.52), s * 0.05, s * 0.05);
        p.drawPolyline(QPolygonF({pt(0.12, 0.28), pt(0.50, 0.54), pt(0.88, 0.28)}));
        break;
    case TIcon::About:
        // The mark has colours of its own, so this icon ignores the colour passed in and looks the
        // same when disabled.
        DrawMark(p, rect(0.08, 0.08, 0.84, 0.84));
        break;
    case TIcon::Play:
        p.setBrush(c);
        p.drawPolygon(QPolygonF({pt(0.30, 0.18), pt(0.82, 0.50), pt(0.30, 0.82)}));
        break;
    case TIcon::Pause:
        p.setBrush(c);
        p.drawRoundedRect(rect(0.24, 0.18, 0.16, 0.64), s * 0.03, s * 0.03);
        p.drawRoundedRect(rect(0.60, 0.18, 0.16, 0.64), s * 0.03, s * 0.03);
        break;
    case TIcon::Stop:
        p.setBrush(c);
        p.drawRoundedRect(rect(0.22, 0.22, 0.56, 0.56), s * 0.06, s * 0.06);
        break;
    case TIcon::Snapshot:  // camera
        p.drawRoundedRect(rect(0.10, 0.30, 0.80, 0.52), s * 0.08, s * 0.08);
        p.drawPolyline(QPolygonF({pt(0.32, 0.30), pt(0.38, 0.18), pt(0.62, 0.18), pt(0.68, 0.30)}));
        p.drawEllipse(rect(0.35, 0.40, 0.30, 0.30));
        break;
    case TIcon::Sound:
    // Both icons share the loudspeaker; only what stands to its right differs, waves or a cross.
    case TIcon::Muted: {
        p.setBrush(c);
        p.drawPolygon(QPolygonF({pt(0.12, 0.38), pt(0.28, 0.38), pt(0.48, 0.18), pt(0.48, 0.82), pt(0.28, 0.62),
            pt(0.12, 0.62)}));
        p.setBrush(Qt::NoBrush);
        if (which == TIcon::Sound) {
            // From -60 degrees over a sweep of 120, so just the right-hand side of each ellipse is
            // drawn.
            p.drawArc(rect(0.40, 0.32, 0.24, 0.36), -60 * 16, 120 * 16);
            p.drawArc(rect(0.40, 0.18, 0.44, 0.64), -60 * 16, 120 * 16);
        } else {
            p.drawLine(pt(0.62, 0.36), pt(0.88, 0.64));
            p.drawLine(pt(0.88, 0.36), pt(0.62, 0.64));
        }
        break;
    }
    }
}

}  // namespace

QPixmap Logo(int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap has undefined content, so it has to be cleared before anything is painted on
    // it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    DrawMark(p, QRectF(0, 0, size, size));
    return pixmap;
}

QIcon AppIcon()
{
    QIcon icon;
    // Each size is drawn afresh from the vector shapes instead of being scaled from one picture,
    // so the small ones stay crisp.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(Logo(size));
    return icon;
}

QPixmap IconPixmap(TIcon which, int size, const QColor& colour)
{
    // The size is in device pixels and the pixmap keeps a ratio of 1; callers that draw for a
    // scaled screen pass the enlarged size and set the ratio themselves.
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    DrawGlyph(p, which, size, colour);
    return pixmap;
}

namespace {

// Draws the glyph in the look's colours when it is painted, not when it was made, so that a live
// switch between light and dark re-tints every button at its next repaint.
class TGlyphIconEngine : public QIconEngine {
public:
    // The colour is deliberately not among the arguments: it is looked up when painting.
    TGlyphIconEngine(TIcon which, int size) : which_(which), size_(size) {}

    // The clone needs only these two values, and the caller becomes its owner.
    QIconEngine* clone() const override { return new TGlyphIconEngine(which_, size_); }
    QString key() const override { return QStringLiteral("ClipwrightGlyph"); }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        // Glyphs are square, so the shorter side decides: a request for 24 x 16 gives 16 x 16.
        const int side = qMin(size.width(), size.height());
        return {side, side};
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {QSize(size_, size_)}; }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        const int side = qMin(rect.width(), rect.height());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Moves the origin to the centred square, since DrawGlyph starts at the origin: in a
        // rectangle 40 x 20 the side is 20 and the shift 10 to the right.
        painter->translate(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2);
        DrawGlyph(*painter, which_, side, Colour(mode));
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        // A 20 x 20 request at scale 1.5 gives a side of 30 pixels. The lower limit of 1 keeps an
        // empty request from producing a null pixmap, which cannot be painted on.
        const int side = qMax(1, qRound(qMin(size.width(), size.height()) * scale));
        const QColor colour = Colour(mode);
        // The key holds everything that affects the pixels. With the colour in it, the light and
        // dark versions lie side by side and a switch of look never finds the wrong one. The scale
        // is left out because it only matters through the side: 20 at scale 2 and 40 at scale 1
        // share an entry.
        const QString cacheKey = QStringLiteral("cw-glyph-%1-%2-%3").arg(int(which_)).arg(side).arg(colour.rgba());
        QPixmap pixmap;
        // The cache may drop entries at any time, so a miss is normal and just means drawing
        // again.
        if (!QPixmapCache::find(cacheKey, &pixmap)) {
            pixmap = IconPixmap(which_, side, colour);
            QPixmapCache::insert(cacheKey, pixmap);
        }
        // Set after the cache lookup, on this copy, as the shared entry may serve requests of
        // different scales. A side of 30 with ratio 1.5 is shown 20 wide.
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

private:
    static QColor Colour(QIcon::Mode mode)
    {
        // Only the disabled state has its own colour; active and selected icons use the normal
        // text colour. Reading the palette on each call is what makes the icons follow a change of
        // look.
        return mode == QIcon::Disabled ? ProgramStyle::Colors().TextDisabled : ProgramStyle::Colors().Text;
    }

    TIcon which_;
    // Reported as the available size only; drawing goes by the size each caller asks for.
    int size_;
};

}  // namespace

QIcon Icon(TIcon which, int size)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new TGlyphIconEngine(which, size));
}

QIcon Icon(TIcon which, int size, const QColor& colour)
{
    QIcon icon;
    // One pixmap for normal screens and one for doubled ones: size 20 gives 20 and 40 pixels, and
    // the ratio makes both count as 20 wide. These are finished pictures, so unlike the icons of
    // the other overload they keep their colour when the look changes.
    for (int scale : {1, 2}) {
        QPixmap pixmap = IconPixmap(which, size * scale, colour);
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPixmap Splash(int width, int height)
{
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF all(0, 0, width, height);

    QLinearGradient ground(all.topLeft(), all.bottomRight());
    ground.setColorAt(0, QColor(44, 50, 66));
    ground.setColorAt(1, QColor(24, 27, 36));
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    // The corners outside the rounding stay transparent. The glow below is painted through the
    // same shape, as a plain rectangle would tint them.
    p.drawRoundedRect(all, 14, 14);

    QRadialGradient glow(QPointF(width * 0.24, height * 0.45), height * 0.9);
    glow.setColorAt(0, QColor(115, 137, 202, 90));
    glow.setColorAt(1, QColor(115, 137, 202, 0));
    p.setBrush(glow);
    p.drawRoundedRect(all, 14, 14);

    // Film perforations along the bottom edge.
    p.setBrush(QColor(255, 255, 255, 18));
    // Holes 12 wide every 22 pixels leave gaps of 10. The last one starts before width - 14 and so
    // ends inside the picture.
    for (int x = 14; x < width - 14; x += 22)
        p.drawRoundedRect(QRectF(x, height - 22, 12, 9), 2, 2);

    // The mark takes half the height and sits 10 above the middle. At a height of 300 it is 150
    // wide with its top at 65, and the text starts at 34 + 150 + 24 = 208.
    const int mark = int(height * 0.50);
    DrawMark(p, QRectF(34, (height - mark) / 2.0 - 10, mark, mark));

    const qreal textLeft = 34 + mark + 24;
    QFont title = p.font();
    title.setPixelSize(40);
    title.setWeight(QFont::DemiBold);
    p.setFont(title);
    p.setPen(QColor(238, 241, 248));
    p.drawText(QRectF(textLeft, height * 0.20, width - textLeft - 10, 52), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("Clipwright"));

    // Each font is copied from the painter's current one, so the title's weight has to be taken
    // back here; the smallest text then inherits the normal weight.
    QFont sub = p.font();
    sub.setPixelSize(15);
    sub.setWeight(QFont::Normal);
    p.setFont(sub);
    p.setPen(QColor(160, 176, 222));
    p.drawText(QRectF(textLeft + 2, height * 0.20 + 54, width - textLeft, 22), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("Video Converter"));

    QFont small = p.font();
    small.setPixelSize(12);
    p.setFont(small);
    p.setPen(QColor(150, 156, 172));
    p.drawText(QRectF(textLeft + 2, height * 0.20 + 82, width - textLeft, 20), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("Version 2.0   \u00B7   Loading\u2026"));

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    // A line one pixel wide is centred on its path, so the inset of half a pixel puts it on whole
    // pixels instead of blurring it over two.
    p.drawRoundedRect(all.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    return pixmap;
}

QPixmap EmptyList(int width, int height)
{
    QPixmap pixmap(width, height);
    // The ground is opaque and takes the look's colours of this moment; after a change of look the
    // picture has to be made again.
    pixmap.fill(ProgramStyle::Colors().Base);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QRadialGradient glow(QPointF(width / 2.0, height * 0.36), width * 0.55);
    glow.setColorAt(0, QColor(115, 137, 202, 46));
    glow.setColorAt(1, QColor(115, 137, 202, 0));
    p.fillRect(pixmap.rect(), glow);

    QPen dash(QColor(115, 137, 202, 120), 2, Qt::DashLine, Qt::RoundCap);
    // Dash lengths count in pen widths: with a pen of 2, dashes and gaps are 8 pixels each, before
    // the round caps lengthen the dashes a little.
    dash.setDashPattern({4, 4});
    p.setPen(dash);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(14, 14, width - 28, height - 28), 14, 14);

    // The mark has a fixed size while its top follows the height, and both texts hang from its
    // lower edge. At a height of 300 the mark spans 48 to 144, the heading starts at 162 and the
    // body text at 194.
    const int mark = 96;
    DrawMark(p, QRectF((width - mark) / 2.0, height * 0.16, mark, mark));

    QFont head = p.font();
    head.setPixelSize(20);
    head.setWeight(QFont::DemiBold);
    p.setFont(head);
    p.setPen(ProgramStyle::Colors().Text);
    p.drawText(QRectF(0, height * 0.16 + mark + 18, width, 28), Qt::AlignCenter,
        QStringLiteral("Add your videos to get started"));

    QFont body = p.font();
    body.setPixelSize(13);
    body.setWeight(QFont::Normal);
    p.setFont(body);
    p.setPen(ProgramStyle::Colors().TextMuted);
    p.drawText(QRectF(20, height * 0.16 + mark + 50, width - 40, 40), Qt::AlignHCenter | Qt::AlignTop,
        QStringLiteral("Video and audio files of nearly every format:\n"
                       "AVI, MP4, MKV, MOV, WMV, FLV, MPEG, VOB, MP3 and more."));
    return pixmap;
}

}  // namespace Artwork
