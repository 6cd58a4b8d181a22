// JobBuilder: checked entries and merged groups into engine tasks, first pass and join pass.
#include "JobBuilder.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "Converter.h"
#include "MediaApi.h"
#include "TaskListModel.h"

TTree JoinRecord(const TTree& source)
{
    TTree joined{};
    joined.FilePath = source.FilePath;
    joined.NamePath = source.NamePath;
    joined.Extension = source.Extension;
    joined.Width = source.Width;
    joined.Height = source.Height;
    joined.Video_Bitrate = source.Video_Bitrate;
    joined.Frame_Rate = source.Frame_Rate;
    joined.Sample_Rate = source.Sample_Rate;
    joined.Audio_Bitrate = source.Audio_Bitrate;
    joined.Channels = source.Channels;
    joined.Interpolation = source.Interpolation;
    joined.ResizeStyle = source.ResizeStyle;
    joined.Zoom = source.Zoom;
    joined.Norm = source.Norm;
    joined.Volume = source.Volume;
    joined.Variant = source.Variant;
    joined.Formate = source.Formate;
    joined.StateText = "Ready";
    joined.AspectRatio = "1";  // the pictures are shaped already
    joined.VideoEncoder = joined.AudioEncoder = "copy";
    return joined;
}

TJoinSource ReadJoinSource(TCustomAVProbe& probe, const QString& path)
{
    TJoinSource source;
    source.container = QFileInfo(path).suffix().toLower().prepend('.').toStdString();
    try {
        if (!probe.OpenMedia(path.toStdString())) {
            source.readable = false;
            return source;
        }
        const AVFormatContext* context = probe.Context();
        if (const int v = probe.FirstVideoStream(); v >= 0) {
            const AVStream* stream = context->streams[v];
            const AVCodecParameters* p = stream->codecpar;
            source.hasVideo = true;
            source.videoCodec = ff::avcodec_get_name(p->codec_id);
            source.width = p->width;
            source.height = p->height;
            source.pixelFormat = p->format;
            const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
            source.frameRateNum = rate.num;
            source.frameRateDen = rate.den;
        }
        if (const int a = probe.FirstAudioStream(); a >= 0) {
            const AVCodecParameters* p = context->streams[a]->codecpar;
            source.hasAudio = true;
            source.audioCodec = ff::avcodec_get_name(p->codec_id);
            source.sampleRate = p->sample_rate;
            source.channels = p->ch_layout.nb_channels;
            char layout[128] = {};
            if (ff::av_channel_layout_describe(&p->ch_layout, layout, sizeof layout) >= 0)
                source.channelLayout = layout;
        }
    } catch (const std::exception&) {
        source.readable = false;
    }
    probe.CloseMedia();
    return source;
}

namespace {

// The codec an encoder name writes; empty name: the container's own codec of that kind.
std::string TargetCodec(const std::string& encoder, const TOutputOptions& options, bool video)
{
    if (!encoder.empty()) {
        const AVCodec* codec = ff::avcodec_find_encoder_by_name(encoder.c_str());
        return codec ? ff::avcodec_get_name(codec->id) : encoder;
    }
    const std::string forced = options.ForcedFormat;
    const AVOutputFormat* format =
        ff::av_guess_format(forced.empty() ? nullptr : forced.c_str(), options.FileName.c_str(), nullptr);
    if (!format)
        return {};
    const AVCodecID id = video ? format->video_codec : format->audio_codec;
    return id == AV_CODEC_ID_NONE ? std::string() : ff::avcodec_get_name(id);
}

}  // namespace

TJoinTarget JoinTargetOf(const TTree& group, const TOutputOptions& options)
{
    TJoinTarget target;
    target.container = QFileInfo(QString::fromStdString(options.FileName)).suffix().toLower().prepend('.').toStdString();
    target.video = !options.NoVideo;
    if (target.video)
        target.videoCodec = TargetCodec(options.VideoCodec, options, true);
    target.audioCodec = TargetCodec(options.AudioCodec, options, false);
    target.width = group.Width;
    target.height = group.Height;
    target.frameRate = group.Frame_Rate;
    target.sampleRate = options.SampleRate > 0 ? options.SampleRate : 0;
    target.channels = options.Channels > 0 ? options.Channels : 0;
    target.changesPictures = group.EffectsOn || group.CropOn || options.TargetKind != 0;
    target.changesSound = options.Volume != -1 && options.Volume != 256;
    return target;
}

