// The Clip tool's arithmetic: track pixels, typed times, dragging limits, slider and time texts.
#include <QLocale>

#include <gtest/gtest.h>

#include <utility>

#include "ClipRules.h"
#include "TTree.h"

using namespace clip;

TEST(ClipRules, TrackPixelsAndTimes)
{
    const qint64 minute = 60000000;
    // 60 s over 399 pixels: 150 376 µs a pixel, so the end marker lies 24 µs past the end.
    EXPECT_EQ(MarkerTime(421, minute), 60000024);
    EXPECT_EQ(TimeText(MarkerTime(421, minute)), "00:01:00.000");
    const struct {
        qint64 time, duration;
        int x;
    } positions[] = {
        {0, minute, 22},
        {minute, minute, 421},
        {minute / 2, minute, 222},   // 199.5 pixels rounds to even
        {10500000, minute, 92},
        {5, 0, 22},                  // unknown duration: no division by zero
    };
    for (const auto& p : positions)
        EXPECT_EQ(MarkerX(p.time, p.duration), p.x) << p.time << " of " << p.duration;
    EXPECT_EQ(MarkerTime(100, 0), 0);
    for (int x : {22, 23, 200, 420, 421})
        EXPECT_EQ(MarkerX(MarkerTime(x, minute), minute), x) << x;
}

TEST(ClipRules, TypedTimes)
{
    const QLocale german(QLocale::German);
    const struct {
        const char* text;
        std::optional<qint64> us;
        const QLocale* locale;
    } cases[] = {
        {"00:00:10.5", 10500000, nullptr},
        {"1:2:3", 3723000000LL, nullptr},
        {"0:0:10,5", 10500000, &german},
        {"0:0:10.5", 10500000, &german},   // a dot is always understood
        {"00:00:12.500", 12500000, &german},  // the dialog's own text, not 12500 s with a grouping mark
        {"0:1.000:0", 60000000, &german},    // a dot is a decimal point, never a grouping mark
        {"0:0:1.000,5", std::nullopt, &german},
        {"0:0:1,000.5", std::nullopt, nullptr},
        {"25:61:0", 25 * 3600000000LL + 61 * 60000000LL, nullptr},
        {"0:0:0.0000004", 0, nullptr},
        {"10:30", std::nullopt, nullptr},
        {"1:2:3:4", std::nullopt, nullptr},
        {"a:0:0", std::nullopt, nullptr},
        {"::", std::nullopt, nullptr},
        {"-1:0:0", std::nullopt, nullptr},
        {"0:-0.5:0", std::nullopt, nullptr},
        {"", std::nullopt, nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseTime(c.text, c.locale ? *c.locale : QLocale::c()), c.us) << c.text;
}

TEST(ClipRules, MarkersKeepTheirDistance)
{
    const struct {
        int start, end, dx, result;
        bool endMarker;
    } drags[] = {
        {22, 421, 50, 72, false},
        {100, 421, -200, 22, false},   // pulled fast past the start
        {100, 150, 100, 143, false},   // stops seven pixels before the end marker
        {143, 150, -10, 133, false},
        {22, 421, -50, 371, true},
        {22, 300, 500, 421, true},     // pulled fast past the end
        {100, 150, -100, 107, true},   // stops seven pixels after the start marker
    };
    for (const auto& d : drags) {
        const int x = d.endMarker ? DragEnd(d.start, d.end, d.dx) : DragStart(d.start, d.end, d.dx);
        EXPECT_EQ(x, d.result) << d.start << ".." << d.end << " by " << d.dx << (d.endMarker ? " end" : " start");
    }
}

TEST(ClipRules, SliderAndTimeText)
{
    EXPECT_EQ(SliderValue(30000000, 60000000), 203);
    EXPECT_EQ(SliderValue(70000000, 60000000), 406);
    EXPECT_EQ(SliderValue(1, 0), 0);
    EXPECT_EQ(SliderPosition(203, 60000000), 30000000);
    EXPECT_EQ(TimeText(0), "00:00:00.000");
    EXPECT_EQ(TimeText(90061001000LL), "25:01:01.001");
    EXPECT_EQ(TimeText(999), "00:00:00.000");
    // The played bar: value - value * 0.075, rounded.
    const std::pair<int, int> bars[] = {{0, 0}, {1, 1}, {10, 9}, {50, 46}, {203, 188}, {406, 376}};
    for (const auto& [value, width] : bars)
        EXPECT_EQ(PlayedBarWidth(value), width) << value;
}

TEST(ClipRules, WhereACutThatKeepsThePacketsStarts)
{
    const std::vector<std::int64_t> keyframes = {0, 960000, 1920000, 2880000};
    const struct {
        bool smartCut;
        qint64 start;
        const char* note;
    } cases[] = {
        {false, 960000, "Starts at a keyframe: every picture is copied."},
        {true, 960300, "Starts at a keyframe: every picture is copied."},  // within the shown millisecond
        {false, 1800000, "Starts 0.84 s earlier, at a keyframe (00:00:00.960): this codec is cut at keyframes only."},
        {false, 3500000, "Starts 0.62 s earlier, at a keyframe (00:00:02.880): this codec is cut at keyframes only."},
        {true, 1800000, "The pictures from the start to the keyframe at 00:00:01.920 (0.12 s) are re-encoded; the rest is copied."},
        {true, 3000000, "No keyframe follows the start: the pictures after it are re-encoded, the sound is copied."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CutStartNote(keyframes, c.smartCut, c.start).toStdString(), c.note) << c.start << " smart " << c.smartCut;
    // A file whose first keyframe comes late: the cut can only start there.
    EXPECT_EQ(CutStartNote({400000, 2000000}, false, 100000).toStdString(),
        "Starts 0.30 s later, at the first keyframe (00:00:00.400).");
    EXPECT_TRUE(CutStartNote({}, true, 100000).isEmpty());
}

TEST(ClipRules, KeyframeMarksOnTheTrack)
{
    const qint64 minute = 60000000;
    const struct {
        std::vector<std::int64_t> keyframes;
        qint64 duration;
        std::vector<int> marks;
    } cases[] = {
        {{0, 30000000, 60000000}, minute, {22, 222, 421}},
        // Two keyframes in one column are one mark.
        {{0, 100000, 10500000}, minute, {22, 23, 92}},
        {{0, 10000, 20000}, minute, {22}},
        // Times outside the file (a bad index) get no mark.
        {{-5, 0, 70000000}, minute, {22}},
        {{0, 1000000}, 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyframeMarks(c.keyframes, c.duration), c.marks);
}

TEST(ClipRules, WhatBlocksKeepingTheOriginalQuality)
{
    const struct {
        bool crop, effects;
        const char* burn;
        const char* says;
    } cases[] = {
        {false, false, "", ""},
        {true, false, "", "Not with crop: they change the pictures, so the clip is re-encoded."},
        {false, true, "", "Not with effects: they change the pictures, so the clip is re-encoded."},
        {true, true, "2", "Not with crop and effects and burned-in subtitles: they change the pictures, so the clip is re-encoded."},
    };
    for (const auto& c : cases) {
        TTree entry{};
        entry.CropOn = c.crop;
        entry.EffectsOn = c.effects;
        entry.BurnSubtitle = QString::fromUtf8(c.burn);
        EXPECT_EQ(KeepQualityBlocker(entry).toStdString(), c.says);
    }
}
