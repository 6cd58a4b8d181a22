// Progress window decisions: label shortening, time texts, percentages, remaining time and the
// "Converting" animation.
#include <gtest/gtest.h>

#include "BatchProgress.h"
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

// The total weighs each step by its media seconds times what a second of its kind cost the steps
// of that kind already completed (1 before any did); joins count like the rest.
TEST(BatchProgress, TotalsWeighExpectedWork)
{
    const auto step = [](const char* kind, double media, double done, bool completed = false, double wall = 0) {
        TStepWork work;
        work.costKind = kind;
        work.mediaSeconds = media;
        work.done = done;
        work.completed = completed;
        work.wallSeconds = wall;
        return work;
    };
    const struct {
        const char* name;
        std::vector<TStepWork> steps;
        int percent;
    } cases[] = {
        {"nothing yet", {step("x264", 10, 0), step("flv", 10, 0)}, 0},
        {"no cost known: media seconds weigh", {step("flv", 30, 1), step("flv", 10, 0)}, 75},
        {"unknown length counts as a second", {step("flv", 0, 1), step("flv", 3, 0)}, 25},
        // flv costs 0.1 s a second, x264 is not known yet (1): 1 of 1 + 10 = 9 %.
        {"a cheap kind done beside a dear one", {step("flv", 10, 1, true, 1), step("x264", 10, 0)}, 9},
        // x264 learned at 2 s a second: 20 of 20 + 40 done.
        {"a dear kind done before more of it", {step("x264", 10, 1, true, 20), step("x264", 20, 0)}, 33},
        {"half of a step", {step("x264", 10, 1, true, 20), step("x264", 10, 0.5)}, 75},
        // A join of 100 s copied in 1 s weighs 1 against flv's 4 a step: 5 of 9, not 110 of 120.
        {"a join weighs what copying costs",
            {step("copy", 100, 1, true, 1), step("flv", 10, 1, true, 4), step("flv", 10, 0)}, 56},
        {"a stopped step counts as over but teaches nothing", {step("flv", 10, 1, false, 50), step("flv", 10, 0)}, 50},
        {"everything done", {step("flv", 10, 1, true, 1), step("copy", 20, 1, true, 1)}, 100},
        {"no steps", {}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WeightedPercent(c.steps), c.percent) << c.name;

    const auto costs = LearnedCosts({step("flv", 10, 1, true, 1), step("flv", 30, 1, true, 7), step("x264", 5, 0.5)});
    EXPECT_EQ(costs.size(), 1u);
    EXPECT_DOUBLE_EQ(costs.at("flv"), 0.2);
}

TEST(BatchProgress, SpeedIsMediaPerSecondOfRunning)
{
    EXPECT_EQ(SpeedText(12, 5), "2.4\u00d7");
    EXPECT_EQ(SpeedText(1, 3), "0.3\u00d7");
    EXPECT_EQ(SpeedText(100, 1), "100.0\u00d7");
    EXPECT_EQ(SpeedText(0, 5), "");
    EXPECT_EQ(SpeedText(5, 0), "");
}
