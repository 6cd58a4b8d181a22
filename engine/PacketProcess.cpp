// Processing of one input packet: decoding into frames for the encoded outputs, or copying the
// packet to the copied outputs. A null packet drains the decoder.
#include <chrono>
#include <thread>

#include "CustomTask.h"
#include "EngineException.h"
#include "ErrorTexts.h"
#include "VideoHook.h"
#include "VideoPicture.h"

namespace {

// Turns the packets of an input stream into work for the outputs. ProcessPacket first settles the
// packet's time, then ProcessTrackedPacket either runs the decoder and gives each frame to
// HandleDecodedFrame, or passes the packet to CopyPacket or CopySubtitlePacket. HandleDecodedFrame
// dates the frame, applies volume or picture hooks, decides whether it lies in the wanted range,
// and sends it to the pipeline's queues or straight to the outputs. The input stream's lastDts,
// nextDts, pts and nextPts carry time in µs from call to call, so packets must arrive in stream
// order.
constexpr AVRational kMicro{1, 1000000};

// Length of one packet or frame of a stream in µs when the packet does not say.
int64_t FrameDuration(const InputStream& ist, const AVPacket* pkt)
{
    if (pkt && pkt->duration > 0)
        return ff::av_rescale_q(pkt->duration, ist.st->time_base, kMicro);
    const AVCodecParameters* par = ist.st->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->frame_size > 0 && par->sample_rate > 0)
        return int64_t(par->frame_size) * 1000000 / par->sample_rate;
    const AVRational rate = ist.st->avg_frame_rate.num ? ist.st->avg_frame_rate : ist.st->r_frame_rate;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && rate.num > 0)
        return int64_t(1000000) * rate.den / rate.num;
    return 0;
}

}  // namespace

// With exitOnError this leaves through Fail. Otherwise it returns, so callers must be able to go
// on after it.
void TCustomTask::DecodeError(const InputStream& ist)
{
    const std::string text = Printf("Error while decoding stream #%d.%d (%s)", ist.file, ist.index,
        KindName(ist.st->codecpar->codec_type));
    if (opt_.exitOnError)
        Fail(text);
    if (opt_.verbose >= 0)
        Log(llError, text);
}

// Without a dts the packet takes the time predicted from the one before. At time base 1/90000, dts
// 3600 with duration 3600 sets lastDts to 40000 and nextDts to 80000; a following packet of the
// same duration without dts gets 80000 and predicts 120000. Until a first dts is seen, both fields
// stay as they are.
void TCustomTask::TrackPacketTimes(InputStream& ist, const AVPacket* pkt)
{
    if (!pkt)
        return;
    if (pkt->dts != AV_NOPTS_VALUE) {
        ist.lastDts = ff::av_rescale_q(pkt->dts, ist.st->time_base, kMicro);
        ist.nextDts = ist.lastDts + FrameDuration(ist, pkt);
    } else if (ist.nextDts != NoTimeValue) {
        ist.lastDts = ist.nextDts;
        ist.nextDts += FrameDuration(ist, pkt);
    }
}

// The two steps are separate because PassPacket does the first on the reading thread and may leave
// the second to a decoder thread.
void TCustomTask::ProcessPacket(InputStream& ist, const AVPacket* pkt)
{
    TrackPacketTimes(ist, pkt);
    ProcessTrackedPacket(ist, pkt);
}

