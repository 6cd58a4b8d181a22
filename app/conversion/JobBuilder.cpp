// JobBuilder: checked entries and merged groups into engine tasks, first pass and join pass.
#include "JobBuilder.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "Converter.h"
#include "MediaApi.h"
#include "TaskListModel.h"

namespace {

// A merged group in Size mode: the members' shares leave this part of the target to the join.
constexpr double JoinShareMargin = 0.01;

// What an entry's conversion reads: its clip when clipped, else the whole file.
double MediaSecondsOf(const TTree& entry)
{
    if (entry.ClipOn && entry.ClipEnd > entry.ClipStart)
        return double(entry.ClipEnd - entry.ClipStart) / 1e6;
    return entry.Duration > 0 ? double(entry.Duration) / 1e6 : 0.0;
}

}  // namespace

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
    joined.SetState(TEntryState::Ready);
    joined.AspectRatio = "1";  // the pictures are shaped already
    joined.VideoEncoder = joined.AudioEncoder = "copy";
    return joined;
}

namespace {

// Whether the first picture shown of a video stream needs pictures before its start: pictures
// the file marks as not shown (an edit list's pre-roll) come before it and it is no key frame.
bool StartsBetweenKeys(AVFormatContext* context, int stream)
{
    AVPacket* packet = ff::av_packet_alloc();
    if (!packet)
        return false;
    bool hidden = false, between = false;
    // A bounded look: pre-roll is at most a group of pictures, and interleaved sound.
    for (int read = 0; read < 2000 && ff::av_read_frame(context, packet) >= 0; ++read) {
        const bool picture = packet->stream_index == stream;
        const bool shown = !(packet->flags & AV_PKT_FLAG_DISCARD) && (packet->pts == AV_NOPTS_VALUE || packet->pts >= 0);
        const bool key = packet->flags & AV_PKT_FLAG_KEY;
        ff::av_packet_unref(packet);
        if (!picture)
            continue;
        if (!shown) {
            hidden = true;
            continue;
        }
        between = hidden && !key;
        break;
    }
    ff::av_packet_free(&packet);
    return between;
}

}  // namespace

TJoinSource ReadJoinSource(TCustomAVProbe& probe, const QString& path)
{
    TJoinSource source;
    source.name = QFileInfo(path).fileName().toStdString();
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
            source.videoBitRate = p->bit_rate;
            source.startsBetweenKeys = StartsBetweenKeys(probe.Context(), v);
        }
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            const AVMediaType kind = context->streams[i]->codecpar->codec_type;
            source.audioTracks += kind == AVMEDIA_TYPE_AUDIO;
            source.subtitleTracks += kind == AVMEDIA_TYPE_SUBTITLE;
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

