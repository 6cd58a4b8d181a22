// The task's side of a copied cut: which runs take the cut path, and writing what it yields
// through the output streams the task set up.
#include <limits>

#include "CustomTask.h"
#include "EngineException.h"
#include "SmartCut.h"

// Picks the runs that are cut by copying, turns the task's options into a cut request and sends
// the packets the cut yields to the output streams. PrepareCut asks CutRouted and leaves cut_
// empty when the answer is no; RunCut needs the cut_ it made. PrepareCut has to come before the
// output header is written, as it fills in the video stream's codec parameters. RunCut then passes
// each packet through one writer, which also keeps the sizes, end times and progress up to date.
bool TCustomTask::CutRouted()
{
    const bool limited = opt_.startTime != 0 || opt_.recordingTime != std::numeric_limits<int64_t>::max() ||
        (inputs_.size() == 1 && inputs_[0].seeked);
    if (!limited && !opt_.smartCut)
        return false;
    // One input, one output, every stream copied: one video stream and at most one sound stream.
    std::string refusal;
    int video = 0, audio = 0;
    for (const auto& ost : ost_) {
        if (!ost->copy)
            refusal = "every stream copied (-vcodec copy -acodec copy)";
        else if (ost->type == AVMEDIA_TYPE_VIDEO)
            ++video;
        else if (ost->type == AVMEDIA_TYPE_AUDIO)
            ++audio;
        else
            refusal = "only one video and one sound stream";
    }
    // The empty branch keeps a refusal found in the loop from being replaced by a later, more
    // general one.
    if (!refusal.empty())
        ;
    else if (inputs_.size() != 1 || outputFiles_.size() != 1 || joinMode_)
        refusal = "one input and one output";
    else if (video != 1 || audio > 1)
        refusal = "one video stream and at most one sound stream";
    if (!refusal.empty()) {
        // A plain limited copy that does not fit just returns false; with smartCut set, the same
        // refusal is an error.
        if (opt_.smartCut)
            Fail("-smartcut takes " + refusal);
        return false;
    }
    if (opt_.smartCut && !limited)
        Fail("-smartcut takes -ss or -t");
    return true;
}

void TCustomTask::PrepareCut()
{
    cut_.reset();
    if (!CutRouted())
        return;
    TCutRequest request;
    const InputFile& in = inputs_[0];
    request.input = in.ctx;
    // With a file start of 1400000 and a startTime of 10000000 the cut starts at 11400000. After a
    // seek, seekTime stands in for the file's start.
    const int64_t fileStart = in.ctx->start_time == AV_NOPTS_VALUE ? 0 : in.ctx->start_time;
    request.start = (in.seeked ? in.seekTime : fileStart) + opt_.startTime;
    request.length = opt_.recordingTime;
    request.smart = opt_.smartCut;
    OutputStream* video = nullptr;
    for (auto& ost : ost_) {
        const InputStream& ist = ist_[ost->sources[0]];
        if (ost->type == AVMEDIA_TYPE_VIDEO) {
            request.video = ist.index;
            video = ost.get();
        } else {
            request.audio = ist.index;
        }
    }
    // The reason a smart cut fell back is for the user (the program shows it beside the entry).
    cut_ = std::make_unique<TSmartCut>(request, [this](const std::string& line) {
        Log(line.rfind("Smart cut not possible: ", 0) == 0 ? llWarning : llInfo, line);
    });
    // CutRouted has counted exactly one video stream, so video is set here.
    cut_->Prepare(video->st->codecpar, outputFiles_[0].ctx->oformat);
}

void TCustomTask::RunCut()
{
    OutputStream* streams[2] = {};
    for (auto& ost : ost_)
        streams[ost->type == AVMEDIA_TYPE_VIDEO ? 0 : 1] = ost.get();
    const TSmartCut::Writer write = [this, &streams](AVPacket* pkt, bool video) {
        OutputStream& ost = *streams[video ? 0 : 1];
        const AVStream* from = inputs_[0].ctx->streams[ist_[ost.sources[0]].index];
        ff::av_packet_rescale_ts(pkt, from->time_base, ost.st->time_base);
        pkt->stream_index = ost.index;
        (video ? videoSize_ : audioSize_) += pkt->size;
        ++ost.frameNumber;
        // Packets come in decode order, so the end can step back between them and copyEnd keeps
        // the largest. At a time base of 1/1000, pts 2000 with duration 40 gives 2.04 seconds.
        const int64_t end = (pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts) + std::max<int64_t>(pkt->duration, 0);
        ost.copyEnd = std::max(ost.copyEnd, double(end) * av_q2d(ost.st->time_base));
        WritePacket(ost, pkt);
        PublishTime(ost);
        if (ff::av_gettime_relative() - lastReport_ >= ProgressInterval)
            ReportProgress(false, 0);
    };
    cut_->Run(write, [this] { return bool(stopRequested_); });
    WriteTrailers();
    ReportProgress(true, -1);
}
