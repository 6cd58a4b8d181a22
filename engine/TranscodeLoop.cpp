// The transcode loop: input choice, reading, time-stamp offsets and discontinuities, recording
// limits, decoding, copying, joining of inputs, and the flush at the end.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "CustomTask.h"
#include "EngineException.h"
#include "ErrorTexts.h"
#include "FileNames.h"
#include "Pipeline.h"

namespace {

constexpr AVRational kMicro{1, 1000000};

struct PacketGuard {
    AVPacket* pkt;
    ~PacketGuard() { ff::av_packet_free(&pkt); }
};

}  // namespace

bool TCustomTask::FeedsOutput(const OutputStream& ost, int istIndex) const
{
    const int group = GroupOf(istIndex);
    return group < int(ost.sources.size()) && ost.sources[group] == istIndex;
}

static double OutputTime(const OutputStream& ost)
{
    if (ost.copy || !ost.enc)
        return ost.copyEnd;
    return double(ost.syncOpts) * av_q2d(ost.enc->time_base);
}

void TCustomTask::PublishTime(const OutputStream& ost)
{
    std::lock_guard lock(figuresMutex_);
    TStreamFigures& f = figures_[size_t(ost.number)];
    f.time = OutputTime(ost);
    f.frames = ost.frameNumber;
}

void TCustomTask::PublishQuality(const OutputStream& ost)
{
    std::lock_guard lock(figuresMutex_);
    TStreamFigures& f = figures_[size_t(ost.number)];
    f.lastQuality = ost.lastQuality;
    std::copy(std::begin(ost.qpHistogram), std::end(ost.qpHistogram), std::begin(f.qpHistogram));
    std::copy(std::begin(ost.psnrError), std::end(ost.psnrError), std::begin(f.psnrError));
}

int64_t TCustomTask::StreamFrames(const OutputStream& ost) const
{
    if (!pipeline_)
        return ost.frameNumber;
    std::lock_guard lock(figuresMutex_);
    return figures_[size_t(ost.number)].frames;
}

int TCustomTask::ChooseInput()
{
    if (joinMode_)
        return currentInput_ < int(inputs_.size()) && !inputs_[currentInput_].eof ? currentInput_ : -1;
    int chosen = -1;
    double best = 1e300;
    for (const auto& ost : ost_) {
        const InputStream& ist = ist_[ost->sources[0]];
        const InputFile& in = inputs_[ist.file];
        if (ist.pastRecording || in.eof || in.tryAgain)
            continue;
        // A pipelined run goes by the time of the packets read: the outputs' clocks lag behind
        // by what is still in the stages, and reading by them would run ahead by as much.
        const double t = pipeline_     ? double(ist.lastDts == NoTimeValue ? 0 : ist.lastDts) / 1e6
            : opt_.inputSync ? double(ist.pts) / 1e6
                             : OutputTime(*ost);
        if (t < best) {
            best = t;
            chosen = ist.file;
        }
    }
    return chosen;
}

void TCustomTask::TranscodeLoop()
{
    if (cut_)
        RunCut();
    else if (pipelined_)
        PipelinedLoop();
    else
        SequentialLoop();
}

void TCustomTask::SequentialLoop()
{
    PacketGuard guard{ff::av_packet_alloc()};
    if (!guard.pkt)
        Fail("av_mallocz fail");
    ReadPackets(guard.pkt);
    for (InputStream& ist : ist_)
        if (ist.decodingNeeded && !ist.ended && !ist.discard) {
            ProcessPacket(ist, nullptr);
            ist.ended = true;
        }
    for (auto& ost : ost_)
        if (ost->encodingNeeded && ost->enc) {
            FlushPictures(*ost, ist_[ost->sources.back()].quality, frameCounter_);
            FlushEncoder(*ost);
        }
    WriteTrailers();
    ReportProgress(true, -1);
}

