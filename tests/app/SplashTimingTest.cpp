// Splash timing on a simulated clock: the two timers fire at their intervals from the moment they
// are switched on, clicks arrive at given times.
#include <gtest/gtest.h>

#include <vector>

#include "SplashTiming.h"

namespace {

struct Sample {
    int timeMs;
    int opacity;
};

struct SplashRun {
    std::vector<Sample> samples;  // opacity after every tick
    int closedAtMs = -1;

    // How long the window stood at full opacity.
    int FullOpacityMs() const
    {
        int since = -1, total = 0;
        for (const Sample& s : samples) {
            if (s.opacity == 255 && since < 0)
                since = s.timeMs;
            if (s.opacity != 255 && since >= 0) {
                total += s.timeMs - since;
                since = -1;
            }
        }
        return total;
    }
};

SplashRun Simulate(std::vector<int> clicksAtMs = {})
{
    TSplashTiming timing;
    timing.Show();
    SplashRun run;
    int next1 = TSplashTiming::FadeIntervalMs, next2 = -1;  // -1: off
    bool was1 = true, was2 = false;
    size_t click = 0;
    for (int now = 0; now < 20000 && !timing.Closed(); ++now) {
        if (click < clicksAtMs.size() && clicksAtMs[click] == now) {
            timing.Click();
            ++click;
            run.samples.push_back({now, timing.Opacity()});
        }
        if (next1 == now) {
            timing.Timer1Tick();
            run.samples.push_back({now, timing.Opacity()});
        }
        if (next2 == now)
            timing.Timer2Tick();
        // A timer switched on starts a fresh interval; a running one keeps its rhythm.
        const bool on1 = timing.Timer1Running(), on2 = timing.Timer2Running();
        if (on1 && (!was1 || next1 == now))
            next1 = now + TSplashTiming::FadeIntervalMs;
        if (!on1)
            next1 = -1;
        if (on2 && (!was2 || next2 == now))
            next2 = now + TSplashTiming::HoldIntervalMs;
        if (!on2)
            next2 = -1;
        was1 = on1;
        was2 = on2;
        if (timing.Closed())
            run.closedAtMs = now;
    }
    return run;
}

TEST(SplashTimingTest, FadesInInStepsOf15)
{
    const SplashRun run = Simulate();
    ASSERT_GE(run.samples.size(), 18u);
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(run.samples[i].opacity, 15 * i);
}

TEST(SplashTimingTest, WithoutClickStaysOpaqueAboutFourSeconds)
{
    const SplashRun run = Simulate();
    EXPECT_GE(run.FullOpacityMs(), 4000);
    EXPECT_LE(run.FullOpacityMs(), 4200);
    // Fades out by 10 per tick down to 5, then closes.
    ASSERT_GE(run.samples.size(), 2u);
    EXPECT_EQ(run.samples.back().opacity, 5);
    EXPECT_EQ(run.samples[run.samples.size() - 2].opacity, 15);
    EXPECT_GT(run.closedAtMs, 4500);
}

TEST(SplashTimingTest, ClickDuringFadeInHoldsOnlyOnce)
{
    const SplashRun run = Simulate({100});
    EXPECT_GE(run.FullOpacityMs(), 2000);
    EXPECT_LE(run.FullOpacityMs(), 2100);
}

TEST(SplashTimingTest, ClickDuringHoldStartsTheFadeOut)
{
    // The first hold begins at 570 ms; a click in it ends it at once, and the counter left at
    // 270 by the fade-in costs one more hold before the opacity falls.
    const SplashRun clicked = Simulate({1000});
    EXPECT_LT(clicked.closedAtMs, Simulate().closedAtMs - 1000);
    EXPECT_GE(clicked.FullOpacityMs(), 2400);
    EXPECT_LE(clicked.FullOpacityMs(), 2600);
    // A second click during that last hold ends it too.
    const SplashRun twice = Simulate({1000, 1500});
    EXPECT_LE(twice.FullOpacityMs(), 1100);
}

TEST(SplashTimingTest, ClickWhileFadingOutChangesNothing)
{
    const SplashRun plain = Simulate();
    int fadingAt = 0;
    for (const Sample& s : plain.samples)
        if (s.opacity == 245)
            fadingAt = s.timeMs;
    const SplashRun clicked = Simulate({fadingAt + 10});
    EXPECT_EQ(clicked.closedAtMs, plain.closedAtMs);
}

}  // namespace