void TCustomTask::ProcessTrackedPacket(InputStream& ist, const AVPacket* pkt)
{
    // The index comes from the address, so ist must be the element of ist_ itself and not a copy.
    const int istIndex = int(&ist - ist_.data());
    if (ist.decodingNeeded && ist.dec) {
        if (ist.st->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            if (!pkt)
                return;
            AVSubtitle sub{};
            int got = 0;
            if (ff::avcodec_decode_subtitle2(ist.dec, &sub, &got, const_cast<AVPacket*>(pkt)) < 0) {
                DecodeError(ist);
                return;
            }
            if (got) {
                // The cue is dated by its packet; without any tracked time the stream's former pts
                // stays.
                ist.pts = ist.lastDts == NoTimeValue ? ist.pts : ist.lastDts;
                for (auto& ost : ost_)
                    if (ost->encodingNeeded && FeedsOutput(*ost, istIndex))
                        DoSubtitleOut(*ost, ist, &sub);
                // The decoded rectangles are allocated for this call and shared by the outputs
                // above, so they are released only after the last one.
                ff::avsubtitle_free(&sub);
            }
            return;
        }
        int err = ff::avcodec_send_packet(ist.dec, pkt);
        // A failed send does not end the call: frames the decoder already holds are still fetched
        // below. EOF means it was drained before, EAGAIN that its frames must be read first.
        if (err < 0 && err != AVERROR_EOF && err != AVERROR(EAGAIN))
            DecodeError(ist);
        // One packet may yield no frame or several. EAGAIN ends the loop when the decoder wants
        // more input, EOF when a drain is complete.
        while (true) {
            err = ff::avcodec_receive_frame(ist.dec, ist.frame);
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
                break;
            if (err < 0) {
                DecodeError(ist);
                break;
            }
            // Decoders conceal damage and go on; a concealed picture counts as a decode error.
            if (ist.frame->decode_error_flags || (ist.frame->flags & AV_FRAME_FLAG_CORRUPT))
                DecodeError(ist);
            HandleDecodedFrame(ist, ist.frame);
            ff::av_frame_unref(ist.frame);
            // Checked after each frame, since a drain can deliver many in one call.
            if (stopRequested_ || Aborting())
                break;
        }
        return;
    }

    if (!pkt)
        return;
    // The copy path has no decoder to date the data, so the tracked dts stands in for pts, and 0
    // if there is none.
    ist.pts = ist.lastDts == NoTimeValue ? 0 : ist.lastDts;
    if (opt_.rateEmulation) {
        // How far the stream is ahead of the wall clock: at pts 2000000 with 1950000 µs gone since
        // startWall, the thread sleeps 50 ms. A lead of 1 ms or less is not waited for.
        const int64_t ahead = ist.pts - (ff::av_gettime_relative() - ist.startWall);
        if (ahead > 1000)
            std::this_thread::sleep_for(std::chrono::microseconds(ahead));
    }
    // Subtitles leave before the range checks below, which look only at where a packet begins.
    // CopySubtitlePacket also weighs how long the cue shows.
    if (ist.st->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) {
        for (auto& ost : ost_)
            if (ost->copy && FeedsOutput(*ost, istIndex))
                CopySubtitlePacket(*ost, ist, pkt);
        return;
    }
    if (opt_.startTime && ist.pts < opt_.startTime)
        return;
    // The largest int64_t means no limit and is tested first, because adding startTime to it would
    // overflow.
    if (opt_.recordingTime != std::numeric_limits<int64_t>::max() && pkt->pts != AV_NOPTS_VALUE &&
        ff::av_rescale_q(pkt->pts, ist.st->time_base, kMicro) >= opt_.startTime + opt_.recordingTime)
        return;
    for (auto& ost : ost_)
        if (ost->copy && FeedsOutput(*ost, istIndex))
            CopyPacket(*ost, ist, pkt);
}

