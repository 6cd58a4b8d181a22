// The batch plan as data: which steps each round starts, when a join may run, which files are
// temporary, for batches of every shape; and how many of a round's steps run at once.
#include <gtest/gtest.h>

#include "BatchPlan.h"
#include "Concurrency.h"
#include "LibraryLoader.h"

namespace {

TPlanStep Step(TStepRole role, TEntryId entry, std::string output, std::vector<int> waitsFor = {})
{
    TPlanStep step;
    step.Role = role;
    step.EntryId = entry;
    step.Output.FileName = std::move(output);
    step.WaitsFor = std::move(waitsFor);
    if (role == TStepRole::GroupMember)
        step.TemporaryFiles.push_back(step.Output.FileName);
    return step;
}

// A plain entry, a group converted then joined, a plain entry, a group joined by copying.
TBatchPlan MixedPlan()
{
    TBatchPlan plan;
    plan.Steps = {
        Step(TStepRole::Convert, 0, "a.avi"),
        Step(TStepRole::GroupMember, 1, "Merge_Temp_(new).avi"),
        Step(TStepRole::GroupMember, 1, "Merge_Temp_(new_1).avi"),
        Step(TStepRole::Join, 1, "Holiday.avi", {1, 2}),
        Step(TStepRole::Convert, 4, "b.avi"),
        Step(TStepRole::CopyJoin, 5, "Copied.avi"),
    };
    return plan;
}

}  // namespace

TEST(BatchPlan, RoundsStartConversionsFirstThenJoinsThenCopyJoins)
{
    const TBatchPlan plan = MixedPlan();
    EXPECT_EQ(plan.StepsOfRound(TBatchRound::First), (std::vector<int>{0, 1, 2, 4}));
    EXPECT_EQ(plan.StepsOfRound(TBatchRound::Join), (std::vector<int>{3, 5}));
    EXPECT_EQ(plan.TemporaryFiles(), (std::vector<std::string>{"Merge_Temp_(new).avi", "Merge_Temp_(new_1).avi"}));

    TBatchPlan plain;
    plain.Steps = {Step(TStepRole::Convert, 0, "a.avi")};
    EXPECT_FALSE(plain.HasJoinRound());
    EXPECT_TRUE(plan.HasJoinRound());
}

TEST(BatchPlan, AJoinRunsOnlyWhenEveryMemberEndedWell)
{
    const struct {
        const char* name;
        TStepStatus first, second;
        bool canRun;
    } cases[] = {
        {"both done", TStepStatus::Done, TStepStatus::Done, true},
        {"one left out when it could not be opened", TStepStatus::Done, TStepStatus::LeftOut, true},
        {"one failed", TStepStatus::Failed, TStepStatus::Done, false},
        {"one still running", TStepStatus::Done, TStepStatus::Running, false},
        {"one never started (cancelled batch)", TStepStatus::Done, TStepStatus::Pending, false},
    };
    for (const auto& c : cases) {
        TBatchPlan plan = MixedPlan();
        plan.Steps[1].Status = c.first;
        plan.Steps[2].Status = c.second;
        EXPECT_EQ(plan.CanRun(3), c.canRun) << c.name;
        EXPECT_TRUE(plan.CanRun(5)) << c.name;  // a copy-join waits for nothing
    }
}

