// The picture view with a resizable band.
#include "BandView.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "Bitmap.h"
#include "Picture.h"

namespace {

// Shows a picture fitted into the widget and lets the user drag a band over it. A press records
// the grip, the point and the band; each move derives a new band from that record, cuts it to
// PictureRect and emits bandMoved if it changed; a release clears the grip. The band is kept in
// view coordinates, and BandToPixels and PixelsToBand convert it through the picture's rectangle.
// SetPicture leaves the band as it is, so set or reset it after a picture of another shape.
constexpr double kHandle = 6.0;     // handle square, view pixels
// Applied while an edge is dragged; a band passed to SetBand may be smaller.
constexpr double kMinimumBand = 4.0;  // a band never collapses below this

int RoundEven(double v)
{
    // So 2.5 becomes 2 and 3.5 becomes 4.
    return int(std::nearbyint(v));  // the default rounding mode rounds halves to even
}

}  // namespace

TPixelEdges BandToPixels(const QRectF& band, const QRect& picture, int width, int height)
{
    const int x0 = picture.left(), y0 = picture.top();
    // Left plus width, because QRect::right() is one less than the exclusive edge needed here.
    const int x1 = x0 + picture.width(), y1 = y0 + picture.height();
    if (picture.width() <= 0 || picture.height() <= 0)
        return {};
    const double sx = double(width) / picture.width(), sy = double(height) / picture.height();
    int l = RoundEven(band.left()), t = RoundEven(band.top());
    int r = RoundEven(band.left() + band.width()), b = RoundEven(band.top() + band.height());
    r = std::min(r, x1);
    b = std::min(b, y1);
    // A 560 x 400 picture shown at (0, 4) as 280 x 200 has scale 2. A band from (10, 14) to (110,
    // 64) becomes 10, 10, 110, 60 relative to the picture and 20, 20, 220, 120 in pixels.
    l = std::max(l - x0, 0);
    r -= x0;
    t = std::max(t - y0, 0);
    b -= y0;
    return {RoundEven(l * sx), RoundEven(t * sy), RoundEven(r * sx), RoundEven(b * sy)};
}

QRectF PixelsToBand(const TPixelEdges& p, const QRect& picture, int width, int height)
{
    // A zero size would make the scale zero, and the edges are divided by it.
    if (width <= 0 || height <= 0)
        return {};
    const double sx = double(width) / picture.width(), sy = double(height) / picture.height();
    const QPointF topLeft(p.Left / sx + picture.left(), p.Top / sy + picture.top());
    const QPointF bottomRight(p.Right / sx + picture.left(), p.Bottom / sy + picture.top());
    return QRectF(topLeft, bottomRight);
}

BandView::BandView(QWidget* parent) : QWidget(parent)
{
    // Without tracking, moves would arrive only while a button is held and the cursor could not
    // change over the grips.
    setMouseTracking(true);
    // Qt no longer clears the background, so paintEvent has to cover the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(280, 209);
}

void BandView::SetPicture(const Bitmap& picture)
{
    image_ = picture.Empty() ? QImage() : ImageFromBitmap(picture);
    update();
}

