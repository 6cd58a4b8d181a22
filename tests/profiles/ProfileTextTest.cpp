/*
 * Checks the text helpers behind the profile boxes: splitting a comma list, estimating a file
 * size, and turning numbers into text and back. The locale is passed in by the caller, so the same
 * values can be tried with a decimal point and with the German comma.
 */
#include <gtest/gtest.h>

#include <cstdint>


#include "ProfileText.h"

namespace {

TEST(ProfileText, SplitListText)
{
    struct Case {
        QString text;
        QStringList items;
    };
    // Quotes protect a comma inside an item, and a doubled quote stands for one. Blanks around
    // items are dropped, but a place between or after commas still counts as an empty item; a
    // blank text has none.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"320*240", {"320*240"}},
        {"25 fps, 29.97 fps ,30 fps", {"25 fps", "29.97 fps", "30 fps"}},
        {"\t a , b\r\n", {"a", "b"}},
        {"a,", {"a", ""}},
        {"a,,b", {"a", "", "b"}},
        {"\"Keep Original, as is\",320*240", {"Keep Original, as is", "320*240"}},
        {"\"say \"\"hi\"\"\" , x", {"say \"hi\"", "x"}},
        {"1 Channel Mono,2 Channels Stereo", {"1 Channel Mono", "2 Channels Stereo"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitListText(c.text), c.items) << c.text.toStdString();
}

TEST(ProfileText, EstimateSize)
{
    struct Case {
        qint64 duration, audio, video;
        const char* text;
    };
    // The size is both rates times the seconds, divided by 8, in units of a million bytes: 640 000
    // bit/s for 60 s are 4 800 000 bytes, shown as 4.80 MB.
    const Case cases[] = {
        {60000000, 128000, 512000, "4.80 MB"},
        {0, 128000, 512000, "0.00 MB"},
        {60000000, 128000, 0, "0.96 MB"},        // audio only
        {7200000000, 192000, 8000000, "7372.80 MB"},  // never grouped
        {1000000, 4, 0, "0.00 MB"},
        {1000000, 40000, 0, "0.01 MB"},           // 0.005 rounds up
        {INT64_MIN, 128000, 512000, "N/A"},       // the probe found no duration
        {-1, 128000, 512000, "N/A"},
        {0, 128000, -1, "N/A"},                   // not "-0.00 MB"
    };
    const QLocale c = QLocale::c();
    for (const Case& k : cases)
        EXPECT_EQ(EstimateSize(k.duration, k.audio, k.video, c), k.text) << k.duration;
    QLocale german(QLocale::German);
    // Without this option the German form would put a grouping mark into 7372,80.
    german.setNumberOptions(QLocale::OmitGroupSeparator);
    EXPECT_EQ(EstimateSize(60000000, 128000, 512000, german), "4,80 MB");
    EXPECT_EQ(EstimateSize(7200000000, 192000, 8000000, german), "7372,80 MB");
}

TEST(ProfileText, NumbersInTheUsersForm)
{
    const QLocale c = QLocale::c();
    EXPECT_EQ(ShortFloatText(25.0, c), "25");
    EXPECT_EQ(ShortFloatText(29.97, c), "29.97");
    EXPECT_EQ(ShortFloatText(23.976, c), "23.976");
    EXPECT_EQ(ShortFloatText(128.0, c), "128");
    QLocale german(QLocale::German);
    german.setNumberOptions(QLocale::OmitGroupSeparator);
    EXPECT_EQ(ShortFloatText(29.97, german), "29,97");
    EXPECT_EQ(ParseNumber("29,97", german), 29.97);
    EXPECT_EQ(ParseNumber("29.97", german), 29.97);  // lists in format.dat
    // The lists' own form wins over the German grouping mark; grouping marks are never read.
    EXPECT_EQ(ParseNumber("23.976", german), 23.976);
    EXPECT_EQ(ParseNumber("23,976", german), 23.976);
    EXPECT_EQ(ParseNumber("1.000", german), 1.0);
    EXPECT_EQ(ParseNumber("1.000,5", german), std::nullopt);
    EXPECT_EQ(ParseNumber("23,976", c), std::nullopt);
    EXPECT_EQ(ParseNumber("abc", german), std::nullopt);
    // Blanks around a number are accepted, while a trailing letter or an empty text gives no value
    // at all.
    EXPECT_EQ(ParseInteger(" 42 "), 42);
    EXPECT_EQ(ParseInteger("4x"), std::nullopt);
    EXPECT_EQ(ParseInteger(""), std::nullopt);
}

}  // namespace