// Dating comes first, since hooks, pacing and the range checks all use ist.pts. In a pipelined run
// this is the decoder thread's work.
void TCustomTask::HandleDecodedFrame(InputStream& ist, AVFrame* frame)
{
    const int istIndex = int(&ist - ist_.data());
    const AVMediaType type = ist.st->codecpar->codec_type;
    const int64_t ts = frame->best_effort_timestamp;
    // A frame without a time stamp takes the end of the one before; if that is unknown too,
    // ist.pts keeps its value.
    if (ts != AV_NOPTS_VALUE)
        ist.pts = ff::av_rescale_q(ts, ist.st->time_base, kMicro);
    else if (ist.nextPts != NoTimeValue)
        ist.pts = ist.nextPts;
    int64_t frameNo = 0;
    bool hookLater = false;  // a picture stage runs the hook, after this thread has let the frame go
    if (type == AVMEDIA_TYPE_AUDIO) {
        if (frame->sample_rate > 0)
            ist.nextPts = ist.pts + int64_t(frame->nb_samples) * 1000000 / frame->sample_rate;
        if (opt_.volume != 256)
            ApplyVolume(frame);
    } else if (type == AVMEDIA_TYPE_VIDEO) {
        const int64_t duration = frame->pkt_duration > 0 ? ff::av_rescale_q(frame->pkt_duration, ist.st->time_base, kMicro)
                                                     : FrameDuration(ist, nullptr);
        ist.nextPts = ist.pts + duration;
        ist.quality = frame->quality;
        // Counted before the range checks, so the number also covers pictures that are dropped
        // later.
        frameNo = ++frameCounter_;
        hookLater = pipeline_ && HookStageOf(istIndex) >= 0;
        if (!hookLater)
            PreprocessVideo(istIndex, frame, frameNo, ist.pts);
    }
    if (opt_.rateEmulation) {
        const int64_t ahead = ist.pts - (ff::av_gettime_relative() - ist.startWall);
        if (ahead > 1000)
            std::this_thread::sleep_for(std::chrono::microseconds(ahead));
    }
    // Frames before the record start are decoded and dropped; so are frames past the recording
    // length that reordering decoders still deliver. Sound that reaches past the start keeps
    // its samples from the start on (the audio path cuts the rest).
    const int64_t audioEnd = type == AVMEDIA_TYPE_AUDIO && frame->sample_rate > 0
        ? ist.pts + int64_t(frame->nb_samples) * 1000000 / frame->sample_rate
        : ist.pts;
    bool deliver = true;
    // With the start at 1000000, sound at 990000 lasting 21333 µs ends at 1011333 and is kept,
    // while a picture at 990000 falls to the next test.
    if (opt_.startTime && ist.pts < opt_.startTime && audioEnd <= opt_.startTime)
        deliver = false;
    if (opt_.startTime && ist.pts < opt_.startTime && type != AVMEDIA_TYPE_AUDIO)
        deliver = false;
    // The end is exclusive: a frame exactly at start plus length is dropped.
    if (opt_.recordingTime != std::numeric_limits<int64_t>::max() && ist.pts >= opt_.startTime + opt_.recordingTime)
        deliver = false;
    // A seek lands on the key frame before the point asked for: what lies between is decoded
    // only to reach it, or sound would start early against the picture. Sound that reaches past
    // the point keeps its samples from there on, so it starts with the picture, not a frame late.
    const InputFile& in = inputs_[size_t(ist.file)];
    if (in.seeked && ist.pts < in.seekPoint) {
        // The cut moves ist.pts, so it must come before the frame is handed on. nextPts was set
        // from the uncut frame and stays right, as the frame's end does not move.
        if (type == AVMEDIA_TYPE_AUDIO && deliver && audioEnd > in.seekPoint)
            deliver = CutAudioFront(ist, frame, in.seekPoint);
        else
            deliver = false;
    }
    // Undelivered frames are passed too, because PassFrame may still queue them for the hook. The
    // early return for them must stay below this.
    if (pipeline_) {
        PassFrame(istIndex, frame, frameNo, deliver, hookLater);
        return;
    }
    if (!deliver)
        return;
    for (auto& ost : ost_) {
        if (!ost->encodingNeeded || !FeedsOutput(*ost, istIndex))
            continue;
        if (type == AVMEDIA_TYPE_AUDIO)
            DoAudioOut(*ost, frame, ist.pts);
        else if (type == AVMEDIA_TYPE_VIDEO)
            FeedPicture(*ost, ist, frame, ist.pts, ist.quality, frameNo);
    }
}