TJoinDecision JobBuilder::DecideGroupJoin(const QModelIndex& groupIndex, TTree group, const JobContext& context)
{
    std::vector<TJoinSource> members;
    for (int child = 0; child < model_.rowCount(groupIndex); ++child) {
        const TTree& member = *model_.Record(model_.index(child, 0, groupIndex));
        if (member.Kind == TNodeKind::EffectMarker)
            continue;
        members.push_back(ReadJoinSource(probe_, member.FilePath));
        // Members clipped or cropped on their own are shaped by converting.
        if (member.ClipOn || member.CropOn)
            return {false, "Converted: a member is clipped or cropped"};
    }
    JobContext probeContext = context;
    probeContext.exists = [](const QString&) { return false; };
    if (!members.empty()) {
        group.SourceWidth = members.front().width;
        group.SourceHeight = members.front().height;
    }
    const TOutputOptions options = BuildOutputOptions(group, probeContext);
    return DecideJoin(members, JoinTargetOf(group, options));
}

bool JobBuilder::AddCopyJoin(const QModelIndex& groupIndex, const TTree& group, const JobContext& baseContext)
{
    JobContext context = baseContext;
    context.joinPass = true;
    TTree joined = JoinRecord(group);
    joined.EntryId = group.EntryId;
    int task = -1;
    for (int child = 0; child < model_.rowCount(groupIndex); ++child) {
        const TTree& member = *model_.Record(model_.index(child, 0, groupIndex));
        if (member.Kind == TNodeKind::EffectMarker)
            continue;
        TTree input{};
        input.FilePath = member.FilePath;
        const int added = AddJobInput(task, BuildInputOptions(input, context), task < 0);
        if (added < 0) {
            if (task >= 0)
                converter_.RemoveTask(task);
            return false;
        }
        task = added;
    }
    if (task < 0)
        return false;
    TOutputOptions output = BuildOutputOptions(joined, context);
    if (!converter_.SetOutputFile(task, output.FileName, &output)) {
        NoteFailure();
        converter_.RemoveTask(task);
        return false;
    }
    if (EffectJobs.size() <= size_t(task))
        EffectJobs.resize(size_t(task) + 1);  // copied streams: no effects
    return true;
}

QString JobFailureText(const QStringList& failures)
{
    QStringList lines;
    for (QString failure : failures) {
        if (failure.isEmpty())
            continue;
        // "/a.mp4: no such file" reads as "/a.mp4: No such file", as the system says it.
        if (const qsizetype reason = failure.lastIndexOf(QStringLiteral(": ")) + 2; reason > 1 && reason < failure.size())
            failure[reason] = failure[reason].toUpper();
        lines << QStringLiteral("Error ID=01: ") + failure;
    }
    return lines.isEmpty() ? QString::fromLatin1(JobErrorText) : lines.join(QLatin1Char('\n'));
}

QString FailedStateText(const QString& failure)
{
    // The engine names the file first ("/a.mp4: no such file", "Could not open '/b.avi': ...").
    QString reason = failure.mid(failure.lastIndexOf(QStringLiteral(": ")) + 1).trimmed();
    if (reason.isEmpty())
        reason = QStringLiteral("could not be converted");
    reason[0] = reason[0].toUpper();
    return QStringLiteral("Failed: ") + reason;
}

