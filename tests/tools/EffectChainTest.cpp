// The effect chain: its order, the steps it skips, merged curve passes, and Old Film.
#include <gtest/gtest.h>

#include <cmath>

#include "EffectChain.h"
#include "EffectFormulas.h"
#include "PictureHelpers.h"

using namespace effecttest;

namespace {

// A film source giving one fixed picture.
class FixedFilm : public TFilmSource {
public:
    // Takes the picture by value and moves it in, so a caller can keep its own copy, as the tests
    // below do when they pass film.
    explicit FixedFilm(Bitmap picture) : picture_(std::move(picture)) {}
    bool NextPicture(Bitmap& picture) override
    {
        // Counted so that a test can check how many film pictures one composite takes.
        ++calls;
        // Handing out a copy means that changes the caller makes to the received picture don't
        // reach the next call.
        picture = picture_;
        return true;
    }
    int calls = 0;

private:
    Bitmap picture_;
};

TEST(EffectChain, AllZeroLeavesThePictureAlone)
{
    Bitmap p = RandomPicture(17, 9, 1);
    const Bitmap before = p;
    TEffectState state;
    RunEffectChain(p, TEffectValues{}, state);
    EXPECT_EQ(p, before);
}

TEST(EffectChain, StepsRunInTheirOrderWithCurvesMerged)
{
    // Each case against the routines applied one by one in the chain's order.
    struct Case {
        // The expected functions capture nothing, which is what lets these lambdas convert to
        // plain function pointers.
        const char* name;
        TEffectValues values;
        void (*expected)(Bitmap&);
    } const cases[] = {
        {"brightness, contrast, saturation", {.Brightness = 40, .Contrast = 30, .Saturation = 90},
            [](Bitmap& p) {
                ApplyCurve(p, ColourCurve(40), cmAll);
                ApplyCurve(p, ContrastCurve(30), cmAll);
                // The routine's scale is the chain's value plus 256, so 90 becomes 346. At 256 the
                // routine still raises most bytes by one, so a chain value of 0 has to skip the
                // step rather than run it.
                Saturation(p, 90 + 256);
            }},
        {"mosaic between two curves", {.Brightness = -60, .Mosaic = 3, .Contrast = -20},
            [](Bitmap& p) {
                ApplyCurve(p, ColourCurve(-60), cmAll);
                Mosaic(p, 3);
                ApplyCurve(p, ContrastCurve(-20), cmAll);
            }},
        {"blur, sharpen, emboss, then the colour balance",
            {.Blur = 2, .Sharpen = 1, .Emboss = 3, .Red = 50, .Green = -70, .Blue = 1},
            [](Bitmap& p) {
                Blur(p, 2);
                Convolution(p, 1, SharpenWeights);
                Convolution(p, 3, EmbossWeights);
                ApplyCurve(p, ColourCurve(50), cmRed);
                ApplyCurve(p, ColourCurve(-70), cmGreen);
                // The +1 curve sends 255 to 0, so a merged table has to carry that wrapped entry
                // through unchanged.
                ApplyCurve(p, ColourCurve(1), cmBlue);
            }},
        {"a curve before and after saturation", {.Brightness = 10, .Saturation = -255, .Red = -30},
            [](Bitmap& p) {
                ApplyCurve(p, ColourCurve(10), cmAll);
                // -255 + 256 = 1, almost grey. Saturation mixes the three channels, so the curve
                // before it can't be merged with the one after it.
                Saturation(p, 1);
                ApplyCurve(p, ColourCurve(-30), cmRed);
            }},
    };
    for (const Case& c : cases) {
        // Both pictures start from the same bytes, so a difference at the end comes from the order
        // or the merging of steps.
        Bitmap chained = RandomPicture(23, 11, 5), stepwise = chained;
        TEffectState state;
        RunEffectChain(chained, c.values, state);
        c.expected(stepwise);
        EXPECT_EQ(chained, stepwise) << c.name;
    }
}

TEST(EffectChain, OldFilmOverridesSaturation)
{
    const Bitmap source = RandomPicture(30, 20, 9);
    Bitmap film(8, 8);
    film.Fill(200, 220, 240);
    auto run = [&](TEffectValues values) {
        // This has to come before the next declaration, because from there on the name source
        // means the film and no longer the outer picture.
        Bitmap p = source;
        FixedFilm source(film);
        TEffectState state;
        // The same seed in every run gives the same lines and speckle. Without it two runs could
        // differ by chance and the equality below would mean nothing.
        state.Random.Seed(42);
        state.Film = &source;
        RunEffectChain(p, values, state);
        return p;
    };
    const Bitmap withSaturation = run({.Saturation = 200, .OldFilm = 12});
    EXPECT_EQ(withSaturation, run({.OldFilm = 12}));
    // The control: saturation alone does change this picture, so the equality above can't hold
    // merely because 200 has no effect.
    EXPECT_NE(run({.Saturation = 200}), run({}));
}

TEST(EffectChain, OldFilmLineCountFollowsItsValue)
{
    // The pairs follow value div 5 + 1, taken on both sides of a step: 4 gives 1, 5 gives 2, 30
    // gives 7.
    for (auto [value, lines] : {std::pair{1, 1}, {4, 1}, {5, 2}, {9, 2}, {10, 3}, {30, 7}}) {
        EXPECT_EQ(TOldFilmLines::CountFor(value), lines) << value;
        Bitmap p(64, 48);
        TEffectState state;
        // The state is new for each value, so the lines counted next were built by this one run,
        // here without a film being set.
        RunEffectChain(p, {.OldFilm = value}, state);
        EXPECT_EQ(state.Lines.Lines().size(), size_t(lines)) << value;
    }
}

TEST(EffectChain, NewLinesAreSpreadAcrossTheWidthAndDrift)
{
    TOldFilmLines lines;
    TEffectRandom random(3);
    // With 2000 lines over 640 columns both end columns are very likely to be hit, and the fixed
    // seed makes the outcome repeatable.
    lines.Rebuild(2000, 640, random);
    double lowest = 1e9, highest = -1e9;
    std::set<double> drifts;
    for (const TOldFilmLine& line : lines.Lines()) {
        lowest = std::min(lowest, line.X);
        highest = std::max(highest, line.X);
        drifts.insert(line.Dx);
        EXPECT_GE(line.Life, 10);
        EXPECT_LE(line.Life, 99);
    }
    EXPECT_EQ(lowest, 0.0);
    EXPECT_EQ(highest, 639.0);
    // The doubles are compared exactly, so a drift must be the nearest double to its decimal.
    // Adding up steps of 0.2 would fail: 3 x 0.2 gives 0.6000000000000001.
    EXPECT_EQ(drifts, (std::set<double>{-1.0, -0.8, -0.6, -0.4, -0.2, 0.0, 0.2, 0.4, 0.6, 0.8}));
}

TEST(EffectChain, OldFilmLinesAreDarkColumnsWithSpeckleAndTheFilmMultipliedIn)
{
    const int width = 400, height = 300;
    Bitmap p(width, height);
    p.Fill(255, 255, 255);
    TOldFilmLines lines;
    // Two lines inside, one on the last column, two that drifted out of the picture.
    lines.Lines() = {{100.5, 1.0, 50}, {201.5, 0.0, 50}, {399.0, 0.0, 50}, {-3.0, 0.0, 50}, {400.4, 0.0, 50}};
    TEffectRandom random(11);
    TOldFilmScratch scratch;
    // Far smaller than the 400 x 300 picture, but of one colour, so fitting it to the picture
    // still gives 128 everywhere.
    Bitmap film(3, 3);
    film.Fill(128, 128, 128);
    FixedFilm source(film);
    OldFilmComposite(p, lines, &source, random, scratch);

    EXPECT_EQ(source.calls, 1);
    // Halves round to even: 100.5 -> 100, 201.5 -> 202.
    for (int x = 0; x < width; ++x) {
        int dark = 0;
        for (int y = 0; y < height; ++y)
            for (int c = 0; c < 3; ++c) {
                const int v = p.StoredRow(y)[3 * x + c];
                ASSERT_TRUE(v == 0 || v == 127) << x << "," << y;  // 255 x 128 div 256 = 127
                // Bytes are counted, not pixels, because the speckle can restore one channel of a
                // pixel and leave the others dark.
                dark += v == 0;
            }
        // The lines at -3.0 and 400.4 may leave no mark: the second rounds to 400, one past the
        // last column.
        if (x == 100 || x == 202 || x == 399) {
            // The speckle restores each line byte with probability 1 - e^(-1/3), about 28 %.
            const double restored = 1.0 - dark / double(3 * height);
            // A column has 900 bytes, so the share's standard deviation is about 0.015 and the
            // tolerance of 0.06 is four of them.
            EXPECT_NEAR(restored, 1.0 - std::exp(-1.0 / 3.0), 0.06) << "column " << x;
        } else {
            EXPECT_EQ(dark, 0) << "column " << x;
        }
    }
    // Drawing uses the position before the drift: column 100 was dark, while 101.5 would have
    // rounded to 102.
    EXPECT_EQ(lines.Lines()[0].X, 101.5) << "lines drift after drawing";
    EXPECT_EQ(lines.Lines()[0].Life, 49);
}

TEST(EffectChain, ExpiredLinesAreReplacedAtTheEnd)
{
    TOldFilmLines lines;
    lines.Lines() = {{5.0, 0.0, 1}, {6.0, 0.0, 3}};
    TEffectRandom random(1);
    std::vector<int> columns;
    lines.Advance(20, random, columns);
    // The line with one step of life left is still reported, so it is drawn a last time before it
    // goes.
    EXPECT_EQ(columns, (std::vector<int>{5, 6}));
    ASSERT_EQ(lines.Lines().size(), 2u);
    // The survivor moves to the front, as the expired line is taken out and its replacement is
    // appended.
    EXPECT_EQ(lines.Lines()[0].X, 6.0);
    EXPECT_GE(lines.Lines()[1].Life, 10) << "the new line is last";
    EXPECT_LT(lines.Lines()[1].X, 20.0);
}

}  // namespace