// Replaces the contents of frame and moves ist.pts along with them. False means no sample is left
// and the caller must drop the frame, which is then unchanged.
bool TCustomTask::CutAudioFront(InputStream& ist, AVFrame* frame, int64_t start)
{
    // Drops the samples before start; the frame then starts there.
    const int skip = int(std::min<int64_t>(frame->nb_samples,
        ((start - ist.pts) * frame->sample_rate + 500000) / 1000000));
    const int left = frame->nb_samples - skip;
    if (left <= 0)
        return false;
    AVFrame* cut = ff::av_frame_alloc();
    if (!cut)
        Fail("av_mallocz fail");
    cut->format = frame->format;
    cut->nb_samples = left;
    cut->sample_rate = frame->sample_rate;
    // Format, sample count and layout must be set before av_frame_get_buffer, which sizes the
    // buffer from them.
    if (ff::av_channel_layout_copy(&cut->ch_layout, &frame->ch_layout) < 0 || ff::av_frame_get_buffer(cut, 0) < 0 ||
        ff::av_frame_copy_props(cut, frame) < 0) {
        ff::av_frame_free(&cut);
        Fail("av_mallocz fail");
    }
    ff::av_samples_copy(cut->extended_data, frame->extended_data, 0, skip, left, frame->ch_layout.nb_channels,
        AVSampleFormat(frame->format));
    // av_frame_move_ref overwrites its target without releasing it, so the old contents must go
    // first or they would leak.
    ff::av_frame_unref(frame);
    ff::av_frame_move_ref(frame, cut);
    ff::av_frame_free(&cut);
    ist.pts += int64_t(skip) * 1000000 / frame->sample_rate;
    return true;
}