void TCustomTask::WriteTrailers()
{
    for (size_t f = 0; f < outputFiles_.size(); ++f) {
        const int err = ff::av_write_trailer(outputFiles_[f].ctx);
        if (err < 0)
            Fail("Error writing trailer of output file #" + std::to_string(f) + ": " + LibraryErrorText(err));
        if (outputFiles_[f].ctx->pb && outputFiles_[f].ctx->pb->error < 0)
            Fail("av_interleaved_write_frame(): " + LibraryErrorText(outputFiles_[f].ctx->pb->error));
    }
}

void TCustomTask::ReadPackets(AVPacket* pkt)
{
    currentInput_ = 0;
    while (!stopRequested_ && !Aborting()) {
        WaitWhilePaused();
        if (stopRequested_ || Aborting())
            break;
        bool limitReached = pipeline_ && pipeline_->cut;
        for (const auto& ost : ost_) {
            const int kind = ost->type == AVMEDIA_TYPE_VIDEO ? 0 : ost->type == AVMEDIA_TYPE_AUDIO ? 1 : 2;
            if (StreamFrames(*ost) >= opt_.maxFrames[kind])
                limitReached = true;
        }
        if (limitReached)
            break;
        const int file = ChooseInput();
        if (file < 0) {
            bool anyTryAgain = false;
            for (InputFile& in : inputs_) {
                anyTryAgain |= in.tryAgain;
                in.tryAgain = false;
            }
            if (anyTryAgain && !joinMode_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            break;
        }
        if (opt_.fileSizeLimit && outputFiles_[0].ctx->pb && OutputBytes() >= opt_.fileSizeLimit)
            break;

        InputFile& in = inputs_[file];
        const int err = ff::av_read_frame(in.ctx, pkt);
        if (err == AVERROR(EAGAIN)) {
            in.tryAgain = true;
            continue;
        }
        if (err < 0) {
            in.eof = true;
            if (joinMode_) {
                if (pipeline_)
                    SwitchJoinInputPipelined(file);
                else
                    SwitchJoinInput(file);
                if (currentInput_ >= int(inputs_.size()))
                    break;
                continue;
            }
            if (opt_.shortest)
                break;
            continue;
        }
        for (InputFile& other : inputs_)
            other.tryAgain = false;
        if (opt_.doPacketDump || opt_.doHexDump)
            ff::av_pkt_dump_log2(nullptr, AV_LOG_INFO, pkt, opt_.doHexDump, in.ctx->streams[pkt->stream_index]);
        if (pkt->stream_index >= in.nbStreams || ist_[in.istIndex + pkt->stream_index].discard) {
            ff::av_packet_unref(pkt);
            continue;
        }
        InputStream& ist = ist_[in.istIndex + pkt->stream_index];
        if (joinMode_ && DropsPreroll(ist, pkt)) {
            ff::av_packet_unref(pkt);
            continue;
        }
        const AVRational tb = ist.st->time_base;
        const int64_t offset = ff::av_rescale_q(in.tsOffset, kMicro, tb);
        if (pkt->dts != AV_NOPTS_VALUE)
            pkt->dts += offset;
        if (pkt->pts != AV_NOPTS_VALUE)
            pkt->pts += offset;
        if (const double scale = pkt->stream_index < MaxStreams ? in.tsScale[pkt->stream_index] : 0.0) {
            if (pkt->dts != AV_NOPTS_VALUE)
                pkt->dts = int64_t(pkt->dts * scale);
            if (pkt->pts != AV_NOPTS_VALUE)
                pkt->pts = int64_t(pkt->pts * scale);
        }
        // Time stamps that jump (a cut stream, a wrapped clock) move the input's offset once, so the
        // output goes on instead of waiting for the clock to come back.
        if (pkt->dts != AV_NOPTS_VALUE && ist.nextDts != NoTimeValue && !opt_.copyTs) {
            const int64_t pktDts = ff::av_rescale_q(pkt->dts, tb, kMicro);
            const int64_t delta = pktDts - ist.nextDts;
            const bool discont = in.ctx->iformat->flags & AVFMT_TS_DISCONT;
            if ((discont && std::llabs(delta) > int64_t(opt_.dtsDeltaThreshold * 1000000)) ||
                pktDts + 1 < ist.lastDts) {
                in.tsOffset -= delta;
                const int64_t shift = ff::av_rescale_q(delta, kMicro, tb);
                pkt->dts -= shift;
                if (pkt->pts != AV_NOPTS_VALUE)
                    pkt->pts -= shift;
                if (opt_.verbose >= 3)
                    LogF(llVerbose, "timestamp discontinuity %" PRId64 ", new offset= %" PRId64, delta, in.tsOffset);
            }
        }
        if (opt_.recordingTime != std::numeric_limits<int64_t>::max() && pkt->dts != AV_NOPTS_VALUE &&
            ff::av_rescale_q(pkt->dts, tb, kMicro) >= opt_.startTime + opt_.recordingTime) {
            ist.pastRecording = true;
            ff::av_packet_unref(pkt);
            continue;
        }
        lastInput_ = file;
        if (pipeline_) {
            PassPacket(ist, pkt);
            ff::av_packet_unref(pkt);
            continue;
        }
        ProcessPacket(ist, pkt);
        ff::av_packet_unref(pkt);
        const int64_t now = ff::av_gettime_relative();
        if (now - lastReport_ >= ProgressInterval) {
            lastReport_ = now;
            ReportProgress(false, file);
        }
    }
}

void TCustomTask::SwitchJoinInput(int n)
{
    const InputFile& in = inputs_[n];
    for (int s = 0; s < in.nbStreams; ++s) {
        InputStream& ist = ist_[in.istIndex + s];
        if (ist.decodingNeeded && !ist.ended)
            ProcessPacket(ist, nullptr);
        ist.ended = true;
    }
    JoinSeam(n);
}

void TCustomTask::JoinSeam(int n)
{
    // The encoders stay open across the seam: closing them would drop the frames they still
    // buffer, and reopening would make headers the written file header does not describe.
    if (n + 1 >= int(inputs_.size())) {
        currentInput_ = int(inputs_.size());
        return;
    }
    // The seam is where the pictures end; sound that ran on (a codec's last padded frame) is cut
    // from the start of the next input's sound, sound that stopped short is padded with silence,
    // so that the offset does not grow from seam to seam. Copied packets cannot be cut: with
    // them the seam is after the longest stream.
    double end = 0.0, videoEnd = -1.0;
    bool copied = false;
    for (const auto& ost : ost_) {
        end = std::max(end, OutputTime(*ost));
        copied |= ost->copy;
        if (ost->type == AVMEDIA_TYPE_VIDEO && ost->encodingNeeded)
            videoEnd = std::max(videoEnd, OutputTime(*ost));
    }
    const double seam = videoEnd >= 0 && !copied ? videoEnd : end;
    for (auto& ost : ost_) {
        if (ost->type != AVMEDIA_TYPE_AUDIO || !ost->encodingNeeded || !ost->fifo || copied)
            continue;
        const int rate = ost->enc->sample_rate;
        const int64_t written = ost->syncOpts + ff::av_audio_fifo_size(ost->fifo) +
            (ost->swr ? ff::swr_get_delay(ost->swr, rate) : 0);
        const int64_t ahead = written - std::llround(seam * rate);
        if (ahead > 0)
            ost->seamSkip = ahead;
        else if (ahead < 0)
            WriteSilence(*ost, -ahead);
    }
    // Input times include the record start, which the output's own times do not. A seeked
    // input is cut at its first picture from the seek point on, sound and picture alike, and
    // that picture starts the seam: cut at the seek point itself, the pictures would sit up to
    // half a slot off the sound.
    InputFile& next = inputs_[size_t(n + 1)];
    const int64_t shift = std::llround(seam * 1000000) + opt_.startTime;
    const int64_t gap = next.seeked ? FirstPictureGap(n + 1) : 0;
    next.tsOffset += shift - gap;
    // A tenth of a millisecond of slack for picture times that were rounded to their time base.
    next.seekPoint += shift - std::min<int64_t>(gap, 100);
    currentInput_ = n + 1;
}

bool TCustomTask::DropsPreroll(InputStream& ist, const AVPacket* pkt)
{
    // A member joined by copying keeps its shown packets only: what its source marks as not shown
    // (an edit list's pre-roll) or what ends before its start would play at the seam, on top of
    // the previous member's end. Decoded streams need the pre-roll and drop it when decoding.
    if (ist.decodingNeeded)
        return false;
    const AVMediaType type = ist.st->codecpar->codec_type;
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
        return false;
    InputFile& in = inputs_[size_t(ist.file)];
    const AVRational tb = ist.st->time_base;
    const int64_t start = ist.st->start_time == AV_NOPTS_VALUE || ist.st->start_time > 0 ? 0 : ist.st->start_time;
    const int64_t end = pkt->pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE
        : type == AVMEDIA_TYPE_VIDEO              ? pkt->pts
                                                  : pkt->pts + std::max<int64_t>(pkt->duration, 0);
    const bool preroll = (pkt->flags & AV_PKT_FLAG_DISCARD) ||
        (end != AV_NOPTS_VALUE && (type == AVMEDIA_TYPE_VIDEO ? end < start : end <= start));
    if (preroll) {
        ist.headDropped |= type == AVMEDIA_TYPE_VIDEO && !ist.keptPacket;
        return true;
    }
    if (type == AVMEDIA_TYPE_AUDIO)
        return in.leavingHead || (in.headEnd > 0 && end != AV_NOPTS_VALUE && ff::av_rescale_q(end, tb, kMicro) <= in.headEnd);
    // Pictures shown after a dropped head may need it: without it they cannot be decoded, so
    // the member's copy starts at its next key frame, sound and picture alike.
    if (ist.headDropped && !ist.keptPacket && !(pkt->flags & AV_PKT_FLAG_KEY)) {
        ++ist.headLeftOut;
        in.leavingHead = true;
        return true;
    }
    if (ist.headLeftOut > 0 && !ist.keptPacket) {
        LogF(llWarning, "%s starts between key frames: its first %" PRId64
            " pictures cannot be copied without the pictures before its start and are left out",
            DisplayName(in.name).c_str(), ist.headLeftOut);
        in.leavingHead = false;
        in.headEnd = pkt->pts == AV_NOPTS_VALUE ? 0 : ff::av_rescale_q(pkt->pts, tb, kMicro);
        in.tsOffset -= in.headEnd;
    }
    ist.keptPacket = true;
    return false;
}

int64_t TCustomTask::FirstPictureGap(int file) const
{
    // From the seek point to the first picture at or after it, for a picture stream with a
    // steady rate; 0 when the rate is not known.
    const InputFile& in = inputs_[size_t(file)];
    for (int s = 0; s < in.nbStreams; ++s) {
        const InputStream& ist = ist_[size_t(in.istIndex + s)];
        if (ist.discard || !ist.decodingNeeded || ist.st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        const AVRational rate = ff::av_guess_frame_rate(in.ctx, ist.st, nullptr);
        if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) > 240)
            return 0;
        const int64_t start = ist.st->start_time == AV_NOPTS_VALUE
            ? 0
            : ff::av_rescale_q(ist.st->start_time, ist.st->time_base, kMicro);
        const int64_t seek = in.seekTime - start;
        if (seek <= 0)
            return 0;
        // Pictures at start + k / rate; a microsecond of slack for rounded time stamps.
        const int64_t k = ff::av_rescale_rnd(seek - 1, rate.num, int64_t(rate.den) * 1000000, AV_ROUND_UP);
        const int64_t gap = ff::av_rescale_rnd(k, int64_t(rate.den) * 1000000, rate.num, AV_ROUND_NEAR_INF) - seek;
        return gap > 0 && gap < ff::av_rescale_rnd(1000000, rate.den, rate.num, AV_ROUND_UP) ? gap : 0;
    }
    return 0;
}
