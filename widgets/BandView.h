// BandView: a picture fitted into the widget and centred on black, drawn with nearest-neighbour
// scaling, with an optional band (a rectangle the user moves and resizes by its handles). The Crop
// and Effects dialogs use it for both of their views. The band lives in view coordinates; the
// mapping to picture pixels is BandToPixels / PixelsToBand.
#pragma once

#include <QImage>
#include <QRectF>
#include <QWidget>

class Bitmap;

// Picture pixels of a band: left, top, right, bottom from the picture's top-left corner.
struct TPixelEdges {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    friend bool operator==(const TPixelEdges&, const TPixelEdges&) = default;
};

// picture: the picture's rectangle in the view (left, top, right, bottom as X0, Y0, X1, Y1);
// width x height: the picture's own size. The band's edges are rounded (halves to even), cut at
// the picture's right and bottom, made relative to its top-left (not before it) and scaled by
// width / (X1 - X0) and height / (Y1 - Y0), rounded again.
TPixelEdges BandToPixels(const QRectF& band, const QRect& picture, int width, int height);
// The band over picture pixels: each edge divided by the scale and moved by X0 or Y0.
QRectF PixelsToBand(const TPixelEdges& pixels, const QRect& picture, int width, int height);

class BandView : public QWidget {
    Q_OBJECT
public:
    explicit BandView(QWidget* parent = nullptr);

    // The picture shown, copied; an empty bitmap shows black only.
    void SetPicture(const Bitmap& picture);
    const QImage& Image() const { return image_; }
    int PictureWidth() const { return image_.width(); }
    int PictureHeight() const { return image_.height(); }
    // Where the picture sits in the view: X0, Y0 (left, top) and X1, Y1 (right, bottom, exclusive).
    QRect PictureRect() const;

    void SetBandVisible(bool visible);
    bool BandVisible() const { return bandVisible_; }
    QRectF Band() const { return band_; }
    // Moves the band; it is kept inside the picture's rectangle.
    void SetBand(const QRectF& band);
    // The band over the whole picture.
    void ResetBand() { SetBand(PictureRect()); }

    TPixelEdges PixelBand() const { return BandToPixels(band_, PictureRect(), image_.width(), image_.height()); }

    QSize sizeHint() const override { return {280, 209}; }

signals:
    // The user moved or resized the band (not emitted by SetBand).
    void bandMoved();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Which part of the band a point grabs: edges as bits, or the whole band.
    enum Grip : unsigned { gNone = 0, gLeft = 1, gTop = 2, gRight = 4, gBottom = 8, gMove = 16 };
    unsigned GripAt(const QPointF& point) const;
    QRectF Clamped(QRectF band) const;
    void UpdateCursor(unsigned grip);

    QImage image_;
    QRectF band_;
    bool bandVisible_ = true;
    unsigned grip_ = gNone;
    QPointF pressPoint_;
    QRectF pressBand_;
};