QString FitCopiedStreams(TCustomAVProbe& probe, const QString& path, const QString& trackChoice, TOutputOptions& output)
{
    const AVOutputFormat* format = ff::av_guess_format(
        output.ForcedFormat.empty() ? nullptr : output.ForcedFormat.c_str(), output.FileName.c_str(), nullptr);
    QStringList leftOut;
    try {
        if (!format || !probe.OpenMedia(path.toStdString()))
            return {};
        const AVFormatContext* context = probe.Context();
        // 1 holds, 0 cannot; a container that does not say is left to the engine. Unofficial
        // mappings count, as the muxers write them (Matroska takes any codec through its VfW ids).
        auto holds = [format](const AVCodecParameters& p) {
            return ff::avformat_query_codec(format, p.codec_id, FF_COMPLIANCE_UNOFFICIAL) != 0;
        };
        auto describe = [](unsigned index, const AVCodecParameters& p) {
            return QStringLiteral("#0.%1 (%2)").arg(index).arg(QString::fromLatin1(ff::avcodec_get_name(p.codec_id)));
        };
        QSet<unsigned> chosen;
        for (const QString& number : trackChoice.split(',', Qt::SkipEmptyParts))
            chosen.insert(number.trimmed().toUInt());
        QStringList kept;  // audio and subtitle streams that go in
        bool audioLeftOut = false, audioKept = false;
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            const AVStream* stream = context->streams[i];
            const AVCodecParameters& p = *stream->codecpar;
            if (i == unsigned(probe.FirstVideoStream())) {
                if (!holds(p)) {
                    output.NoVideo = true;
                    leftOut << QStringLiteral("video ") + describe(i, p);
                }
                continue;
            }
            if (p.codec_type != AVMEDIA_TYPE_AUDIO && p.codec_type != AVMEDIA_TYPE_SUBTITLE)
                continue;
            if (!chosen.isEmpty() && !chosen.contains(i))
                continue;
            // Subtitles are converted to what the container holds, never copied.
            if (p.codec_type == AVMEDIA_TYPE_AUDIO && !holds(p)) {
                audioLeftOut = true;
                leftOut << QStringLiteral("audio ") + describe(i, p);
                continue;
            }
            audioKept = audioKept || p.codec_type == AVMEDIA_TYPE_AUDIO;
            kept << QString::number(i);
        }
        if (audioLeftOut) {
            if (!audioKept)
                output.NoAudio = true;
            else
                output.Tracks = kept.join(',').toStdString();
        }
    } catch (const std::exception&) {
        leftOut.clear();
    }
    probe.CloseMedia();
    if (leftOut.isEmpty())
        return {};
    return QStringLiteral("Copied without re-encoding; left out, as %1 cannot hold it: %2")
        .arg(QString::fromLatin1(format->name), leftOut.join(QStringLiteral(", ")));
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

std::vector<const TTree*> JobBuilder::MembersOf(const QModelIndex& groupIndex) const
{
    std::vector<const TTree*> members;
    for (int child = 0; child < model_.rowCount(groupIndex); ++child) {
        const TTree* node = model_.Record(model_.index(child, 0, groupIndex));
        if (node && node->Kind != TNodeKind::EffectMarker)
            members.push_back(node);
    }
    return members;
}

