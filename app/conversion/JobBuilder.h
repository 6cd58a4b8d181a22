// Turns the checked entries of the task list into engine tasks (BuildJobs), and the first-pass
// files of merged groups into join tasks (BuildJoinJobs). Keeps the lists that tie engine tasks to
// list entries while a batch runs.
#pragma once

#include <QHash>
#include <QModelIndex>
#include <QStringList>

#include <vector>

#include "CustomAVProbe.h"
#include "JobOptions.h"
#include "JoinDecision.h"
#include "TaskKinds.h"

class TaskListModel;
class TCustomConverter;

class JobBuilder {
public:
    JobBuilder(TaskListModel& model, TCustomConverter& converter) : model_(model), converter_(converter) {}

    enum class Result {
        Built,        // the engine holds the batch's tasks (possibly none)
        EngineBusy,   // the engine still runs a batch: nothing was done
        JobFailed,    // a merged group's output could not be set: "Error ID=01", nothing runs
    };
    Result BuildJobs(const JobContext& context);
    // False when a join output could not be set ("Merge Error!").
    bool BuildJoinJobs(const JobContext& context);

    // One decimal EntryId per engine task, in task order.
    QStringList JobList;
    // First-pass files of merged groups, with a line of one space after each group's last member.
    QStringList MergeTemp;
    // EntryId of each merged group, in list order.
    QStringList Merge_ID_LIST;
    // The effects of each engine task, by task index, for the frame hook.
    std::vector<TEffectJob> EffectJobs;
    // The engine's reason when the last task or output could not be set: the file and why.
    QString Failure;
    // Entries left out of this batch because their task or output could not be set, each with the
    // engine's reason; they are marked failed in the list and the others still run.
    QStringList Failures;
    // First until the join pass is built; Stopped when the user stopped the batch.
    TBatchPass Pass = TBatchPass::First;
    // How each merged group of the batch is joined, by the group's EntryId: "Joined without
    // re-encoding" or "Converted: <why>".
    QHash<int, QString> JoinNotes;
    // EntryIds of the groups joined by copying their members' streams: they need no first pass
    // and are joined in the join pass, after the converted groups (no preview of copied streams).
    QList<int> CopyJoinGroups;
    // Whether a join pass follows the first pass.
    bool HasJoinPass() const { return !MergeTemp.isEmpty() || !CopyJoinGroups.isEmpty(); }
    // Whether the group with this EntryId is joined by copying its members' streams.
    bool JoinedByCopy(int entryId) const { return JoinNotes.value(entryId) == QLatin1String(JoinedByCopyText); }

private:
    // The decision for one group, probing each member.
    TJoinDecision DecideGroupJoin(const QModelIndex& groupIndex, TTree group, const JobContext& context);
    // The one task that joins a group's members by copying their streams into the group's output;
    // false when a member cannot be added.
    bool AddCopyJoin(const QModelIndex& groupIndex, const TTree& group, const JobContext& context);
    // A group keeping its source's size takes its first member's: the joined parts must match.
    void KeepSizeOfFirstMember(const QModelIndex& groupIndex, TTree& group);
    int AddJobInput(int task, const TInputOptions& options, bool newTask);
    void NoteFailure();
    // Leaves an entry out of the batch: its state says why and the reason joins Failures.
    void MarkFailed(const QModelIndex& entryIndex, TTree& entry);
    bool AddJobOutput(int task, const TOutputOptions& options, const TTree& entry);

    TaskListModel& model_;
    TCustomConverter& converter_;
    TCustomAVProbe probe_;  // reads the members' streams for the copy-join decision
};

// The join record of a group: its output settings with both encoders set to copy.
TTree JoinRecord(const TTree& group);
// The stream facts of a media file, for the copy-join decision (readable false when it cannot be opened).
TJoinSource ReadJoinSource(TCustomAVProbe& probe, const QString& path);
// What the group's profile writes, from its record and the output options built for it.
TJoinTarget JoinTargetOf(const TTree& group, const TOutputOptions& options);

// A state text of an entry converted in this run: "Done", or a merged group's join note.
inline bool IsFinishedState(const QString& state)
{
    return state == QLatin1String("Done") || state == QLatin1String(JoinedByCopyText) ||
        state.startsWith(QLatin1String("Converted: "));
}

// Text of the warning shown when a job cannot be set up.
inline const char* const JobErrorText = "                    Error ID=01                    ";
// The job warning naming each failure (which file, and why): "Error ID=01: /a.mp4: No such
// file or directory", one line each; the bare text when no reason is known.
QString JobFailureText(const QStringList& failures);
// The state text of an entry whose job failed: "Failed: " and the reason, the engine's text
// after its file name ("Failed: No such file or directory").
QString FailedStateText(const QString& failure);
// Why the output folder cannot take the batch's files (it is made when missing), or empty.
QString OutputFolderProblem(const QString& folder);
inline const char* const MergeErrorText = "          Merge Error!          ";