QRect BandView::PictureRect() const
{
    if (image_.isNull())
        return {};
    // The smaller ratio lets the whole picture fit: 560 x 400 in 280 x 209 gives 0.5, not 0.5225.
    const double scale = std::min(double(width()) / image_.width(), double(height()) / image_.height());
    const int w = std::max(1, int(std::lround(image_.width() * scale)));
    const int h = std::max(1, int(std::lround(image_.height() * scale)));
    return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

void BandView::SetBandVisible(bool visible)
{
    bandVisible_ = visible;
    update();
}

QRectF BandView::Clamped(QRectF band) const
{
    const QRectF area = PictureRect();
    if (area.isEmpty())
        return band;
    // The cuts below compare like edges, so left and right, top and bottom must be in order first.
    band = band.normalized();
    band.setLeft(std::max(band.left(), area.left()));
    band.setTop(std::max(band.top(), area.top()));
    band.setRight(std::min(band.right(), area.right()));
    band.setBottom(std::min(band.bottom(), area.bottom()));
    return band;
}

void BandView::SetBand(const QRectF& band)
{
    band_ = Clamped(band);
    update();
}

void BandView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (image_.isNull())
        return;
    // No smoothing: nearest-neighbour, so single pixels stay sharp when enlarged.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(PictureRect(), image_);
    if (!bandVisible_)
        return;
    painter.setPen(QPen(Qt::white, 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    // The band's right and bottom are exclusive; one less keeps the frame on its last pixels.
    const QRectF b = band_.adjusted(0, 0, -1, -1);
    painter.drawRect(b);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    const double h = kHandle / 2;
    // Three by three positions without the centre make the eight handles.
    for (double x : {b.left(), b.center().x(), b.right()})
        for (double y : {b.top(), b.center().y(), b.bottom()})
            if (x != b.center().x() || y != b.center().y())
                painter.drawRect(QRectF(x - h, y - h, kHandle, kHandle));
}

unsigned BandView::GripAt(const QPointF& p) const
{
    if (!bandVisible_ || image_.isNull())
        return gNone;
    const QRectF b = band_;
    // Twice the drawn half-size, so an edge can be grabbed up to 6 pixels to either side, along
    // its full length and not just at the handles.
    const double reach = kHandle;
    const bool inX = p.x() >= b.left() - reach && p.x() <= b.right() + reach;
    const bool inY = p.y() >= b.top() - reach && p.y() <= b.bottom() + reach;
    if (!inX || !inY)
        return gNone;
    unsigned grip = gNone;
    // A corner sets one bit from each pair, such as gLeft | gTop. On a very narrow band both sides
    // are in reach and the left one wins.
    if (std::abs(p.x() - b.left()) <= reach)
        grip |= gLeft;
    else if (std::abs(p.x() - b.right()) <= reach)
        grip |= gRight;
    if (std::abs(p.y() - b.top()) <= reach)
        grip |= gTop;
    else if (std::abs(p.y() - b.bottom()) <= reach)
        grip |= gBottom;
    if (grip == gNone && b.contains(p))
        grip = gMove;
    return grip;
}

void BandView::UpdateCursor(unsigned grip)
{
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (grip == gMove)
        shape = Qt::SizeAllCursor;
    else if (grip == (gLeft | gTop) || grip == (gRight | gBottom))
        shape = Qt::SizeFDiagCursor;
    else if (grip == (gRight | gTop) || grip == (gLeft | gBottom))
        shape = Qt::SizeBDiagCursor;
    else if (grip & (gLeft | gRight))
        shape = Qt::SizeHorCursor;
    else if (grip & (gTop | gBottom))
        shape = Qt::SizeVerCursor;
    setCursor(shape);
}

void BandView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    grip_ = GripAt(event->position());
    pressPoint_ = event->position();
    pressBand_ = band_;
}

void BandView::mouseMoveEvent(QMouseEvent* event)
{
    if (grip_ == gNone) {
        UpdateCursor(GripAt(event->position()));
        return;
    }
    // Measured from the press, not from the last move, so a pointer that overshoots the picture
    // and returns finds the band where it belongs.
    const QPointF d = event->position() - pressPoint_;
    const QRectF area = PictureRect();
    QRectF b = pressBand_;
    if (grip_ == gMove) {
        // The whole band moves, stopping at the picture's edges without changing its size.
        const double dx = std::clamp(d.x(), area.left() - b.left(), area.right() - b.right());
        // The limits are the room left on each side: a band from 14 to 64 in a picture from 4 to
        // 204 can move by -10 to 140.
        const double dy = std::clamp(d.y(), area.top() - b.top(), area.bottom() - b.bottom());
        b.translate(dx, dy);
    } else {
        // The opposite edge stays put: with the right edge at 110, the left one stops at 106.
        if (grip_ & gLeft)
            b.setLeft(std::min(b.left() + d.x(), b.right() - kMinimumBand));
        if (grip_ & gRight)
            b.setRight(std::max(b.right() + d.x(), b.left() + kMinimumBand));
        if (grip_ & gTop)
            b.setTop(std::min(b.top() + d.y(), b.bottom() - kMinimumBand));
        if (grip_ & gBottom)
            b.setBottom(std::max(b.bottom() + d.y(), b.top() + kMinimumBand));
    }
    const QRectF clamped = Clamped(b);
    // Pushing on against the picture's edge changes nothing, so no signal is sent.
    if (clamped == band_)
        return;
    band_ = clamped;
    update();
    emit bandMoved();
}

void BandView::mouseReleaseEvent(QMouseEvent*)
{
    grip_ = gNone;
}

void BandView::resizeEvent(QResizeEvent*)
{
    // The band is cut to the picture's new rectangle, not scaled along with it.
    band_ = Clamped(band_);
}
