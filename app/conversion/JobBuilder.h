// Turns the checked entries of the task list into engine tasks (BuildJobs), and the first-pass
// files of merged groups into join tasks (BuildJoinJobs). Keeps the lists that tie engine tasks to
// list entries while a batch runs.
#pragma once

#include <QStringList>

#include <vector>

#include "JobOptions.h"
#include "TaskKinds.h"

class TaskListModel;
class TCustomConverter;

class JobBuilder {
public:
    JobBuilder(TaskListModel& model, TCustomConverter& converter) : model_(model), converter_(converter) {}

    enum class Result {
        Built,        // the engine holds the batch's tasks (possibly none)
        EngineBusy,   // the engine still runs a batch: nothing was done
        JobFailed,    // a task or output could not be set: "Error ID=01"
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
    // The engine's reason when the last build failed: the file and why, for the warning.
    QString Failure;
    // First until the join pass is built; Stopped when the user stopped the batch.
    TBatchPass Pass = TBatchPass::First;

private:
    int AddJobInput(int task, const TInputOptions& options, bool newTask);
    void NoteFailure();
    bool AddJobOutput(int task, const TOutputOptions& options, const TTree& entry);

    TaskListModel& model_;
    TCustomConverter& converter_;
};

// Text of the warning shown when a job cannot be set up.
inline const char* const JobErrorText = "                    Error ID=01                    ";
// The job warning with the engine's reason (which file, and why) on its own line below.
QString JobFailureText(const QString& failure);
inline const char* const MergeErrorText = "          Merge Error!          ";