// Which step starts next as slots free: side by side in list order as soon as it can, one at a
// time in the rounds' order; a join whose member did not end well is skipped.
TEST(BatchPlan, TheNextStepIsTheFirstThatCanRunInStartOrder)
{
    using S = TStepStatus;
    const std::vector<int> sideBySide = MixedPlan().StartOrder(false);
    const std::vector<int> oneAtATime = MixedPlan().StartOrder(true);
    EXPECT_EQ(sideBySide, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(oneAtATime, (std::vector<int>{0, 1, 2, 4, 3, 5}));
    const struct {
        const char* name;
        std::vector<S> statuses;  // of the six steps of MixedPlan
        bool oneAtATime;
        int next;
        S joinAfter;
        bool left;  // steps left to start
    } cases[] = {
        {"nothing started: the first entry", {S::Loaded, S::Loaded, S::Loaded, S::Pending, S::Loaded, S::Pending},
            false, 0, S::Pending, true},
        {"a member runs: the join waits, the next entry starts",
            {S::Running, S::Done, S::Running, S::Pending, S::Loaded, S::Pending}, false, 4, S::Pending, true},
        {"members done: the join before the later entry",
            {S::Running, S::Done, S::Done, S::Pending, S::Loaded, S::Pending}, false, 3, S::Pending, true},
        {"one at a time the entry comes before the join",
            {S::Done, S::Done, S::Done, S::Pending, S::Loaded, S::Pending}, true, 4, S::Pending, true},
        {"a copy-join runs beside an entry", {S::Running, S::Done, S::Done, S::Running, S::Running, S::Pending},
            false, 5, S::Running, true},
        {"a member left out still lets the join run",
            {S::Done, S::LeftOut, S::Done, S::Pending, S::Done, S::Done}, false, 3, S::Pending, true},
        {"a failed member: the join is skipped", {S::Done, S::Failed, S::Done, S::Pending, S::Done, S::Done}, false,
            -1, S::Skipped, false},
        {"a stopped member: the join is skipped", {S::Running, S::Done, S::Stopped, S::Pending, S::Running, S::Done},
            false, -1, S::Skipped, false},
        {"everything started", {S::Running, S::Done, S::Done, S::Running, S::Running, S::Running}, false, -1,
            S::Running, false},
    };
    for (const auto& c : cases) {
        TBatchPlan plan = MixedPlan();
        for (size_t i = 0; i < c.statuses.size(); ++i)
            plan.Steps[i].Status = c.statuses[i];
        plan.SkipUnreachable();
        EXPECT_EQ(plan.NextStep(c.oneAtATime ? oneAtATime : sideBySide), c.next) << c.name;
        EXPECT_EQ(plan.Steps[3].Status, c.joinAfter) << c.name;
        EXPECT_EQ(plan.StepsLeftToStart(), c.left) << c.name;
    }
}

// The most at once. Automatic: a core for each encoder that uses one, one at a time when every
// encoder threads itself (the budget keeps such a step alone, see CoreBudgetTest); a chosen count
// stands, never past the steps there are.
TEST(BatchPlan, ConversionsAtOnceFollowTheCoresAndTheEncoders)
{
    ASSERT_TRUE(TLibraryLoader::Instance().LoadSet(ConverterLibraries));
    const auto step = [](const char* video, const char* audio, const char* file) {
        TPlanStep s = Step(TStepRole::Convert, 0, file);
        s.Output.VideoCodec = video;
        s.Output.AudioCodec = audio;
        return s;
    };
    const TPlanStep divx = step("mpeg4", "libmp3lame", "a.avi");
    const TPlanStep flv = step("", "", "a.flv");  // the container's own codecs
    TPlanStep mp3 = step("", "", "a.mp3");  // an audio profile: no picture, not even a cover
    mp3.Output.NoVideo = true;
    const TPlanStep x264 = step("libx264", "aac", "a.mp4");
    const TPlanStep vp9 = step("libvpx-vp9", "libopus", "a.webm");
    const TPlanStep join = Step(TStepRole::CopyJoin, 0, "j.avi");
    const struct {
        const char* name;
        int setting, cores;
        std::vector<const TPlanStep*> steps;
        int expected;
    } cases[] = {
        {"one-core encoders on two cores", 0, 2, {&divx, &flv, &mp3}, 2},
        {"one-core encoders on eight cores", 0, 8, {&divx, &flv, &mp3, &divx, &flv}, 5},
        {"x264 takes every core, the one-core steps beside it may pair", 0, 2, {&divx, &x264, &mp3}, 2},
        {"only x264", 0, 2, {&x264, &x264}, 1},
        {"libvpx takes every core", 0, 4, {&vp9, &vp9}, 1},
        {"copy-joins read and write", 0, 2, {&join, &join, &join}, 2},
        {"one core", 0, 1, {&divx, &mp3}, 1},
        {"a chosen count", 3, 2, {&x264, &x264, &x264, &x264}, 3},
        {"a chosen count past the steps", 4, 8, {&divx, &mp3}, 2},
        {"one at a time as chosen", 1, 8, {&divx, &mp3}, 1},
        {"no steps", 0, 2, {}, 1},
    };
    for (const auto& c : cases) {
        std::vector<int> used;
        for (const TPlanStep* s : c.steps)
            used.push_back(StepCores(*s, c.cores));
        EXPECT_EQ(ConversionsAtOnce(c.setting, c.cores, used), c.expected) << c.name;
    }
}
