// JobBuilder: checked entries and merged groups into engine tasks, first pass and join pass.
#include "JobBuilder.h"

#include "Converter.h"
#include "TaskListModel.h"

QString JobFailureText(const QString& failure)
{
    const QString text = QString::fromLatin1(JobErrorText);
    return failure.isEmpty() ? text : text + QLatin1Char('\n') + failure;
}

void JobBuilder::NoteFailure()
{
    Failure = QString::fromStdString(converter_.LastFailure());
}

int JobBuilder::AddJobInput(int task, const TInputOptions& options, bool newTask)
{
    const int added = newTask ? converter_.AddTask(options.FileName, &options)
                              : (converter_.AddInputFile(task, options.FileName, &options) ? task : -1);
    if (added < 0)
        NoteFailure();
    return added;
}

bool JobBuilder::AddJobOutput(int task, const TOutputOptions& options, const TTree& entry)
{
    if (!converter_.SetOutputFile(task, options.FileName, &options)) {
        NoteFailure();
        converter_.RemoveTask(task);
        return false;
    }
    if (EffectJobs.size() <= size_t(task))
        EffectJobs.resize(size_t(task) + 1);
    EffectJobs[size_t(task)] = BuildEffectJob(entry);
    if (Pass == TBatchPass::First) {
        JobList << QString::number(entry.EntryId);
        if (entry.MergeGroup)
            MergeTemp << QString::fromStdString(options.FileName);
    }
    return true;
}

JobBuilder::Result JobBuilder::BuildJobs(const JobContext& context)
{
    try {
        converter_.ClearTasks();
    } catch (const std::exception&) {
        return Result::EngineBusy;
    }
    if (converter_.NumberOfTasks() > 0)
        return Result::EngineBusy;
    JobList.clear();
    Failure.clear();
    MergeTemp.clear();
    Merge_ID_LIST.clear();
    EffectJobs.clear();
    Pass = TBatchPass::First;

    for (int row = 0; row < model_.EntryCount(); ++row) {
        const QModelIndex entryIndex = model_.index(row, 0);
        TTree& entry = *model_.Record(entryIndex);
        if (!model_.IsChecked(entryIndex) || entry.ProfileText == "---" || entry.StateText == "Done")
            continue;
        if (entry.MergeGroup) {
            Merge_ID_LIST << QString::number(entry.EntryId);
            for (int child = 0; child < model_.rowCount(entryIndex); ++child) {
                const TTree& member = *model_.Record(model_.index(child, 0, entryIndex));
                if (member.Kind == TNodeKind::EffectMarker)
                    continue;
                const int task = AddJobInput(-1, BuildInputOptions(member, context), true);
                entry.SourceWidth = member.SourceWidth;
                entry.SourceHeight = member.SourceHeight;
                // A member that cannot be opened is left out of its group.
                if (task >= 0 && !AddJobOutput(task, BuildOutputOptions(entry, context), entry))
                    return Result::JobFailed;
            }
            MergeTemp << " ";
            continue;
        }
        const int task = AddJobInput(-1, BuildInputOptions(entry, context), true);
        if (task < 0 || !AddJobOutput(task, BuildOutputOptions(entry, context), entry))
            return Result::JobFailed;
    }
    return Result::Built;
}

bool JobBuilder::BuildJoinJobs(const JobContext& baseContext)
{
    JobContext context = baseContext;
    EffectJobs.clear();
    TTree joined{};
    int group = 0;
    int task = -1;
    bool newTask = true;
    for (const QString& line : MergeTemp) {
        if (line != " ") {
            joined = TTree{};
            joined.EntryId = model_.TakeEntryId();
            joined.FilePath = joined.NamePath = line;
            context.joinPass = false;
            const int added = AddJobInput(task, BuildInputOptions(joined, context), newTask);
            if (newTask)
                task = added;
            newTask = false;
            continue;
        }
        Pass = TBatchPass::Join;
        context.joinPass = true;
        const QModelIndex groupIndex = model_.FindEntry(group < Merge_ID_LIST.size() ? Merge_ID_LIST[group].toInt() : -1);
        if (const TTree* source = model_.Record(groupIndex)) {
            joined.FilePath = source->FilePath;
            joined.NamePath = source->NamePath;
            joined.Extension = source->Extension;
            joined.Width = source->Width;
            joined.Height = source->Height;
            joined.Video_Bitrate = source->Video_Bitrate;
            joined.Frame_Rate = source->Frame_Rate;
            joined.Sample_Rate = source->Sample_Rate;
            joined.Audio_Bitrate = source->Audio_Bitrate;
            joined.Channels = source->Channels;
            joined.Interpolation = source->Interpolation;
            joined.ResizeStyle = source->ResizeStyle;
            joined.Zoom = source->Zoom;
            joined.Norm = source->Norm;
            joined.Volume = source->Volume;
            joined.Variant = source->Variant;
            joined.Formate = source->Formate;
        }
        joined.StateText = "Ready";
        joined.AspectRatio = "1";  // the first pass already shaped the picture
        joined.MergeGroup = joined.EffectsOn = joined.ClipOn = joined.CropOn = false;
        joined.VideoEncoder = joined.AudioEncoder = "copy";
        if (task < 0 || !AddJobOutput(task, BuildOutputOptions(joined, context), joined))
            return false;
        newTask = true;
        task = -1;
        ++group;
    }
    JobList = Merge_ID_LIST;
    Merge_ID_LIST.clear();
    return true;
}
