// The batch plan as data: which steps each round starts, when a join may run, and which files are
// temporary, for batches of every shape.
#include <gtest/gtest.h>

#include "BatchPlan.h"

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
    EXPECT_EQ(plan.FinalStepOf(1), 3);  // the join, not a member
    EXPECT_EQ(plan.FinalStepOf(4), 4);
    EXPECT_EQ(plan.FinalStepOf(9), -1);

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
