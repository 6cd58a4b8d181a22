// The pixel routines against the values the effect formulas fix, and the fast row paths against
// a literal, pixel-by-pixel reading of the in-place formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "EffectFormulas.h"
#include "EffectRandom.h"
#include "PictureHelpers.h"

using namespace effecttest;

namespace {

struct TableCase {
    const char* name;
    TByteTable table;
    // Just the listed inputs are checked, so a case can name a few telling entries or all 256.
    std::vector<std::pair<int, int>> mapping;  // input -> output
};

TEST(EffectFormulas, CurvesMapTheDocumentedValues)
{
    std::vector<std::pair<int, int>> identity;
    for (int v = 0; v < 256; ++v)
        identity.push_back({v, v});
    // Contrast +50 flattens both ends: 0 to 50 become 0 and 205 to 255 become 255, with 128 as the
    // fixed point between them.
    std::vector<std::pair<int, int>> plus50{{128, 128}}, threshold200;
    for (int v = 0; v <= 50; ++v)
        plus50.push_back({v, 0});
    for (int v = 205; v <= 255; ++v)
        plus50.push_back({v, 255});
    // At +200 the ramp between the flat ends is gone. The switch lies at 256 - 200 = 56, so 55
    // gives 0 and 56 gives 255.
    for (int v = 0; v < 256; ++v)
        threshold200.push_back({v, v < 56 ? 0 : 255});
    std::vector<std::pair<int, int>> allGrey;
    for (int v = 0; v < 256; ++v)
        allGrey.push_back({v, 128});

    // A positive colour value lifts black and keeps white: +100 gives 100 at 0, 255 at 255 and
    // about 100 + 128 x 155 / 255 = 178 in the middle. A negative one lowers white and keeps
    // black. The +1 curve is the exception, since its last entry reaches 256 and is stored as 0.
    const TableCase cases[] = {
        {"colour +100", ColourCurve(100), {{0, 100}, {128, 178}, {255, 255}}},
        {"colour -100", ColourCurve(-100), {{0, 0}, {128, 78}, {255, 155}}},
        {"colour -1 is the identity", ColourCurve(-1), identity},
        {"colour 0 is the identity", ColourCurve(0), identity},
        {"colour +1 wraps its last entry", ColourCurve(1), {{0, 1}, {128, 129}, {255, 0}}},
        {"colour +300 lifts black to 255", ColourCurve(300), {{0, 255}, {255, 255}}},
        {"contrast +50", ContrastCurve(50), plus50},
        {"contrast -50", ContrastCurve(-50), {{0, 50}, {128, 128}, {255, 205}}},
        {"contrast -128 is flat grey", ContrastCurve(-128), allGrey},
        {"contrast -200 inverts", ContrastCurve(-200), {{0, 200}, {255, 56}}},
        {"contrast +200 is a threshold", ContrastCurve(200), threshold200},
    };
    for (const TableCase& c : cases)
        for (auto [in, out] : c.mapping)
            EXPECT_EQ(c.table[size_t(in)], out) << c.name << " at " << in;
}

TEST(EffectFormulas, CurveTouchesOnlyItsChannels)
{
    Bitmap p(3, 2);
    p.Fill(10, 20, 30);
    ApplyCurve(p, ColourCurve(100), cmRed);
    // The expected red is read from the curve itself, so this test depends on the channel mask
    // alone and not on the curve's values.
    const int red = ColourCurve(100)[30];
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(At(p, y, x), (Bgr{10, 20, red}));
}

TEST(EffectFormulas, SaturationOfOnePixel)
{
    // s = 0 gives one grey for all channels, and 511 pushes them apart until 10 clamps to 0 and
    // 200 to 255. s = 256 is not the identity: it adds one to each byte below 255, as 10 to 11 and
    // 0 to 1.
    struct Case {
        int s;
        Bgr in, out;
    } const cases[] = {
        {0, {10, 100, 200}, {104, 104, 104}},
        {511, {10, 100, 200}, {0, 98, 255}},
        {8, {10, 100, 200}, {101, 104, 107}},
        {256, {10, 100, 200}, {11, 101, 201}},
        {256, {255, 255, 0}, {255, 255, 1}},
    };
    for (const Case& c : cases) {
        Bitmap p(1, 1);
        Set(p, 0, 0, c.in);
        Saturation(p, c.s);
        EXPECT_EQ(At(p, 0, 0), c.out) << "s = " << c.s;
    }
}

TEST(EffectFormulas, MosaicTakesTheSampleHalfABlockIn)
{
    // Pixel (row, column) carries its own coordinates, so each block shows which pixel it took.
    auto numbered = [] {
        Bitmap p(3, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                Set(p, y, x, {y, x, 7});
        // The blue byte holds the row and the green byte the column, so {1, 2, 7} means the pixel
        // at row 1, column 2.
        return p;
    };
    Bitmap two = numbered();
    Mosaic(two, 2);
    // Blocks start at 0 and 2 and take the sample one pixel further in. For the second block that
    // would be index 3, outside the picture, so it is held at 2.
    const Bgr expected2[3][3] = {
        {{1, 1, 7}, {1, 1, 7}, {1, 2, 7}},
        {{1, 1, 7}, {1, 1, 7}, {1, 2, 7}},
        {{2, 1, 7}, {2, 1, 7}, {2, 2, 7}},
    };
    Bitmap one = numbered();
    Mosaic(one, 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(At(two, y, x), expected2[y][x]) << y << "," << x;
            // A block size of 1 is not the identity: each pixel takes its neighbour one row down
            // and one column right, held at the last row and column.
            EXPECT_EQ(At(one, y, x), (Bgr{std::min(y + 1, 2), std::min(x + 1, 2), 7})) << y << "," << x;
        }
}

// The blur and convolution formulas read literally: in place, rows 0 .. H - 1, columns 0 .. W - 1,
// clamped coordinates.
int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

// The weights are the centre first, then upper left, upper right, lower left and lower right, each
// n pixels away on the diagonal. Because p is read while it is written, the neighbours in rows
// above already hold new values and those in rows below still hold old ones. A version that reads
// from an untouched copy would give other results.
void ReferenceConvolution(Bitmap& p, int n, const int w[5], int divisor)
{
    const int W = p.Width(), H = p.Height();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c) {
                // Captures p by reference and reads at the moment of the call, so it sees bytes
                // written earlier in the same pass. Clamping can even make a pixel read its own
                // row or itself.
                auto v = [&](int yy, int xx) { return int(p.StoredRow(Clamp(yy, 0, H - 1))[3 * Clamp(xx, 0, W - 1) + c]); };
                const int sum = w[1] * v(y - n, x - n) + w[0] * v(y, x) + w[2] * v(y - n, x + n) +
                    w[3] * v(y + n, x - n) + w[4] * v(y + n, x + n);
                // Integer division drops the fraction toward zero, and the clamp comes after it.
                // Storing the quotient unclamped would wrap negative results and those above 255.
                p.StoredRow(y)[3 * x + c] = std::uint8_t(Clamp(sum / divisor, 0, 255));
            }
}

TEST(EffectFormulas, BlurAndConvolutionFollowTheInPlaceFormulas)
{
    // The centre has weight 0, so one blur pass replaces a pixel with the mean of its four
    // diagonal neighbours.
    const int blurWeights[5] = {0, 1, 1, 1, 1};
    // The divisors given to the reference are the sums of the weights: -10 + 4 = -6 here, and 10 +
    // 4 + 4 - 4 - 4 = 10 for emboss.
    const int sharpen[5] = {-10, 1, 1, 1, 1};
    const int emboss[5] = {10, 4, 4, -4, -4};
    // Sizes where the radius reaches past the picture, where rows read themselves, and wide ones.
    const std::pair<int, int> sizes[] = {{1, 1}, {2, 3}, {5, 4}, {7, 9}, {33, 17}, {64, 40}};
    for (auto [width, height] : sizes)
        for (int n : {1, 2, 3, 10}) {
            const Bitmap source = RandomPicture(width, height, unsigned(width * 100 + n));
            Bitmap fast = source, slow = source;
            Blur(fast, n);
            // Blur n is n passes with radius 1 up to n, each working on the result of the one
            // before. Blur 3 is not a single pass of radius 3.
            for (int r = 1; r <= n; ++r)
                ReferenceConvolution(slow, r, blurWeights, 4);
            EXPECT_EQ(fast, slow) << "blur " << n << " on " << width << "x" << height;

            // Both pictures go back to the source, so a mismatch in one routine can't carry over
            // into the next comparison.
            fast = slow = source;
            Convolution(fast, n, SharpenWeights);
            ReferenceConvolution(slow, n, sharpen, -6);
            EXPECT_EQ(fast, slow) << "sharpen " << n << " on " << width << "x" << height;

            fast = slow = source;
            Convolution(fast, n, EmbossWeights);
            ReferenceConvolution(slow, n, emboss, 10);
            EXPECT_EQ(fast, slow) << "emboss " << n << " on " << width << "x" << height;

            // These weights add up to 0, which can't serve as a divisor, so the sum is expected to
            // be divided by 1.
            const int zeroSum[5] = {2, -1, -1, 1, -1};
            fast = slow = source;
            Convolution(fast, n, {2, -1, -1, 1, -1});
            ReferenceConvolution(slow, n, zeroSum, 1);
            EXPECT_EQ(fast, slow) << "weights adding to 0 on " << width << "x" << height;
        }
}

TEST(EffectFormulas, UniformGreyIsUnchangedByBlurSharpenAndEmboss)
{
    // Weights divided by their sum keep a flat picture: 4 x 90 / 4, -6 x 90 / -6 and 10 x 90 / 10
    // all give 90. The steps can therefore run one after another on the same picture and share one
    // reference copy.
    for (int n = 1; n <= 10; ++n) {
        Bitmap grey(37, 23);
        grey.Fill(90, 90, 90);
        const Bitmap before = grey;
        Blur(grey, n);
        EXPECT_EQ(grey, before) << "blur " << n;
        Convolution(grey, n, SharpenWeights);
        EXPECT_EQ(grey, before) << "sharpen " << n;
        Convolution(grey, n, EmbossWeights);
        EXPECT_EQ(grey, before) << "emboss " << n;
    }
}

TEST(EffectFormulas, NoiseStaysWithinItsAmount)
{
    TEffectRandom random(7);
    Bitmap p(41, 13);
    p.Fill(0, 128, 255);
    const Bitmap before = p;
    // Amount n adds u - n div 2, with u from 0 to n - 1. For 1 that leaves just 0 - 0, hence no
    // change.
    Noise(p, 1, random);
    EXPECT_EQ(p, before) << "noise 1 changes nothing";

    // For amount 2, u is 0 or 1 and the change is -1 or 0. Blue at 0 can't go lower, red at 255
    // may become 254, and green at 128 has room to show both.
    Noise(p, 2, random);
    std::set<int> deltas;
    for (int y = 0; y < p.Height(); ++y)
        for (int x = 0; x < p.Width(); ++x) {
            const Bgr now = At(p, y, x);
            EXPECT_EQ(now.b, 0) << "clamped at black";
            EXPECT_TRUE(now.r == 255 || now.r == 254);
            deltas.insert(now.g - 128);
        }
    EXPECT_EQ(deltas, (std::set<int>{-1, 0}));

    // Amount 255: u - 127 spans -127 .. 127 and stays there.
    Bitmap wide(200, 200);
    wide.Fill(128, 128, 128);
    Noise(wide, 255, random);
    // With 120000 bytes and 255 possible changes, each change is expected about 470 times, so both
    // ends should turn up: 128 - 127 = 1 and 128 + 127 = 255.
    int lowest = 255, highest = 0;
    for (int y = 0; y < wide.Height(); ++y)
        for (int i = 0; i < 3 * wide.Width(); ++i) {
            lowest = std::min<int>(lowest, wide.StoredRow(y)[i]);
            highest = std::max<int>(highest, wide.StoredRow(y)[i]);
        }
    EXPECT_EQ(lowest, 1);
    EXPECT_EQ(highest, 255);
}

TEST(EffectFormulas, BilinearScalingFollowsTheFixedPointFormula)
{
    const Bitmap source = RandomPicture(13, 7, 3);
    for (auto [wd, hd] : {std::pair{40, 30}, {13, 7}, {5, 3}, {1, 1}}) {
        Bitmap target(wd, hd);
        ScaleBilinear(source, target);
        // The step comes from the source size less one: for 40 columns, 12 x 65536 / 40 = 19660.
        // Sampling starts at column 0 and stops short of column 12, so even the 13 x 7 target is
        // blended and not copied.
        const unsigned xstep = unsigned((12 * 65536) / wd), ystep = unsigned((6 * 65536) / hd);
        for (int j = 0; j < hd; ++j) {
            const unsigned sy = j * ystep, r0 = sy >> 16, r1 = r0 < 6 ? r0 + 1 : r0, fy = sy & 0xFFFF;
            // The two add up to 65537, and a0, a1, b0 and b1 keep that total because each pair is
            // split by subtraction. A flat colour thus survives the shift: 255 x 65537 >> 16 =
            // 255.
            const unsigned top = 65536 - fy, bottom = fy + 1;
            for (int i = 0; i < wd; ++i) {
                // c1 needs no limit, unlike r1 above: i x xstep stays below 12 x 65536, so c0 is
                // at most 11 and c1 at most 12.
                const unsigned sx = i * xstep, c0 = sx >> 16, c1 = c0 + 1, fx = sx & 0xFFFF;
                const unsigned a1 = (top * fx) >> 16, a0 = top - a1, b1 = (bottom * fx) >> 16, b0 = bottom - b1;
                for (int c = 0; c < 3; ++c) {
                    auto s = [&](unsigned r, unsigned col) { return unsigned(source.StoredRow(int(r))[3 * col + c]); };
                    const unsigned want = (a0 * s(r0, c0) + a1 * s(r0, c1) + b0 * s(r1, c0) + b1 * s(r1, c1)) >> 16;
                    ASSERT_EQ(target.StoredRow(j)[3 * i + c], want) << wd << "x" << hd << " at " << j << "," << i;
                }
            }
        }
    }
    // A one-pixel source has no neighbour to blend with: every pixel takes its colour.
    Bitmap dot(1, 1), big(6, 4);
    Set(dot, 0, 0, {10, 20, 30});
    ScaleBilinear(dot, big);
    EXPECT_EQ(At(big, 3, 5), (Bgr{10, 20, 30}));
}

TEST(EffectFormulas, MultiplyScalesByTheOtherPicture)
{
    Bitmap p(3, 2), q(3, 2);
    p.Fill(255, 128, 10);
    q.Fill(128, 255, 0);
    Multiply(p, q);
    // The product is divided by 256, not 255: 255 x 128 gives 127, and 128 x 255 gives 127 too, so
    // even a factor of 255 darkens slightly.
    EXPECT_EQ(At(p, 1, 2), (Bgr{127, 127, 0}));
}

TEST(EffectFormulas, RampWrapsToItsLowEightBits)
{
    TByteTable table{};
    Ramp(table, 10, 250, 20, 260);  // 250 up to just under 261 across 11 entries
    EXPECT_EQ(table[10], 250);
    EXPECT_EQ(table[15], 255);
    EXPECT_EQ(table[20], 260 - 256);
    EXPECT_EQ(table[9], 0) << "entries outside the ramp are left alone";
    TByteTable untouched{};
    // First and last entry are the same here, so the ramp has no length to spread its values over
    // and writes nothing, not even entry 20.
    Ramp(untouched, 20, 0, 20, 255);
    EXPECT_EQ(untouched, TByteTable{});
}

}  // namespace
