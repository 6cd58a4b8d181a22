// The batch as data: every engine run a start asks for, the list entry each one serves, the files
// it leaves for a later step and the steps it waits for. The job builder makes it, the conversion
// controller runs it; it holds no window and no engine state, so it can be kept and tested alone.
#pragma once

#include <QHash>
#include <QString>

#include <string>
#include <vector>

#include "ConverterOptions.h"
#include "FrameEffects.h"
#include "TaskKinds.h"

enum class TStepRole {
    Convert,      // one list entry into its output
    GroupMember,  // one member of a merged group into a temporary file for its join
    Join,         // a group's temporary files into the group's output, streams copied
    CopyJoin,     // a group's members joined as they are, streams copied; waits only for the members
                  // it re-encodes to match the others (GroupMember steps), if any
    Pass1,        // fit to size: the analysing pass (or a first encode that measures the length)
    Pass2,        // fit to size: an encode to the rate the fit asks for; another follows while the
                  // file is over (or far under) the target. Loaded only when it can start.
};

enum class TStepStatus {
    Pending,   // not given to the engine yet
    Loaded,    // given to the engine, not started yet
    Running,   // started by the engine
    Done,
    Failed,    // the engine ran it and it failed, or it could not be set up
    LeftOut,   // a group member that could not be opened: its group is joined without it
    Skipped,   // not run because a step it waits for did not finish
    Stopped,   // the user stopped it while it ran
};

struct TPlanStep {
    TStepRole Role = TStepRole::Convert;
    // The list entry it serves: the group for members and joins.
    TEntryId EntryId = 0;
    std::vector<TInputOptions> Inputs;
    TOutputOptions Output;
    // What the frame hook does to its pictures (off for joins: their streams are copied).
    TEffectJob Effects;
    // Files it writes only for later steps; the batch removes them when its window closes.
    std::vector<std::string> TemporaryFiles;
    // Steps that must be done first. For a join, Inputs[i] is the output of WaitsFor[i].
    std::vector<int> WaitsFor;
    TStepStatus Status = TStepStatus::Pending;
    // Seconds of media it reads (a clip's length, a group's members together), 0 when unknown:
    // the weight of its work in the batch's totals.
    double MediaSeconds = 0;
    // Why it failed, as the engine said it.
    std::string Failure;
    // Pass steps: the fit (JobBuilder::Fits) they run a pass of, and the name the window shows
    // (the output's, with the pass) instead of the pass's hidden file; -1 and empty otherwise.
    int Fit = -1;
    std::string ShownName;
};

// One after another, a batch runs in two rounds: the first converts entries and group members, the
// join round joins merged groups (converted ones first, then those joined by copying, each in
// list order). Side by side, steps start in list order as soon as they can (StartOrder).
enum class TBatchRound { First, Join };

struct TBatchPlan {
    std::vector<TPlanStep> Steps;
    // How each merged group of the batch is joined, by the group's EntryId: "Joined without
    // re-encoding" or "Converted: <why>"; for an entry that copies its source's packets, the
    // streams its container could not take.
    QHash<TEntryId, QString> JoinNotes;

    // Indexes of the round's steps, in the order they are started.
    std::vector<int> StepsOfRound(TBatchRound round) const;
    bool HasJoinRound() const { return !StepsOfRound(TBatchRound::Join).empty(); }
    // Whether every step this one waits for has ended well (a member left out does not count).
    bool CanRun(int step) const;
    // The order steps are started in. Side by side it is the list's: a join comes right after its
    // members, a group joined by copying among the entries. One at a time it is the rounds' order.
    std::vector<int> StartOrder(bool oneAtATime) const;
    // Marks Skipped every step still pending that waits for one that failed, was skipped or stopped.
    void SkipUnreachable();
    // The first step of order that can start now: given to the engine and not started, or pending
    // with everything it waits for done; -1 when none can.
    int NextStep(const std::vector<int>& order) const;
    // Whether some step is still to be started (pending or given to the engine).
    bool StepsLeftToStart() const;
    // Whether a join waits for this step's file: it is a part of a merged group, not an output.
    bool FeedsJoin(int step) const;
    // Whether a fit's pass is loaded or runs: when it ends, the fit may add another pass, so the
    // engine's run must stay open.
    bool FitPassesUnderway() const;
    // Every temporary file of the plan, in step order.
    std::vector<std::string> TemporaryFiles() const;
};

TBatchRound RoundOf(TStepRole role);
// The cores a step keeps busy while it runs (see ConversionCores); joins copy streams.
int StepCores(const TPlanStep& step, int cores);
