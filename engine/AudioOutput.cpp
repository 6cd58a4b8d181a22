// Audio output: conversion to the encoder's rate, format and layout through libswresample,
// synchronisation by "async" (drop, pad, drift compensation), and encoding in whole frames.
#include <cmath>

#include "CustomTask.h"
#include "EngineException.h"
#include "ErrorTexts.h"

namespace {

// An error from the compare is negative and so counts as a difference, which makes the caller
// resample or rebuild the resampler instead of passing samples through.
bool SameLayout(const AVChannelLayout& a, const AVChannelLayout& b)
{
    return ff::av_channel_layout_compare(&a, &b) == 0;
}

}  // namespace

// Works in order: makes or renews the resampler, trims to the record start, compares the frame's
// time with where its samples would land, writes silence if needed, then puts the samples in the
// FIFO and encodes the whole frames it holds. pts and opt_.startTime are in microseconds, while
// ost.syncOpts counts samples at the encoder's rate.
void TCustomTask::DoAudioOut(OutputStream& ost, AVFrame* frame, int64_t pts)
{
    AVCodecContext* enc = ost.enc;
    const int outRate = enc->sample_rate;
    const bool needCompensation = opt_.audioSyncMethod > 1;
    const bool same = frame->sample_rate == outRate && frame->format == enc->sample_fmt &&
        SameLayout(frame->ch_layout, enc->ch_layout);
    // Once made, the resampler stays in use even for a frame that already matches the encoder,
    // since it may still hold delayed samples. Compensation needs one even when nothing has to be
    // converted.
    if (!same || needCompensation || ost.swr) {
        if (!ost.swr || ost.swrInRate != frame->sample_rate || ost.swrInFormat != frame->format ||
            !SameLayout(ost.swrInLayout, frame->ch_layout)) {
            ff::swr_free(&ost.swr);
            AVChannelLayout inLayout{};
            // A layout that gives only a channel count gets the usual layout for that count, so
            // the resampler knows which channels to mix.
            if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                ff::av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
            else
                ff::av_channel_layout_copy(&inLayout, &frame->ch_layout);
            int err = ff::swr_alloc_set_opts2(&ost.swr, &enc->ch_layout, enc->sample_fmt, outRate, &inLayout,
                AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
            ff::av_channel_layout_uninit(&inLayout);
            if (err >= 0) {
                // These must be set between allocation and swr_init, which builds the filter from
                // them.
                ff::av_opt_set_int(ost.swr, "filter_size", 16, 0);
                ff::av_opt_set_int(ost.swr, "phase_shift", 10, 0);
                ff::av_opt_set_double(ost.swr, "cutoff", 0.8, 0);
                err = ff::swr_init(ost.swr);
            }
            if (err < 0)
                Fail(Printf("Can not resample %d channels @ %d Hz to %d channels @ %d Hz",
                    frame->ch_layout.nb_channels, frame->sample_rate, enc->ch_layout.nb_channels, outRate));
            ost.swrInRate = frame->sample_rate;
            ost.swrInFormat = AVSampleFormat(frame->format);
            ff::av_channel_layout_uninit(&ost.swrInLayout);
            // The frame's own layout is kept, not the default put in its place: an unspecified
            // layout compared with the default would differ, and the resampler would be rebuilt
            // for every frame.
            ff::av_channel_layout_copy(&ost.swrInLayout, &frame->ch_layout);
        }
    }

    // A frame that begins before the record start loses its samples up to it, exactly.
    int trim = 0;
    int64_t firstTime = pts;
    if (opt_.startTime && pts < opt_.startTime && frame->sample_rate > 0) {
        // With a start of 1000000, a pts of 990000 and 48000 Hz, 480 samples go and firstTime
        // becomes 1000000. A frame wholly before the start loses all its samples.
        trim = int(std::min<int64_t>(frame->nb_samples,
            std::llround(double(opt_.startTime - pts) * frame->sample_rate / 1000000.0)));
        firstTime = pts + int64_t(trim) * 1000000 / frame->sample_rate;
    }
    const double inTime = double(firstTime - opt_.startTime) / 1000000.0;
    // Samples accepted but not yet encoded, in the FIFO and inside the resampler, both counted at
    // the output rate. The next sample written lands at ost.syncOpts plus this.
    const int64_t queued = ff::av_audio_fifo_size(ost.fifo) + (ost.swr ? ff::swr_get_delay(ost.swr, outRate) : 0);
    int skip = 0;            // input samples to drop from the front, after the trim
    int64_t silence = 0;     // output samples of silence to put before
    // seamSkip is in output samples, so it is turned into input samples, rounded up. For 1000 at
    // 48000 Hz and input at 44100 Hz, 919 are dropped and the count reaches 0; rounding down to
    // 918 would leave 1 for the next frame. A frame too short for the whole cut leaves the rest to
    // the following ones.
    if (ost.seamSkip > 0) {
        // The first sound of a joined input, cut so that it starts at the seam.
        skip = int(std::min<int64_t>(frame->nb_samples,
            (ost.seamSkip * frame->sample_rate + outRate - 1) / outRate));
        ost.seamSkip = std::max<int64_t>(0, ost.seamSkip - int64_t(skip) * outRate / frame->sample_rate);
    } else if (opt_.audioSyncMethod) {
        // Positive when the sound comes late and leaves a gap, negative when it overlaps what is
        // already written. At 2 s and 48000 Hz the target is 96000; with syncOpts 94208 and 500
        // queued, delta is 1292. Differences up to 50 samples are left alone.
        const double delta = inTime * outRate - double(ost.syncOpts) - double(queued);
        if (std::fabs(delta) > 50) {
            // The first frame, or a drift above the threshold in seconds, is corrected at once by
            // dropping or padding. Smaller drift is only stretched away below, and only when
            // audioSyncMethod is above 1.
            if (ost.audioStart || std::fabs(delta) > outRate * opt_.audioDriftThreshold) {
                if (delta < 0) {
                    // delta is in output samples and the drop is made on the input, hence the
                    // change of rate. At most this frame goes; any remainder shows up again in the
                    // next frame's delta.
                    skip = int(std::min<int64_t>(std::llround(-delta * frame->sample_rate / outRate), frame->nb_samples));
                    if (opt_.verbose > 2)
                        LogF(llVerbose, "discarding %d audio samples", skip);
                } else {
                    silence = std::llround(delta);
                    if (opt_.verbose > 2)
                        LogF(llVerbose, "adding %d audio samples of silence", int(silence));
                }
            } else if (needCompensation && ost.swr) {
                // audioSyncMethod is also the most samples to add or remove over one second of
                // output: a delta of 300 with a setting of 100 gives 100 spread over outRate
                // samples.
                const int comp = int(std::clamp<double>(delta, -opt_.audioSyncMethod, opt_.audioSyncMethod));
                if (opt_.verbose > 2)
                    LogF(llVerbose, "compensating audio timestamp drift:%f compensation:%d in:%d", delta, comp,
                        frame->nb_samples);
                ff::swr_set_compensation(ost.swr, comp, outRate);
            }
        }
    } else if (ost.audioStart) {
        // Without synchronisation only the first frame's time counts; afterwards positions follow
        // from the number of samples. Queued samples are encoded first, so the start is moved back
        // by them, but not below zero.
        ost.syncOpts = std::max<int64_t>(0, std::llround(inTime * outRate) - queued);
    }
    ost.audioStart = false;

    // Must come before the frame's own samples are written, because the FIFO keeps the order in
    // which they are to be heard.
    if (silence > 0)
        WriteSilence(ost, silence);

    skip = std::min(frame->nb_samples, skip + trim);
    const int inSamples = frame->nb_samples - skip;
    if (inSamples > 0) {
        const int bytes = ff::av_get_bytes_per_sample(AVSampleFormat(frame->format));
        const bool planar = ff::av_sample_fmt_is_planar(AVSampleFormat(frame->format));
        const int inChannels = frame->ch_layout.nb_channels;
        uint8_t* in[AV_NUM_DATA_POINTERS * 8] = {};
        const int planes = planar ? inChannels : 1;
        // Planar sound has one pointer per channel, packed sound a single one with the channels
        // interleaved. Skipping 10 samples of 16-bit stereo moves each planar pointer 20 bytes,
        // but the packed one 40.
        for (int p = 0; p < planes && p < int(sizeof in / sizeof in[0]); ++p)
            in[p] = frame->extended_data[p] + size_t(skip) * bytes * (planar ? 1 : inChannels);
        if (ost.swr) {
            const int maxOut = ff::swr_get_out_samples(ost.swr, inSamples);
            // Takes the widest sample, 8 bytes, for every channel, and multiplies in 64 bits so
            // that the check itself cannot overflow.
            if (maxOut < 0 || int64_t(maxOut) * 8 * enc->ch_layout.nb_channels > INT32_MAX)
                Fail("Buffer sizes too large in do_audio_out");
            // The frame is kept between calls and only replaced when too small; here nb_samples is
            // its capacity, not the amount of sound in it. The floor of 4096 avoids a new buffer
            // for each slightly larger result.
            if (!ost.audioFrame || ost.audioFrame->nb_samples < maxOut) {
                ff::av_frame_free(&ost.audioFrame);
                ost.audioFrame = ff::av_frame_alloc();
                if (!ost.audioFrame)
                    Fail("Out of memory in do_audio_out");
                ost.audioFrame->format = enc->sample_fmt;
                ost.audioFrame->nb_samples = std::max(maxOut, 4096);
                ff::av_channel_layout_copy(&ost.audioFrame->ch_layout, &enc->ch_layout);
                if (ff::av_frame_get_buffer(ost.audioFrame, 0) < 0)
                    Fail("Out of memory in do_audio_out");
            }
            const int converted = ff::swr_convert(ost.swr, ost.audioFrame->extended_data, ost.audioFrame->nb_samples,
                const_cast<const uint8_t**>(in), inSamples);
            if (converted < 0)
                Fail("av_audio_convert() failed");
            // Zero is a normal result: the resampler may hold back all it was given until more
            // input comes.
            if (converted > 0 &&
                ff::av_audio_fifo_write(ost.fifo, reinterpret_cast<void**>(ost.audioFrame->extended_data), converted) < 0)
                Fail("av_fifo_realloc2() failed");
        } else if (ff::av_audio_fifo_write(ost.fifo, reinterpret_cast<void**>(in), inSamples) < 0) {
            Fail("av_fifo_realloc2() failed");
        }
    }
    EncodeAudioFromFifo(ost, false);
}

// samples must be above zero, as the buffer is sized from it. At 48000 Hz, 120000 samples go out
// as 48000, 48000 and 24000, from one buffer.
void TCustomTask::WriteSilence(OutputStream& ost, int64_t samples)
{
    // Written a second at a time, so a long gap never needs one huge buffer.
    AVCodecContext* enc = ost.enc;
    AVFrame* gap = ff::av_frame_alloc();
    if (!gap)
        Fail("Out of memory in do_audio_out");
    gap->format = enc->sample_fmt;
    gap->nb_samples = int(std::min<int64_t>(samples, enc->sample_rate));
    ff::av_channel_layout_copy(&gap->ch_layout, &enc->ch_layout);
    if (ff::av_frame_get_buffer(gap, 0) < 0) {
        ff::av_frame_free(&gap);
        Fail("Out of memory in do_audio_out");
    }
    ff::av_samples_set_silence(gap->extended_data, 0, gap->nb_samples, enc->ch_layout.nb_channels, enc->sample_fmt);
    while (samples > 0 && !stopRequested_ && !Aborting()) {
        const int chunk = int(std::min<int64_t>(samples, gap->nb_samples));
        if (ff::av_audio_fifo_write(ost.fifo, reinterpret_cast<void**>(gap->extended_data), chunk) < 0) {
            ff::av_frame_free(&gap);
            Fail("av_fifo_realloc2() failed");
        }
        samples -= chunk;
        // Encoding after each piece keeps the FIFO short and moves ost.syncOpts on through the
        // gap.
        EncodeAudioFromFifo(ost, false);
    }
    ff::av_frame_free(&gap);
}

// Without flush, a remainder shorter than a frame waits for more sound. From 2500 samples at a
// frame size of 1024, two frames go out and 452 stay; with flush they go too, either as a short
// frame or padded with 572 samples of silence.
void TCustomTask::EncodeAudioFromFifo(OutputStream& ost, bool flush)
{
    AVCodecContext* enc = ost.enc;
    // Encoders with no fixed frame size, such as PCM, get blocks of 1024.
    const bool variable = (enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || enc->frame_size <= 1;
    const int frameSize = variable ? 1024 : enc->frame_size;
    while (ff::av_audio_fifo_size(ost.fifo) >= frameSize || (flush && ff::av_audio_fifo_size(ost.fifo) > 0)) {
        const int available = ff::av_audio_fifo_size(ost.fifo);
        const int take = std::min(available, frameSize);
        // One frame reused while the encoder hands its buffer back, as most do after each frame.
        // An encoder that takes a short last frame gets one, so that the file ends where the
        // sound does (its packet's length says so); the others get the end padded with silence.
        const bool shortLast = take < frameSize && (enc->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
        const int wanted = variable || shortLast ? take : frameSize;
        // A reference to the stream's pointer, so that freeing the frame also clears ost.encFrame
        // and the next check allocates anew.
        AVFrame*& frame = ost.encFrame;
        if (frame && (frame->nb_samples != wanted || ff::av_frame_make_writable(frame) < 0))
            ff::av_frame_free(&frame);
        if (!frame) {
            frame = ff::av_frame_alloc();
            if (!frame)
                Fail("Out of memory in do_audio_out");
            frame->format = enc->sample_fmt;
            frame->nb_samples = wanted;
            ff::av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
            frame->sample_rate = enc->sample_rate;
            if (ff::av_frame_get_buffer(frame, 0) < 0)
                Fail("Out of memory in do_audio_out");
        }
        if (take < frame->nb_samples)
            ff::av_samples_set_silence(frame->extended_data, take, frame->nb_samples - take,
                enc->ch_layout.nb_channels, enc->sample_fmt);
        ff::av_audio_fifo_read(ost.fifo, reinterpret_cast<void**>(frame->extended_data), take);
        frame->pts = ost.syncOpts;
        // Counts padding too, so the next pts follows on from what was actually sent.
        ost.syncOpts += frame->nb_samples;
        const int err = ff::avcodec_send_frame(enc, frame);
        if (err < 0)
            Fail("Audio encoding failed");
        // Packets are taken after each frame, since an encoder may refuse more input while its
        // output waits.
        ReceivePackets(ost);
    }
}

void TCustomTask::DoSubtitleOut(OutputStream& ost, InputStream& ist, AVSubtitle* sub)
{
    if (sub->pts == AV_NOPTS_VALUE && ist.pts == NoTimeValue) {
        if (opt_.exitOnError)
            Fail("Subtitle packets must have a pts");
        Log(llError, "Subtitle packets must have a pts");
        return;
    }
    // Times from the cut on: a cue that began before it and still shows is kept from the cut.
    AVSubtitle cue = *sub;  // the rects stay the decoder's; other outputs see the cue unchanged
    const int64_t pts = sub->pts == AV_NOPTS_VALUE ? ist.pts : sub->pts;
    // Display times are milliseconds after pts. An end not after the start, or the largest value,
    // means the cue's end is unknown.
    const bool bounded = cue.end_display_time > cue.start_display_time && cue.end_display_time != UINT32_MAX;
    int64_t from = pts + int64_t(cue.start_display_time) * 1000;
    int64_t to = bounded ? pts + int64_t(cue.end_display_time) * 1000 : from;
    const int64_t cut = opt_.startTime;
    // With the cut at 10 s, a cue from 8 s to 13 s is kept as 10 s to 13 s. One without a known
    // end is dropped, as nothing tells whether it still shows.
    if (from < cut) {
        if (!bounded || to <= cut)
            return;
        from = cut;
    }
    // The largest value means no limit; testing for it first also keeps the sums below from
    // overflowing.
    if (opt_.recordingTime != std::numeric_limits<int64_t>::max()) {
        if (from >= cut + opt_.recordingTime)
            return;
        to = std::min(to, cut + opt_.recordingTime);
    }
    // The start offset is now part of pts, so the display times restart at zero and the end
    // becomes the length in milliseconds.
    cue.pts = from;
    cue.start_display_time = 0;
    cue.end_display_time = bounded ? uint32_t((to - from) / 1000) : 0;

    std::vector<uint8_t> buffer(1024 * 1024);
    const bool dvb = ost.enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
    const int passes = dvb ? 2 : 1;
    const int64_t start = from - cut;
    for (int i = 0; i < passes; ++i) {
        if (i == 1)
            cue.num_rects = 0;  // DVB: the second packet clears the screen
        const int size = ff::avcodec_encode_subtitle(ost.enc, buffer.data(), int(buffer.size()), &cue);
        if (size < 0)
            Fail("Subtitle encoding failed");
        AVPacket* pkt = ost.encPacket;
        if (ff::av_new_packet(pkt, size) < 0)
            Fail("Subtitle encoding failed");
        std::memcpy(pkt->data, buffer.data(), size_t(size));
        pkt->pts = ff::av_rescale_q(start, AVRational{1, 1000000}, ost.st->time_base);
        // 90 ticks a millisecond, a 90 kHz clock: for a cue of 3000 ms the clearing packet comes
        // 270000 ticks after the first.
        if (dvb)
            pkt->pts += 90 * (i == 0 ? cue.start_display_time : cue.end_display_time);
        pkt->dts = pkt->pts;
        pkt->duration = ff::av_rescale_q(cue.end_display_time, AVRational{1, 1000}, ost.st->time_base);
        pkt->stream_index = ost.index;
        ++ost.frameNumber;
        WritePacket(ost, pkt);
    }
}