QString OutputFolderProblem(const QString& folder)
{
    if (folder.trimmed().isEmpty())
        return QStringLiteral("No output folder");
    std::error_code error;
    const std::filesystem::path path(folder.toStdString());
    std::filesystem::create_directories(path, error);
    if (error)
        return QString::fromStdString(error.message());
    if (!std::filesystem::is_directory(path, error))
        return QString::fromStdString(std::make_error_code(std::errc::not_a_directory).message());
    if (::access(path.c_str(), W_OK | X_OK) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

void JobBuilder::NoteFailure()
{
    Failure = QString::fromStdString(converter_.LastFailure());
}

void JobBuilder::MarkFailed(const QModelIndex& entryIndex, TTree& entry)
{
    Failures << Failure;
    entry.StateText = FailedStateText(Failure);
    model_.Refresh(entryIndex);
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

namespace {

// The engine writes each output under a hidden name until its task ends, so the file system alone
// cannot tell which names this batch has given out already: remember them too.
JobContext ReservingNames(const JobContext& base, std::shared_ptr<QSet<QString>> taken)
{
    JobContext context = base;
    const auto exists = base.exists ? base.exists : [](const QString& path) { return QFileInfo::exists(path); };
    context.exists = [exists, taken](const QString& path) {
        if (exists(path) || taken->contains(path))
            return true;
        taken->insert(path);  // asked for the first free name: it is given out now
        return false;
    };
    return context;
}

}  // namespace

void JobBuilder::KeepSizeOfFirstMember(const QModelIndex& groupIndex, TTree& group)
{
    if (group.Width >= 0 && group.Height >= 0)
        return;
    for (int child = 0; child < model_.rowCount(groupIndex); ++child) {
        const TTree& member = *model_.Record(model_.index(child, 0, groupIndex));
        if (member.Kind != TNodeKind::EffectMarker && member.SourceWidth > 0 && member.SourceHeight > 0) {
            group.Width = member.SourceWidth;
            group.Height = member.SourceHeight;
            return;
        }
    }
}

JobBuilder::Result JobBuilder::BuildJobs(const JobContext& baseContext)
{
    const JobContext context = ReservingNames(baseContext, std::make_shared<QSet<QString>>());
    try {
        converter_.ClearTasks();
    } catch (const std::exception&) {
        return Result::EngineBusy;
    }
    if (converter_.NumberOfTasks() > 0)
        return Result::EngineBusy;
    JobList.clear();
    Failure.clear();
    Failures.clear();
    MergeTemp.clear();
    Merge_ID_LIST.clear();
    JoinNotes.clear();
    CopyJoinGroups.clear();
    EffectJobs.clear();
    Pass = TBatchPass::First;

    for (int row = 0; row < model_.EntryCount(); ++row) {
        const QModelIndex entryIndex = model_.index(row, 0);
        TTree& entry = *model_.Record(entryIndex);
        if (!model_.IsChecked(entryIndex) || entry.ProfileText == "---" || IsFinishedState(entry.StateText))
            continue;
        if (entry.MergeGroup) {
            KeepSizeOfFirstMember(entryIndex, entry);
            const TJoinDecision decision = DecideGroupJoin(entryIndex, entry, context);
            JoinNotes.insert(entry.EntryId, QString::fromStdString(decision.reason));
            if (decision.copy) {
                CopyJoinGroups << entry.EntryId;
                continue;
            }
            Merge_ID_LIST << QString::number(entry.EntryId);
            // Made only now: a batch without converted groups leaves no folder behind.
            QDir().mkpath(context.mergeFolder);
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
        // An entry whose file or output cannot be opened is left out; the others still run.
        const int task = AddJobInput(-1, BuildInputOptions(entry, context), true);
        if (task < 0 || !AddJobOutput(task, BuildOutputOptions(entry, context), entry))
            MarkFailed(entryIndex, entry);
    }
    return Result::Built;
}

bool JobBuilder::BuildJoinJobs(const JobContext& joinContext)
{
    const JobContext baseContext = ReservingNames(joinContext, std::make_shared<QSet<QString>>());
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
        const int joinedId = joined.EntryId;
        if (const TTree* source = model_.Record(groupIndex))
            joined = JoinRecord(*source);
        else
            joined = JoinRecord(TTree(joined));
        joined.EntryId = joinedId;
        if (task < 0 || !AddJobOutput(task, BuildOutputOptions(joined, context), joined))
            return false;
        newTask = true;
        task = -1;
        ++group;
    }
    JobList = Merge_ID_LIST;
    for (const int id : std::as_const(CopyJoinGroups)) {
        Pass = TBatchPass::Join;
        const QModelIndex groupIndex = model_.FindEntry(id);
        const TTree* source = model_.Record(groupIndex);
        if (!source)
            continue;  // removed from the list meanwhile
        if (!AddCopyJoin(groupIndex, *source, baseContext))
            return false;
        JobList << QString::number(id);
    }
    CopyJoinGroups.clear();
    Merge_ID_LIST.clear();
    return true;
}
