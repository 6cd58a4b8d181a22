// Turns the checked entries of the task list into the batch plan and hands its rounds to the
// engine: entries and group members first (BuildJobs), then the joins of merged groups
// (BuildJoinJobs). Ties each engine task to its plan step while the batch runs.
#pragma once

#include <QHash>
#include <QSet>
#include <QModelIndex>
#include <QStringList>

#include <memory>
#include <vector>

#include "BatchPlan.h"
#include "CustomAVProbe.h"
#include "FitToSize.h"
#include "JobOptions.h"
#include "JoinDecision.h"
#include "TaskEvents.h"
#include "TaskKinds.h"

class TaskListModel;
class TCustomConverter;

class JobBuilder {
public:
    JobBuilder(TaskListModel& model, TCustomConverter& converter) : model_(model), converter_(converter) {}

    enum class Result {
        Built,        // the engine holds the first round's tasks (possibly none)
        EngineBusy,   // the engine still runs a batch: nothing was done
        JobFailed,    // a merged group's output could not be set: "Error ID=01", nothing runs
    };
    // Makes the plan of the checked entries and gives its first round to the engine.
    Result BuildJobs(const JobContext& context);
    // Gives the join round to the engine: the joins whose members all finished, then the groups
    // joined by copying. False when a join cannot be set up ("Merge Error!").
    bool BuildJoinJobs();

    // The batch of the last BuildJobs.
    TBatchPlan Plan;
    // The plan step of each engine task of the round the engine holds, in task order.
    std::vector<int> TaskSteps;
    // The effects of each engine task, by task index, for the frame hook.
    std::vector<TEffectJob> EffectJobs;
    // The engine's reason when the last task or output could not be set: the file and why.
    QString Failure;
    // Entries left out of this batch because their task or output could not be set, each with the
    // engine's reason; they are marked failed in the list and the others still run.
    QStringList Failures;
    // First until the join round is given to the engine; Stopped when the user stopped the batch.
    TBatchPass Pass = TBatchPass::First;

    // The fit-to-size passes of the batch's entries in Size mode, by TPlanStep::Fit.
    std::vector<std::unique_ptr<TFitSession>> Fits;
    // Entries whose picture stays at its size though the target leaves it too few bits: the
    // user was warned and kept it. Set before BuildJobs.
    QSet<TEntryId> KeepBelowFloor;
    // What a fit does after one of its pass steps ended (RecordEnd first).
    struct TFitNext {
        bool finished = false;  // no pass is left: ok, stopped or failed
        bool ok = false;
        bool stopped = false;
        QString failure;        // why it failed: the entry's file and the reason
        int newStep = -1;       // a further pass appended to the plan (right after the step)
    };
    TFitNext AdvanceFit(int stepIndex, bool completed, const std::string& failure, int64_t outputUs);

    // Gives a step the batch reached only now (a join, a group joined by copying) to the running
    // engine. False when it cannot: the step is Failed and Failure says why.
    bool LoadLaterStep(int stepIndex);
    // The engine task of a plan step; -1 when it has none.
    int TaskOfStep(int stepIndex) const;

    // Notes how an engine task of the current round ended in its plan step.
    void RecordEnd(const TTerminateInfo& info);
    // The plan step of an engine task of the current round; null when there is none.
    TPlanStep* StepOfTask(int task);
    // The list entry an engine task serves; -1 when the task is not the plan's.
    TEntryId EntryOfTask(int task) const;
    // The entries of the engine's tasks, in task order.
    std::vector<TEntryId> TaskEntries() const;

private:
    // The steps of one checked entry, appended to the plan.
    void PlanEntry(const QModelIndex& entryIndex, TTree& entry, const JobContext& context);
    // An entry in Size mode: its fit's first pass step, and the encode step that waits for it.
    void PlanFit(TTree& entry, TPlanStep step);
    // Fills a pass step from the fit's pass.
    static void SetPass(TPlanStep& step, const TFitPass& pass, const std::string& output);
    void PlanGroup(const QModelIndex& entryIndex, TTree& group, const JobContext& context);
    // A group's member files, without its effect marker.
    std::vector<const TTree*> MembersOf(const QModelIndex& groupIndex) const;
    // The decision for one group, probing each member.
    TJoinDecision DecideGroupJoin(const QModelIndex& groupIndex, TTree group, const JobContext& context,
        std::vector<TJoinSource>& members);
    // The step that joins a group's members by copying their streams into the group's output,
    // after the steps that convert the members the decision re-encodes (into temporary files).
    void PlanCopyJoin(const QModelIndex& groupIndex, TTree& group, const JobContext& context,
        const TJoinDecision& decision, const std::vector<TJoinSource>& sources);
    // A group keeping its source's size takes its first member's: the joined parts must match.
    void KeepSizeOfFirstMember(const QModelIndex& groupIndex, TTree& group);

    // Hands one step to the engine; when it cannot, Failure says why.
    enum class TLoad { Loaded, InputFailed, OutputFailed };
    TLoad LoadStep(int stepIndex);
    void NoteFailure();
    // Leaves an entry out of the batch: its state says why and the reason joins Failures.
    void MarkFailed(TEntryId entryId);

    TaskListModel& model_;
    TCustomConverter& converter_;
    TCustomAVProbe probe_;  // reads the members' streams for the copy-join decision
};

// The join record of a group: its output settings with both encoders set to copy.
TTree JoinRecord(const TTree& group);
// The record a member the smart join re-encodes is converted with: the group's profile at the
// settings of the model member, so that its packets can be copied beside the model's.
TTree MatchingRecord(const TTree& group, const TTree& member, const TJoinSource& model);
// The stream facts of a media file, for the copy-join decision (readable false when it cannot be opened).
TJoinSource ReadJoinSource(TCustomAVProbe& probe, const QString& path);
// What the group's profile writes, from its record and the output options built for it.
TJoinTarget JoinTargetOf(const TTree& group, const TOutputOptions& options);

// A job that copies the source's packets (KeepsOriginalPackets): the streams of path that the
// output's container cannot hold are left out of output. The note names each one left out and
// why; empty when every stream fits or the file cannot be read (the job then says why).
QString FitCopiedStreams(TCustomAVProbe& probe, const QString& path, const QString& trackChoice, TOutputOptions& output);

// Text of the warning shown when a job cannot be set up.
inline const char* const JobErrorText = "                    Error ID=01                    ";
// The job warning naming each failure (which file, and why): "Error ID=01: /a.mp4: No such
// file or directory", one line each; the bare text when no reason is known.
QString JobFailureText(const QStringList& failures);
// Why an entry's job failed, for its state: the engine's text after its file name, capitalised
// ("No such file or directory").
QString FailureReason(const QString& failure);
// Why the output folder cannot take the batch's files (it is made when missing), or empty.
QString OutputFolderProblem(const QString& folder);
inline const char* const MergeErrorText = "          Merge Error!          ";
