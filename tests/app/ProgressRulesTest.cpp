// Progress window decisions: label shortening, time texts, percentages, remaining time and the
// "Converting" animation.
#include <gtest/gtest.h>

#include "ProgressRules.h"

void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

TEST(ProgressRules, LabelShorteningLeavesOneUpFolderNearTheFileName)
{
    const QString prefix = CurrentClipPrefix(2, 3);
    struct Case {
        QString path;
        QString expected;
    };
    const Case cases[] = {
        // Fits: unchanged.
        {"/home/ann/out/a_(new).avi", "Current Clip [2/3]: /home/ann/out/a_(new).avi"},
        // One round is enough.
        {"/home/ann/videos/converted/holiday_(new).mp4", "Current Clip [2/3]: /home/ann/videos/../holiday_(new).mp4"},
        // Several rounds: each removes the folder nearest the file name, one ".." stays.
        {"/srv/media/projects/2026/summer/edits/final/holiday_(new).mp4",
            "Current Clip [2/3]: /srv/media/projects/../holiday_(new).mp4"},
        // Only the root is left: the file name is cut at the limit.
        {"/a_very_long_file_name_that_alone_exceeds_the_limit_of_the_label_(new).mp4",
            "Current Clip [2/3]: /a_very_long_file_name_that_alone_exceeds_t.."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShortenLabel(prefix, c.path), c.expected) << c.path.toStdString();
}

TEST(ProgressRules, APathOf120CharactersKeepsItsFileAndAtMost65Characters)
{
    const QString path = QStringLiteral(
        "/home/user/Videos/Converted/Family/2026/Summer holiday at the lake with grandparents/Day three/evenings12/"
        "clip_(new).avi");
    ASSERT_EQ(path.size(), 120);
    const QString label = ShortenLabel(CurrentClipPrefix(1, 1), path);
    EXPECT_LE(label.size(), 65);
    EXPECT_EQ(label.count(QStringLiteral("/..")), 1);
    EXPECT_TRUE(label.startsWith("Current Clip [1/1]: /home/"));
    EXPECT_TRUE(label.endsWith("/../clip_(new).avi"));
}

TEST(ProgressRules, TheSlashOfTheTaskCountIsNotAFolder)
{
    // A long file right under the root: no folder pair in the path, the prefix stays whole.
    const QString label = ShortenLabel(CurrentClipPrefix(12, 34), "/" + QString(60, 'x') + ".avi");
    EXPECT_TRUE(label.startsWith("Current Clip [12/34]: /xxx"));
    EXPECT_EQ(label.size(), LabelLimit + 2);
}

TEST(ProgressRules, TimeTexts)
{
    const std::pair<int64_t, const char*> cases[] = {
        {0, "00:00:00"},
        {999999, "00:00:00"},
        {59999999, "00:00:59"},
        {3661000000, "01:01:01"},
        {int64_t(100) * 3600 * 1000000, "100:00:00"},
    };
    for (const auto& [us, text] : cases)
        EXPECT_EQ(TimeText(us), QString::fromLatin1(text)) << us;
}

TEST(ProgressRules, GaugePercentagesRoundHalvesToEven)
{
    EXPECT_EQ(TaskPercent(5, 0), -1);
    EXPECT_EQ(TaskPercent(5, -1), -1);
    EXPECT_EQ(TaskPercent(1000000, 2000000), 50);
    EXPECT_EQ(TaskPercent(25, 1000), 2);   // 2.5
    EXPECT_EQ(TaskPercent(35, 1000), 4);   // 3.5
    EXPECT_EQ(TaskPercent(2000000, 2000000), 100);

    // One task after another: those before stand at 100, those after have not started.
    EXPECT_EQ(RoundPercent({100, 50, -1}), 50);
    EXPECT_EQ(RoundPercent({100, 100, 100}), 100);
    EXPECT_EQ(RoundPercent({0, -1, -1}), 0);
    EXPECT_EQ(RoundPercent({50, -1, -1, -1}), 12);  // 12.5
    EXPECT_EQ(RoundPercent({70}), 70);
    EXPECT_EQ(RoundPercent({}), 0);
    // Side by side: each running task counts with what it has done.
    EXPECT_EQ(RoundPercent({40, 60, -1}), 33);
    EXPECT_EQ(RoundPercent({100, 30, 30, -1}), 40);
}

TEST(ProgressRules, RemainingTime)
{
    // Before the first report the total is 0: no estimate.
    EXPECT_EQ(RemainingText(RemainingEstimate(0, 1000000, 0)), QStringLiteral("??:??:??"));
    EXPECT_EQ(RemainingEstimate(50, 10000000, 0), 10000000);
    EXPECT_EQ(RemainingEstimate(25, 3000000, 0), 9000000);
    // At 100 % the previous estimate stays.
    EXPECT_EQ(RemainingEstimate(100, 9000000, 4000000), 4000000);
    EXPECT_EQ(RemainingText(9000000), QStringLiteral("00:00:09"));
}

TEST(ProgressRules, ConvertingAnimation)
{
    EXPECT_EQ(ConvertingText(1), "Converting.");
    EXPECT_EQ(ConvertingText(2), "Converting..");
    EXPECT_EQ(ConvertingText(3), "Converting...");
    EXPECT_EQ(ConvertingText(4), "Converting");
    EXPECT_TRUE(GaugeAnimates(""));
    EXPECT_TRUE(GaugeAnimates("Converting.."));
    EXPECT_FALSE(GaugeAnimates("42 %"));
    EXPECT_FALSE(GaugeAnimates("100 %"));
}

TEST(ProgressRules, TrayHint)
{
    EXPECT_EQ(TrayHintText("Current Clip [1/2]: /o/a.avi", "00:00:03", "00:00:04", 43),
        "Current Clip [1/2]: /o/a.avi\nElapsed time: 00:00:03\nRemaining time: 00:00:04\n43 % Processed");
}
