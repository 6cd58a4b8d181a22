// The band-to-pixel mapping of the picture view, without a window.
#include <gtest/gtest.h>

#include "BandView.h"

namespace {

TEST(BandMapping, BandEdgesBecomePicturePixels)
{
    // A 720 x 576 picture fitted into 280 x 209: 261 x 209 at x 9.
    const QRect picture(9, 0, 261, 209);
    struct Case {
        const char* name;
        QRectF band;
        TPixelEdges pixels;
    } const cases[] = {
        {"whole picture", QRectF(9, 0, 261, 209), {0, 0, 720, 576}},
        {"band reaching past the picture is cut at its edges", QRectF(0, -5, 280, 220), {0, 0, 720, 576}},
        {"halves round to even before scaling", QRectF(10.5, 2.5, 100, 100), {3, 6, 279, 281}},
        {"a point", QRectF(50, 50, 0, 0), {113, 138, 113, 138}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BandToPixels(c.band, picture, 720, 576), c.pixels) << c.name;
}

TEST(BandMapping, PixelsGoBackToTheSameBand)
{
    const QRect picture(9, 0, 261, 209);
    for (const TPixelEdges& p : {TPixelEdges{0, 0, 720, 576}, TPixelEdges{285, 8, 305, 568}, TPixelEdges{10, 8, 710, 568}}) {
        const TPixelEdges back = BandToPixels(PixelsToBand(p, picture, 720, 576), picture, 720, 576);
        // A view pixel covers almost three picture pixels: the band lands on the nearest one.
        EXPECT_NEAR(back.Left, p.Left, 2);
        EXPECT_NEAR(back.Top, p.Top, 2);
        EXPECT_NEAR(back.Right, p.Right, 2);
        EXPECT_NEAR(back.Bottom, p.Bottom, 2);
    }
}

}  // namespace