TJoinDecision JobBuilder::DecideGroupJoin(const QModelIndex& groupIndex, TTree group, const JobContext& context,
    std::vector<TJoinSource>& members)
{
    members.clear();
    for (const TTree* node : MembersOf(groupIndex)) {
        const TTree& member = *node;
        members.push_back(ReadJoinSource(probe_, member.FilePath));
        // Members clipped or cropped on their own are shaped by converting.
        if (member.ClipOn || member.CropOn)
            return {false, "Converted: a member is clipped or cropped"};
        // Burned subtitles are drawn into new pictures: copying would silently leave them out.
        if (!member.BurnSubtitle.isEmpty() || !group.BurnSubtitle.isEmpty())
            return {false, "Converted: subtitles are burned into a member's picture"};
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

TTree MatchingRecord(const TTree& group, const TTree& member, const TJoinSource& model)
{
    TTree entry = group;
    entry.SourceWidth = member.SourceWidth;
    entry.SourceHeight = member.SourceHeight;
    if (model.hasVideo) {
        entry.Width = model.width;
        entry.Height = model.height;
        if (model.frameRateNum > 0 && model.frameRateDen > 0)
            entry.Frame_Rate = double(model.frameRateNum) / model.frameRateDen;
        if (model.videoBitRate > 0)
            entry.Video_Bitrate = model.videoBitRate;
    }
    if (model.hasAudio) {
        entry.Sample_Rate = model.sampleRate;
        entry.Channels = model.channels;
    }
    return entry;
}

void JobBuilder::PlanCopyJoin(const QModelIndex& groupIndex, TTree& group, const JobContext& baseContext,
    const TJoinDecision& decision, const std::vector<TJoinSource>& sources)
{
    JobContext context = baseContext;
    context.joinPass = true;
    TTree joined = JoinRecord(group);
    joined.EntryId = group.EntryId;
    TPlanStep step;
    step.Role = TStepRole::CopyJoin;
    step.EntryId = group.EntryId;
    const std::vector<const TTree*> members = MembersOf(groupIndex);
    if (!decision.reencode.empty())
        QDir().mkpath(baseContext.mergeFolder);
    for (size_t i = 0; i < members.size(); ++i) {
        const TTree& member = *members[i];
        TTree input{};
        input.FilePath = member.FilePath;
        if (std::find(decision.reencode.begin(), decision.reencode.end(), i) != decision.reencode.end()) {
            // Converted first to the settings of the members copied as they are.
            TTree matching = MatchingRecord(group, member, sources[size_t(decision.model)]);
            TPlanStep convert;
            convert.Role = TStepRole::GroupMember;
            convert.EntryId = group.EntryId;
            convert.Inputs.push_back(BuildInputOptions(member, baseContext));
            convert.Output = BuildOutputOptions(matching, baseContext);
            if (decision.allTracks) {
                // Its tracks must line up with the copied members' in the join.
                convert.Output.Tracks = "all";
                convert.Output.NoSubtitles = false;
                convert.Output.SubtitleCodec = "copy";
            }
            convert.TemporaryFiles.push_back(convert.Output.FileName);
            convert.MediaSeconds = MediaSecondsOf(member);
            input.FilePath = QString::fromStdString(convert.Output.FileName);
            step.WaitsFor.push_back(int(Plan.Steps.size()));
            Plan.Steps.push_back(std::move(convert));
        }
        step.Inputs.push_back(BuildInputOptions(input, context));
        step.MediaSeconds += MediaSecondsOf(member);
    }
    step.Output = BuildOutputOptions(joined, context);  // copied streams: no effects
    if (decision.allTracks) {
        // Members of one layout: each sound and subtitle track joins its own, languages kept.
        step.Output.Tracks = "all";
        step.Output.NoSubtitles = false;
        step.Output.SubtitleCodec = "copy";
    }
    Plan.Steps.push_back(std::move(step));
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

QString FailureReason(const QString& failure)
{
    // The engine names the file first ("/a.mp4: no such file", "Could not open '/b.avi': ...").
    QString reason = failure.mid(failure.lastIndexOf(QStringLiteral(": ")) + 1).trimmed();
    if (reason.isEmpty())
        reason = QStringLiteral("could not be converted");
    reason[0] = reason[0].toUpper();
    return reason;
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

void JobBuilder::MarkFailed(TEntryId entryId)
{
    Failures << Failure;
    const QModelIndex entryIndex = model_.FindEntry(entryId);
    if (TTree* entry = model_.Record(entryIndex)) {
        entry->SetState(TEntryState::Failed, FailureReason(Failure));
        model_.Refresh(entryIndex);
    }
}

JobBuilder::TLoad JobBuilder::LoadStep(int stepIndex)
{
    TPlanStep& step = Plan.Steps[size_t(stepIndex)];
    int task = -1;
    for (size_t i = 0; i < step.Inputs.size(); ++i) {
        // A join leaves out what its members left out.
        if (step.Role == TStepRole::Join && Plan.Steps[size_t(step.WaitsFor[i])].Status == TStepStatus::LeftOut)
            continue;
        const TInputOptions& input = step.Inputs[i];
        const int added = task < 0 ? converter_.AddTask(input.FileName, &input)
                                   : (converter_.AddInputFile(task, input.FileName, &input) ? task : -1);
        if (added < 0) {
            NoteFailure();
            // A member of a converted group that cannot be read is left out of its join.
            if (task >= 0 && step.Role == TStepRole::Join)
                continue;
            if (task >= 0)
                converter_.RemoveTask(task);
            return TLoad::InputFailed;
        }
        task = added;
    }
    if (task < 0)
        return TLoad::InputFailed;
    if (!converter_.SetOutputFile(task, step.Output.FileName, &step.Output)) {
        NoteFailure();
        converter_.RemoveTask(task);
        return TLoad::OutputFailed;
    }
    if (TaskSteps.size() <= size_t(task)) {
        TaskSteps.resize(size_t(task) + 1, -1);
        EffectJobs.resize(size_t(task) + 1);
    }
    TaskSteps[size_t(task)] = stepIndex;
    EffectJobs[size_t(task)] = step.Effects;
    step.Status = TStepStatus::Loaded;
    return TLoad::Loaded;
}

bool JobBuilder::LoadLaterStep(int stepIndex)
{
    try {
        if (LoadStep(stepIndex) == TLoad::Loaded)
            return true;
    } catch (const std::exception& error) {
        Failure = QString::fromUtf8(error.what());
    }
    TPlanStep& step = Plan.Steps[size_t(stepIndex)];
    step.Status = TStepStatus::Failed;
    step.Failure = Failure.toStdString();
    return false;
}

int JobBuilder::TaskOfStep(int stepIndex) const
{
    for (int task = 0; task < int(TaskSteps.size()); ++task)
        if (TaskSteps[size_t(task)] == stepIndex)
            return task;
    return -1;
}

void JobBuilder::RecordEnd(const TTerminateInfo& info)
{
    TPlanStep* step = StepOfTask(info.Task);
    if (!step)
        return;
    if (info.Failed) {
        step->Status = TStepStatus::Failed;
        step->Failure = info.FailureText;
    } else if (info.Completed) {
        step->Status = TStepStatus::Done;
    } else {
        step->Status = TStepStatus::Stopped;
    }
}

TPlanStep* JobBuilder::StepOfTask(int task)
{
    if (task < 0 || size_t(task) >= TaskSteps.size() || TaskSteps[size_t(task)] < 0)
        return nullptr;
    return &Plan.Steps[size_t(TaskSteps[size_t(task)])];
}

TEntryId JobBuilder::EntryOfTask(int task) const
{
    if (task < 0 || size_t(task) >= TaskSteps.size() || TaskSteps[size_t(task)] < 0)
        return -1;
    return Plan.Steps[size_t(TaskSteps[size_t(task)])].EntryId;
}

std::vector<TEntryId> JobBuilder::TaskEntries() const
{
    std::vector<TEntryId> entries;
    for (int task = 0; task < int(TaskSteps.size()); ++task)
        entries.push_back(EntryOfTask(task));
    return entries;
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
    for (const TTree* member : MembersOf(groupIndex)) {
        if (member->SourceWidth > 0 && member->SourceHeight > 0) {
            group.Width = member->SourceWidth;
            group.Height = member->SourceHeight;
            return;
        }
    }
}

void JobBuilder::PlanGroup(const QModelIndex& entryIndex, TTree& entry, const JobContext& context)
{
    KeepSizeOfFirstMember(entryIndex, entry);
    // A size target is met member by member, each with its share: copied members could not be.
    const bool fit = entry.RateMode == TRateMode::Size && entry.Width + entry.Height != 0;
    std::vector<TJoinSource> sources;
    TJoinDecision decision;
    if (fit) {
        decision.copy = false;
        decision.reason = "Converted: each member is fitted to its share of the size";
    } else {
        decision = DecideGroupJoin(entryIndex, entry, context, sources);
    }
    double groupSeconds = 0;
    for (const TTree* member : MembersOf(entryIndex))
        groupSeconds += MediaSecondsOf(*member);
    Plan.JoinNotes.insert(entry.EntryId, QString::fromStdString(decision.reason));
    if (decision.copy) {
        PlanCopyJoin(entryIndex, entry, context, decision, sources);
        return;
    }
    // Made only now: a batch without converted groups leaves no folder behind.
    QDir().mkpath(context.mergeFolder);
    TPlanStep join;
    join.Role = TStepRole::Join;
    join.EntryId = entry.EntryId;
    for (const TTree* node : MembersOf(entryIndex)) {
        const TTree& member = *node;
        TPlanStep step;
        step.Role = TStepRole::GroupMember;
        step.EntryId = entry.EntryId;
        step.Inputs.push_back(BuildInputOptions(member, context));
        entry.SourceWidth = member.SourceWidth;
        entry.SourceHeight = member.SourceHeight;
        step.Output = BuildOutputOptions(entry, context);
        // Each member burns its own subtitle into its picture, else the group's.
        if (!member.BurnSubtitle.isEmpty())
            step.Output.BurnSubtitles = member.BurnSubtitle.toStdString();
        const QString burned =
            PrepareBurnedSubtitle(step.Output, member, context.mergeFolder + QStringLiteral("/Subtitles"), nullptr);
        if (!burned.isEmpty())
            step.TemporaryFiles.push_back(burned.toStdString());
        step.Effects = BuildEffectJob(entry);
        step.TemporaryFiles.push_back(step.Output.FileName);
        step.MediaSeconds = MediaSecondsOf(member);
        join.MediaSeconds += step.MediaSeconds;

        TTree part{};
        part.FilePath = part.NamePath = QString::fromStdString(step.Output.FileName);
        join.Inputs.push_back(BuildInputOptions(part, context));
        if (fit && groupSeconds > 0 && !step.Output.NoVideo) {
            // The group's output settings with this member's length; the join copies the parts,
            // so their sizes add up (less the headers it drops), kept a little under the target.
            TTree share = entry;
            share.Duration = member.Duration;
            share.ClipOn = member.ClipOn;
            share.ClipStart = member.ClipStart;
            share.ClipEnd = member.ClipEnd;
            share.HasAudio = member.HasAudio;
            share.TargetBytes = qint64(double(entry.TargetBytes) * (1.0 - JoinShareMargin) * step.MediaSeconds / groupSeconds);
            PlanFit(share, std::move(step));
            join.WaitsFor.push_back(int(Plan.Steps.size()) - 1);
            continue;
        }
        join.WaitsFor.push_back(int(Plan.Steps.size()));
        Plan.Steps.push_back(std::move(step));
    }
    JobContext joinContext = context;
    joinContext.joinPass = true;
    TTree joined = JoinRecord(entry);
    joined.EntryId = entry.EntryId;
    join.Output = BuildOutputOptions(joined, joinContext);
    Plan.Steps.push_back(std::move(join));
}

void JobBuilder::PlanEntry(const QModelIndex& entryIndex, TTree& entry, const JobContext& context)
{
    if (entry.MergeGroup) {
        PlanGroup(entryIndex, entry, context);
        return;
    }
    TPlanStep step;
    step.EntryId = entry.EntryId;
    step.Inputs.push_back(BuildInputOptions(entry, context));
    // Subtitle files go in as UTF-8 copies; one that cannot be read was marked in the list already.
    const QString subtitleFolder = context.mergeFolder + QStringLiteral("/Subtitles");
    for (const TInputOptions& subtitle : BuildSubtitleInputs(entry, subtitleFolder, nullptr)) {
        step.Inputs.push_back(subtitle);
        step.TemporaryFiles.push_back(subtitle.FileName);
    }
    step.Output = BuildOutputOptions(entry, context);
    if (KeepsOriginalPackets(entry, context)) {
        const QString note = FitCopiedStreams(probe_, entry.FilePath, entry.TrackChoice, step.Output);
        if (!note.isEmpty())
            Plan.JoinNotes.insert(entry.EntryId, note);
    } else if (const QString note = KeepQualityConvertedNote(entry, context); !note.isEmpty()) {
        Plan.JoinNotes.insert(entry.EntryId, note);
    }
    const QString burned = PrepareBurnedSubtitle(step.Output, entry, subtitleFolder, nullptr);
    if (!burned.isEmpty())
        step.TemporaryFiles.push_back(burned.toStdString());
    step.Effects = BuildEffectJob(entry);
    step.MediaSeconds = MediaSecondsOf(entry);
    if (entry.RateMode == TRateMode::Size && !step.Output.NoVideo) {
        PlanFit(entry, std::move(step));
        return;
    }
    Plan.Steps.push_back(std::move(step));
}

void JobBuilder::SetPass(TPlanStep& step, const TFitPass& pass, const std::string& output)
{
    step.Output = pass.output;
    step.Output.FileName = pass.outputFile;
    step.ShownName = output + (pass.measuring ? " (analysis)" : " (pass " + std::to_string(pass.number) + ")");
}

void JobBuilder::PlanFit(TTree& entry, TPlanStep step)
{
    const AVOutputFormat* format = ff::av_guess_format(
        step.Output.ForcedFormat.empty() ? nullptr : step.Output.ForcedFormat.c_str(), step.Output.FileName.c_str(),
        nullptr);
    const TFitJob job = BuildFitJob(entry, step.Output, format ? format->name : "",
        KeepBelowFloor.contains(entry.EntryId));
    auto fit = std::make_unique<TFitSession>(job);
    const std::optional<TFitPass> first = fit->Start();
    if (!first) {
        // Nothing ran: the entry is left out with the reason, as an output that cannot be set is.
        step.Status = TStepStatus::Failed;
        step.Failure = step.Output.FileName + ": " + fit->Result().failure;
        Failure = QString::fromStdString(step.Failure);
        Plan.Steps.push_back(std::move(step));
        MarkFailed(entry.EntryId);
        return;
    }
    step.Fit = int(Fits.size());
    Fits.push_back(std::move(fit));
    const bool analysis = first->measuring;
    TPlanStep pass = step;
    SetPass(pass, *first, job.outputFile);
    pass.Role = analysis ? TStepRole::Pass1 : TStepRole::Pass2;
    // The sound is left out of the analysis: the subtitle files too.
    if (analysis)
        pass.Inputs.resize(1);
    Plan.Steps.push_back(pass);
    if (!analysis)
        return;
    // The encode: its rate and file come from the fit once the analysis has ended.
    TPlanStep encode = std::move(step);
    encode.Role = TStepRole::Pass2;
    encode.WaitsFor = {int(Plan.Steps.size()) - 1};
    encode.ShownName = job.outputFile + " (pass 2)";
    Plan.Steps.push_back(std::move(encode));
}

JobBuilder::TFitNext JobBuilder::AdvanceFit(int stepIndex, bool completed, const std::string& failure, int64_t outputUs)
{
    TFitNext next;
    if (stepIndex < 0 || size_t(stepIndex) >= Plan.Steps.size())
        return next;
    const int fitIndex = Plan.Steps[size_t(stepIndex)].Fit;
    if (fitIndex < 0 || size_t(fitIndex) >= Fits.size())
        return next;
    TFitSession& fit = *Fits[size_t(fitIndex)];
    TFitPassResult ended;
    ended.completed = completed;
    ended.failure = failure;
    ended.outputUs = outputUs;
    const std::optional<TFitPass> pass = fit.PassEnded(ended);
    if (!pass) {
        const TFitResult& result = fit.Result();
        next.finished = true;
        next.ok = result.ok;
        next.stopped = result.stopped;
        TPlanStep& step = Plan.Steps[size_t(stepIndex)];
        if (!result.ok && !result.stopped) {
            // The engine's part may have gone well; the fit did not: the entry fails with why.
            step.Status = TStepStatus::Failed;
            step.Failure = fit.Job().outputFile + ": " + result.failure;
            next.failure = QString::fromStdString(step.Failure);
        }
        return next;
    }
    // The encode planned after the analysis takes this pass; a later pass is a step of its own.
    for (size_t i = 0; i < Plan.Steps.size(); ++i) {
        TPlanStep& waiting = Plan.Steps[i];
        if (waiting.Fit == fitIndex && waiting.Status == TStepStatus::Pending && waiting.WaitsFor.size() == 1 &&
            waiting.WaitsFor[0] == stepIndex) {
            SetPass(waiting, *pass, fit.Job().outputFile);
            return next;
        }
    }
    TPlanStep again = Plan.Steps[size_t(stepIndex)];
    again.Role = TStepRole::Pass2;
    again.Status = TStepStatus::Pending;
    again.Failure.clear();
    again.WaitsFor = {stepIndex};
    SetPass(again, *pass, fit.Job().outputFile);
    next.newStep = int(Plan.Steps.size());
    // Whatever waited for this step's file waits for the pass that now writes it.
    for (TPlanStep& waiting : Plan.Steps)
        for (int& needed : waiting.WaitsFor)
            if (needed == stepIndex)
                needed = next.newStep;
    Plan.Steps.push_back(std::move(again));
    return next;
}

JobBuilder::Result JobBuilder::BuildJobs(const JobContext& baseContext)
{
    // One reservation for the whole plan: no two steps write the same file.
    JobContext context = ReservingNames(baseContext, std::make_shared<QSet<QString>>());
    // Whether a clip that keeps the packets may re-encode up to the next keyframe.
    if (!context.videoCodecOf)
        context.videoCodecOf = [this](const QString& path) { return ReadJoinSource(probe_, path).videoCodec; };
    if (!context.cutKeepsPackets)
        context.cutKeepsPackets = [this](const QString& path) {
            const TJoinSource source = ReadJoinSource(probe_, path);
            return source.audioTracks <= 1 && source.subtitleTracks == 0;
        };
    try {
        converter_.ClearTasks();
    } catch (const std::exception&) {
        return Result::EngineBusy;
    }
    if (converter_.NumberOfTasks() > 0)
        return Result::EngineBusy;
    Plan = TBatchPlan{};
    Fits.clear();
    TaskSteps.clear();
    EffectJobs.clear();
    Failure.clear();
    Failures.clear();
    Pass = TBatchPass::First;

    for (int row = 0; row < model_.EntryCount(); ++row) {
        const QModelIndex entryIndex = model_.index(row, 0);
        TTree& entry = *model_.Record(entryIndex);
        if (model_.IsChecked(entryIndex) && entry.HasProfile() && entry.State != TEntryState::Done)
            PlanEntry(entryIndex, entry, context);
    }

    for (const int stepIndex : Plan.StepsOfRound(TBatchRound::First)) {
        TPlanStep& step = Plan.Steps[size_t(stepIndex)];
        // Set up already as failed (a fit that cannot start), or a pass that waits for another's
        // measurement: given to the engine when it can start.
        if (step.Status == TStepStatus::Failed || !step.WaitsFor.empty())
            continue;
        const TLoad load = LoadStep(stepIndex);
        if (load == TLoad::Loaded)
            continue;
        if (step.Role != TStepRole::GroupMember) {
            // An entry whose file or output cannot be opened is left out; the others still run.
            step.Status = TStepStatus::Failed;
            step.Failure = Failure.toStdString();
            MarkFailed(step.EntryId);
            continue;
        }
        // A member that cannot be opened is left out of its group; one whose output cannot be
        // set stops the batch before it starts.
        if (load == TLoad::InputFailed) {
            step.Status = TStepStatus::LeftOut;
            continue;
        }
        return Result::JobFailed;
    }
    return Result::Built;
}

bool JobBuilder::BuildJoinJobs()
{
    TaskSteps.clear();
    EffectJobs.clear();
    Pass = TBatchPass::Join;
    for (const int stepIndex : Plan.StepsOfRound(TBatchRound::Join)) {
        TPlanStep& step = Plan.Steps[size_t(stepIndex)];
        // A group whose member failed or was stopped is not joined: it keeps the member's state.
        if (!Plan.CanRun(stepIndex)) {
            step.Status = TStepStatus::Skipped;
            continue;
        }
        if (LoadStep(stepIndex) != TLoad::Loaded) {
            step.Status = TStepStatus::Failed;
            step.Failure = Failure.toStdString();
            return false;
        }
    }
    return true;
}
