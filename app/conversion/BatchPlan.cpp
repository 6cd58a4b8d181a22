// The batch plan's questions: which steps a round starts, which may run, which files are temporary.
#include "BatchPlan.h"

#include "Concurrency.h"

#include <algorithm>

TBatchRound RoundOf(TStepRole role)
{
    switch (role) {
    case TStepRole::Join:
    case TStepRole::CopyJoin:
        return TBatchRound::Join;
    case TStepRole::Convert:
    case TStepRole::GroupMember:
    case TStepRole::Pass1:
    case TStepRole::Pass2:
        break;
    }
    return TBatchRound::First;
}

int StepCores(const TPlanStep& step, int cores)
{
    if (step.Role == TStepRole::Join || step.Role == TStepRole::CopyJoin)
        return 1;
    return ConversionCores(EncodersOf(step.Output), cores);
}

std::vector<int> TBatchPlan::StepsOfRound(TBatchRound round) const
{
    std::vector<int> steps;
    // Scans the whole plan on each call, so steps keep list order within one call, and the order
    // of the calls ranks the roles.
    const auto take = [&](auto wanted) {
        for (int i = 0; i < int(Steps.size()); ++i)
            if (wanted(Steps[size_t(i)].Role))
                steps.push_back(i);
    };
    if (round == TBatchRound::First) {
        take([](TStepRole role) { return RoundOf(role) == TBatchRound::First; });
    } else {
        // Converted groups are joined before the groups joined by copying.
        take([](TStepRole role) { return role == TStepRole::Join; });
        take([](TStepRole role) { return role == TStepRole::CopyJoin; });
    }
    return steps;
}

// A step that waits for nothing can run at once. A failed, skipped or stopped prerequisite keeps
// this false; SkipUnreachable then takes such a step out of the pending ones.
bool TBatchPlan::CanRun(int step) const
{
    for (const int needed : Steps[size_t(step)].WaitsFor) {
        const TStepStatus status = Steps[size_t(needed)].Status;
        if (status != TStepStatus::Done && status != TStepStatus::LeftOut)
            return false;
    }
    return true;
}

// With members at 0 and 1, their join at 2 and a plain entry at 3, side by side gives 0, 1, 2, 3
// and one at a time gives 0, 1, 3, 2.
std::vector<int> TBatchPlan::StartOrder(bool oneAtATime) const
{
    if (oneAtATime) {
        std::vector<int> order = StepsOfRound(TBatchRound::First);
        const std::vector<int> joins = StepsOfRound(TBatchRound::Join);
        order.insert(order.end(), joins.begin(), joins.end());
        return order;
    }
    std::vector<int> order(Steps.size());
    for (int i = 0; i < int(order.size()); ++i)
        order[size_t(i)] = i;
    return order;
}

// One forward pass carries a failure down a chain, because a step marked here is seen by those
// after it: if 0 failed, 1 waits for 0 and 2 waits for 1, both end Skipped. This relies on steps
// standing after the ones they wait for. Loaded steps are left alone.
void TBatchPlan::SkipUnreachable()
{
    for (TPlanStep& step : Steps) {
        if (step.Status != TStepStatus::Pending)
            continue;
        for (const int needed : step.WaitsFor) {
            const TStepStatus status = Steps[size_t(needed)].Status;
            if (status == TStepStatus::Failed || status == TStepStatus::Skipped || status == TStepStatus::Stopped)
                step.Status = TStepStatus::Skipped;
        }
    }
}

int TBatchPlan::NextStep(const std::vector<int>& order) const
{
    for (const int step : order) {
        const TStepStatus status = Steps[size_t(step)].Status;
        // A loaded step is returned without asking CanRun; only pending ones have their
        // prerequisites checked.
        if (status == TStepStatus::Loaded || (status == TStepStatus::Pending && CanRun(step)))
            return step;
    }
    return -1;
}

// Can be true while NextStep gives -1, when the remaining steps wait for one that is still
// running, so -1 alone does not mean the batch is over.
bool TBatchPlan::StepsLeftToStart() const
{
    for (const TPlanStep& step : Steps)
        if (step.Status == TStepStatus::Pending || step.Status == TStepStatus::Loaded)
            return true;
    return false;
}

bool TBatchPlan::FeedsJoin(int step) const
{
    // Only joins count: a second pass waiting for its first does not make the first a part of a
    // group.
    for (const TPlanStep& later : Steps)
        if (RoundOf(later.Role) == TBatchRound::Join &&
            std::find(later.WaitsFor.begin(), later.WaitsFor.end(), step) != later.WaitsFor.end())
            return true;
    return false;
}

bool TBatchPlan::FitPassesUnderway() const
{
    // A pass still pending does not count here; StepsLeftToStart covers it.
    for (const TPlanStep& step : Steps)
        if (step.Fit >= 0 && (step.Status == TStepStatus::Loaded || step.Status == TStepStatus::Running))
            return true;
    return false;
}

std::vector<std::string> TBatchPlan::TemporaryFiles() const
{
    std::vector<std::string> files;
    for (const TPlanStep& step : Steps)
        files.insert(files.end(), step.TemporaryFiles.begin(), step.TemporaryFiles.end());
    return files;
}
