// ImageFromBitmap and FitMargins.
#include "Picture.h"

#include <cmath>
#include <cstring>

#include "Bitmap.h"

QImage ImageFromBitmap(const Bitmap& picture)
{
    QImage image(picture.Width(), picture.Height(), QImage::Format_BGR888);
    // Rows are copied one by one because QImage pads each scan line to a multiple of four bytes: a
    // row 5 pixels wide holds 15 bytes of picture in 16.
    for (int y = 0; y < picture.Height(); ++y)
        std::memcpy(image.scanLine(y), picture.ScanLine(y), size_t(picture.Width()) * 3);
    return image;
}

QMargins FitMargins(int w, int h, int boxWidth, int boxHeight)
{
    if (w <= 0 || h <= 0 || boxWidth <= 0 || boxHeight <= 0)
        return {};
    const double a = double(w) / boxWidth;
    const double b = double(h) / boxHeight;
    // The side with the larger ratio fills the box and the other gets equal margins. A 200 x 100
    // picture in a 100 x 100 box has a = 2 and b = 1, so it is drawn 50 high with 25 above and
    // below.
    if (a >= b) {
        const int c = int(std::nearbyint((boxHeight - h / a) / 2.0));
        return QMargins(0, c, 0, c);
    }
    const int c = int(std::nearbyint((boxWidth - w / b) / 2.0));
    return QMargins(c, 0, c, 0);
}