// Without a filter graph the picture goes straight on. With one, a picture put in may bring out
// none, one or several; what stays inside comes out on later calls or in FlushPictures.
void TCustomTask::FeedPicture(OutputStream& ost, const InputStream& ist, AVFrame* frame, int64_t timeUs, int quality,
    int64_t frameNo)
{
    if (!ost.graph) {
        DoVideoOut(ost, ist, frame, timeUs, false, quality, frameNo);
        return;
    }
    frame->pts = timeUs;
    // KEEP_REF leaves the caller its reference, which is needed because the same frame may feed
    // further outputs.
    if (ff::av_buffersrc_add_frame_flags(ost.bufferSrc, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
        Fail("Error opening filters!");
    AVFrame* filtered = ost.filtFrame;
    while (ff::av_buffersink_get_frame(ost.bufferSink, filtered) >= 0) {
        const int64_t t = filtered->pts == AV_NOPTS_VALUE
            ? timeUs
            : ff::av_rescale_q(filtered->pts, ff::av_buffersink_get_time_base(ost.bufferSink), kMicro);
        DoVideoOut(ost, ist, filtered, t, true, quality, frameNo);
        ff::av_frame_unref(filtered);
    }
}

// Burned text comes first, then either the frame hook or the list of video hooks, not both.
void TCustomTask::PreprocessVideo(int istIndex, AVFrame* frame, int64_t frameNo, int64_t timeUs)
{
    // Hooks keep state of their own (and the converter's hook one picture buffer): one call at a
    // time, whichever stage makes it.
    std::lock_guard lock(hookMutex_);
    const PictureTurn& turn = ist_[size_t(istIndex)].turn;
    // Burned text is part of the picture the effects paint on.
    BurnSubtitles(istIndex, frame, timeUs);
    const bool hook = HasFrameHook();
    const bool vhooks = !videoHooks_.empty() && videoHooksOn_;
    if (!hook && !vhooks)
        return;
    if (hook) {
        HookFrame(frame, frameNo, timeUs, turn);
        return;
    }
    // The decoder keeps its own pictures as references; painting needs a private copy.
    if (!MakePictureWritable(frame, hookPictures_, true)) {
        Log(llError, "hook buf malloc error.");
        return;
    }
    TVhookPicture picture;
    for (int i = 0; i < 4; ++i) {
        picture.data[i] = frame->data[i];
        picture.linesize[i] = frame->linesize[i];
    }
    // The hooks share one set of plane pointers, so each paints on the result of the one before.
    for (auto& h : videoHooks_)
        h->process(h->ctx, &picture, frame->format, frame->width, frame->height, timeUs);
}

// Takes no lock itself, while PreprocessVideo uses the same hookPictures_ with hookMutex_ held.
bool TCustomTask::PrivatePicture(AVFrame* frame, bool keepPixels)
{
    return MakePictureWritable(frame, hookPictures_, keepPixels);
}

// PassFrame asks this to decide whether a picture outside the wanted range is still worth queuing.
bool TCustomTask::HooksActive()
{
    std::lock_guard lock(hookMutex_);
    return HasFrameHook() || (!videoHooks_.empty() && videoHooksOn_);
}

// Volume is fixed point with 256 as unchanged. If no writable copy can be made, the sound goes on
// at its old level.
void TCustomTask::ApplyVolume(AVFrame* frame) const
{
    if (ff::av_frame_make_writable(frame) < 0)
        return;
    const AVSampleFormat format = AVSampleFormat(frame->format);
    const bool planar = ff::av_sample_fmt_is_planar(format);
    const int channels = frame->ch_layout.nb_channels;
    const int planes = planar ? channels : 1;
    // Stereo of 1024 samples is two planes of 1024 values when planar, and one plane of 2048 when
    // packed.
    const int count = frame->nb_samples * (planar ? 1 : channels);
    const int volume = opt_.volume;
    const float gain = float(volume) / 256.0f;
    for (int p = 0; p < planes; ++p) {
        uint8_t* data = frame->extended_data[p];
        // Asking for the packed format lets planar and packed layouts share a case; the plane loop
        // handles the difference.
        switch (ff::av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_S16: {
            auto* s = reinterpret_cast<int16_t*>(data);
            // Adding 128 rounds before the shift. At volume 512 a sample of 20000 becomes 40000
            // and is clamped to 32767 instead of wrapping round.
            for (int i = 0; i < count; ++i)
                s[i] = int16_t(std::clamp((s[i] * volume + 128) >> 8, -32768, 32767));
            break;
        }
        case AV_SAMPLE_FMT_S32: {
            auto* s = reinterpret_cast<int32_t*>(data);
            // The product is formed in 64 bits, as a full-scale sample times the volume does not
            // fit in 32.
            for (int i = 0; i < count; ++i)
                s[i] = int32_t(std::clamp<int64_t>((int64_t(s[i]) * volume + 128) >> 8, INT32_MIN, INT32_MAX));
            break;
        }
        case AV_SAMPLE_FMT_FLT: {
            auto* s = reinterpret_cast<float*>(data);
            for (int i = 0; i < count; ++i)
                s[i] *= gain;
            break;
        }
        case AV_SAMPLE_FMT_DBL: {
            auto* s = reinterpret_cast<double*>(data);
            for (int i = 0; i < count; ++i)
                s[i] *= gain;
            break;
        }
        case AV_SAMPLE_FMT_U8: {
            // Silence is 128 here, so the gain works on the distance from it: 200 at volume 128
            // gives 36 + 128 = 164.
            for (int i = 0; i < count; ++i)
                data[i] = uint8_t(std::clamp((((data[i] - 128) * volume + 128) >> 8) + 128, 0, 255));
            break;
        }
        default:
            break;
        }
    }
}

void TCustomTask::CopyPacket(OutputStream& ost, InputStream& ist, const AVPacket* pkt)
{
    // Until a first packet is taken, packets that are not key frames are skipped unless the option
    // allows them, because they cannot be decoded alone.
    if (!ost.frameNumber && !(pkt->flags & AV_PKT_FLAG_KEY) && !opt_.copyInitialNonKeyFrames)
        return;
    AVPacket* out = ost.encPacket;
    // A new reference lets times and index change for this output while pkt stays as it was for
    // the next one.
    if (ff::av_packet_ref(out, pkt) < 0)
        Fail("av_mallocz fail");
    const AVRational inTb = ist.st->time_base, outTb = ost.st->time_base;
    const int64_t startOffset = ff::av_rescale_q(opt_.startTime, kMicro, outTb);
    out->pts = pkt->pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : ff::av_rescale_q(pkt->pts, inTb, outTb) - startOffset;
    // With a start of 2 s, a time of 5 s in an output time base of 1/1000 becomes 5000 - 2000 =
    // 3000. A missing dts is filled from ist.pts, while a missing pts stays missing.
    out->dts = (pkt->dts == AV_NOPTS_VALUE ? ff::av_rescale_q(ist.pts, kMicro, outTb)
                                           : ff::av_rescale_q(pkt->dts, inTb, outTb)) - startOffset;
    out->duration = ff::av_rescale_q(pkt->duration, inTb, outTb);
    out->stream_index = ost.index;
    if (ost.type == AVMEDIA_TYPE_VIDEO) {
        videoSize_ += pkt->size;
        ++ost.syncOpts;
    } else if (ost.type == AVMEDIA_TYPE_AUDIO) {
        audioSize_ += pkt->size;
    }
    const int64_t endTs = (out->pts != AV_NOPTS_VALUE ? std::max(out->pts, out->dts) : out->dts) +
        std::max<int64_t>(out->duration, 0);
    // Kept in seconds and as a maximum, since with reordered pictures a later packet may end
    // earlier.
    ost.copyEnd = std::max(ost.copyEnd, double(endTs) * av_q2d(outTb));
    ++ost.frameNumber;
    WritePacket(ost, out);
}

void TCustomTask::CopySubtitlePacket(OutputStream& ost, InputStream& ist, const AVPacket* pkt)
{
    // A copied cue keeps its own time; one that began before the cut and still shows is kept
    // from the cut, shortened by what was cut away.
    const AVRational tb = ist.st->time_base;
    const int64_t at = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    const int64_t cut = opt_.startTime;
    const bool limited = opt_.recordingTime != std::numeric_limits<int64_t>::max();
    // With no time of its own the cue is judged by the stream's time and copied whole or not at
    // all.
    if (at == AV_NOPTS_VALUE) {
        if ((!cut || ist.pts >= cut) && (!limited || ist.pts < cut + opt_.recordingTime))
            CopyPacket(ost, ist, pkt);
        return;
    }
    int64_t from = ff::av_rescale_q(at, tb, kMicro);
    const bool bounded = pkt->duration > 0;
    int64_t to = bounded ? from + ff::av_rescale_q(pkt->duration, tb, kMicro) : from;
    // With the cut at 10 s, a cue from 8 to 12 s becomes 10 to 12 s; a recording length of 1 s
    // then ends it at 11 s. Without a duration nothing shows that it reaches the cut, so it is
    // dropped.
    if (from < cut) {
        if (!bounded || to <= cut)
            return;
        from = cut;
    }
    if (limited) {
        if (from >= cut + opt_.recordingTime)
            return;
        to = std::min(to, cut + opt_.recordingTime);
    }
    AVPacket* cue = ff::av_packet_clone(pkt);
    if (!cue)
        Fail("av_mallocz fail");
    cue->pts = cue->dts = ff::av_rescale_q(from, kMicro, tb);
    // Taken as the difference of the converted ends, so the cue's end is rounded only once.
    if (bounded)
        cue->duration = ff::av_rescale_q(to, kMicro, tb) - cue->pts;
    // Without the key flag CopyPacket could refuse the first cue.
    cue->flags |= AV_PKT_FLAG_KEY;
    // The clone belongs to this method, so it must also be freed when CopyPacket throws.
    try {
        CopyPacket(ost, ist, cue);
    } catch (...) {
        ff::av_packet_free(&cue);
        throw;
    }
    ff::av_packet_free(&cue);
}
