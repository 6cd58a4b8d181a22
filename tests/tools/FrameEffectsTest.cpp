// The effect area against the whole frame, as the conversion applies a task's effects.
#include <gtest/gtest.h>

#include <cstring>

#include "FrameEffects.h"
#include "PictureHelpers.h"

using namespace effecttest;

namespace {

// Pixels of after that differ from before, as a bounding rectangle in top-left coordinates.
TPixelRect ChangedRect(const Bitmap& before, const Bitmap& after)
{
    // Starts inside out, so the first differing pixel sets all four edges. One changed pixel at
    // (10, 5) gives {10, 5, 11, 6}; with no change at all the result stays {width, height, 0, 0},
    // which equals none of the expected areas.
    TPixelRect r{after.Width(), after.Height(), 0, 0};
    for (int y = 0; y < after.Height(); ++y)
        for (int x = 0; x < after.Width(); ++x)
            if (std::memcmp(before.ScanLine(y) + 3 * x, after.ScanLine(y) + 3 * x, 3) != 0) {
                r.Left = std::min(r.Left, x);
                r.Top = std::min(r.Top, y);
                r.Right = std::max(r.Right, x + 1);
                r.Bottom = std::max(r.Bottom, y + 1);
            }
    return r;
}

TEST(FrameEffects, OnlyTheAreaChangesUnlessTheWholeFrameIsMarked)
{
    struct Case {
        const char* name;
        TEffectJob job;
        int width, height;
        // Expected result with exclusive right and bottom edges: a job of {20, 10, 200, 100} on a
        // 64x48 frame is clipped to {20, 10, 64, 48}, and a whole-frame job ignores its own 32x24.
        TPixelRect changed;
    } const cases[] = {
        {"area at the top-left corner", {true, false, 0, 0, 30, 20, {.Brightness = -255}}, 64, 48, {0, 0, 30, 20}},
        {"area inside", {true, false, 10, 5, 50, 40, {.Brightness = -255}}, 64, 48, {10, 5, 50, 40}},
        {"area beyond a smaller frame", {true, false, 20, 10, 200, 100, {.Brightness = -255}}, 64, 48, {20, 10, 64, 48}},
        {"whole frame follows the frame's size", {true, true, 0, 0, 32, 24, {.Brightness = -255}}, 64, 48, {0, 0, 64, 48}},
    };
    for (const Case& c : cases) {
        Bitmap frame(c.width, c.height);
        // Each channel starts above 0, so darkening by 255 shows in every pixel of the area; a
        // black frame could not get darker.
        frame.Fill(200, 150, 100);
        const Bitmap before = frame;
        TEffectState state;
        Bitmap area;
        EXPECT_TRUE(ApplyEffectJob(frame, c.job, state, area)) << c.name;
        EXPECT_EQ(ChangedRect(before, frame), c.changed) << c.name;
    }
}

TEST(FrameEffects, NothingRunsWithoutEffectsOrOutsideTheFrame)
{
    struct Case {
        const char* name;
        TEffectJob job;
    } const cases[] = {
        {"effects switched off", {false, true, 0, 0, 10, 10, {.Brightness = 50}}},
        {"every value 0", {true, true, 0, 0, 10, 10, {}}},
        {"area right of the frame", {true, false, 70, 0, 90, 10, {.Brightness = 50}}},
        {"empty area", {true, false, 5, 5, 5, 9, {.Brightness = 50}}},
    };
    for (const Case& c : cases) {
        Bitmap frame = RandomPicture(64, 48, 2);
        // The frame is worked on in place, so the copy has to be taken before the call. A false
        // result must also mean that no pixel was touched.
        const Bitmap before = frame;
        TEffectState state;
        Bitmap area;
        EXPECT_FALSE(ApplyEffectJob(frame, c.job, state, area)) << c.name;
        EXPECT_EQ(frame, before) << c.name;
    }
}

}  // namespace
