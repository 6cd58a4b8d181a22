// Preview pane rules without a window: time texts, slider arithmetic, the played bar, snapshot names.
#include <gtest/gtest.h>

#include "PreviewRules.h"

namespace {

TEST(PreviewRules, TimeTextsTruncateToMilliseconds)
{
    // The value is cut, never rounded: 1999 microseconds is 1.999 ms and shows as .001. The hours
    // field grows past two digits at 100 hours, and a negative time reads as zero.
    const struct {
        std::int64_t microseconds;
        const char* text;
    } cases[] = {
        {0, "00:00:00.000"},
        {999, "00:00:00.000"},
        {1999, "00:00:00.001"},
        {59999999, "00:00:59.999"},
        {61500000, "00:01:01.500"},
        {3599999999, "00:59:59.999"},
        {3600000000, "01:00:00.000"},  // a file of exactly one hour
        {360000000000, "100:00:00.000"},
        {-1, "00:00:00.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreviewTimeText(c.microseconds), c.text) << c.microseconds;
}

TEST(PreviewRules, SliderAndPositionOverTheLength)
{
    // The slider runs from 0 to 270 and its value is truncated: 14814 * 270 / 4000000 is just
    // under 1 and gives 0, while 14815 gives 1. A position past the end stays at 270.
    const std::int64_t length = 4000000;
    const struct {
        std::int64_t position;
        int value;
    } toSlider[] = {{0, 0}, {14814, 0}, {14815, 1}, {2000000, 135}, {3999999, 269}, {4000000, 270}, {9000000, 270}};
    for (const auto& c : toSlider)
        EXPECT_EQ(SliderForPosition(c.position, length), c.value) << c.position;
    // A zero or negative length gives 0 instead of a division by it.
    EXPECT_EQ(SliderForPosition(2000000, 0), 0);
    EXPECT_EQ(SliderForPosition(2000000, -1), 0);
    // Hours-long files stay exact in 64 bits.
    EXPECT_EQ(SliderForPosition(1800000000, 3600000000), 135);
    EXPECT_EQ(PositionForSlider(135, length), 2000000);
    EXPECT_EQ(PositionForSlider(270, 3600000000), 3600000000);
    // 1 * 1000 / 270 is 3.7, so the position is 3.
    EXPECT_EQ(PositionForSlider(1, 1000), 3);  // truncating
    EXPECT_EQ(PositionForSlider(100, -1), 0);
}

TEST(PreviewRules, PlayedBarCoversEightyNinePercent)
{
    // Widths go to the nearest whole number: 0.89 becomes 1, but 120.15 becomes 120.
    const std::pair<int, int> widths[] = {{0, 0}, {1, 1}, {100, 89}, {135, 120}, {270, 240}};
    for (const auto& [value, width] : widths)
        EXPECT_EQ(PlayBarWidth(value), width) << value;
}

TEST(PreviewRules, SnapshotNumberFollowsTheCounter)
{
    const TSnapshotTarget after4 = SnapshotTargetFor("/shots", "/videos/movie.flv", 4, 5);
    EXPECT_EQ(after4.path, "/shots/movie_5.PNG");
    EXPECT_EQ(after4.nextCount, 5);
    // A trailing slash on the folder is not doubled.
    const TSnapshotTarget afterZero = SnapshotTargetFor("/shots/", "/videos/movie.flv", 0, 0);
    EXPECT_EQ(afterZero.path, "/shots/movie_1.JPG");
    EXPECT_EQ(afterZero.nextCount, 1);
    // Only the base name of the video reaches the snapshot path, so its folders, ".." included,
    // have no effect.
    EXPECT_EQ(SnapshotTargetFor("/shots", "/videos/../../etc/movie.flv", 0, 3).path, "/shots/movie_1.TIFF");
}

}  // namespace
