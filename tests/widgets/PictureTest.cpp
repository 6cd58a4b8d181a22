// Picture helpers shared by the windows: the fit of a picture into a box and the bitmap-to-image
// copy.
#include <gtest/gtest.h>

#include "Bitmap.h"
#include "Picture.h"

TEST(Picture, FitKeepsTheShapeCentred)
{
    struct Case {
        int w, h, boxW, boxH;
        QMargins expected;
    };
    const Case cases[] = {
        {320, 240, 278, 210, QMargins(0, 1, 0, 1)},     // 4:3, nearly the box's own shape
        {1280, 720, 278, 210, QMargins(0, 27, 0, 27)},  // wide: bars above and below
        {480, 640, 278, 210, QMargins(60, 0, 60, 0)},   // portrait: bars at the sides
        {278, 210, 278, 210, QMargins()},
        {0, 240, 278, 210, QMargins()},                 // nothing to draw
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitMargins(c.w, c.h, c.boxW, c.boxH), c.expected) << c.w << "x" << c.h;
}

TEST(Picture, BitmapBecomesAnImageTopRowFirstInItsColours)
{
    // Rows of a bitmap are stored bottom row first; the image must show the top row on top, and
    // the bitmap's blue-green-red bytes as the same colours.
    Bitmap picture(2, 2);
    const std::uint8_t rows[2][6] = {{0, 0, 255, 0, 255, 0}, {255, 0, 0, 255, 255, 255}};  // BGR
    for (int y = 0; y < 2; ++y)
        std::copy(rows[y], rows[y] + 6, picture.ScanLine(y));
    const QImage image = ImageFromBitmap(picture);
    ASSERT_EQ(image.size(), QSize(2, 2));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(1, 0), QColor(0, 255, 0));
    EXPECT_EQ(image.pixelColor(0, 1), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(1, 1), QColor(255, 255, 255));
}
