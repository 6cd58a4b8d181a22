// Video output: frame-rate synchronisation (drop and duplicate), crop, scale and pad into the
// encoder's picture, and encoding.
#include <cmath>

#include "CustomTask.h"
#include "EngineException.h"
#include "ErrorTexts.h"
#include "LibraryOptions.h"
#include "VideoPicture.h"

namespace {

// How many output time-base units one input picture lasts: its packet's duration when it has
// one (rounded, as whole units), else one picture at the stream's rate.
double OutputDuration(const InputStream& ist, const AVFrame* frame, AVRational encoderTimeBase, bool filtered)
{
    const double unit = av_q2d(encoderTimeBase);
    if (!filtered && frame->pkt_duration > 0) {
        const double units = std::round(double(frame->pkt_duration) * av_q2d(ist.st->time_base) / unit);
        if (units > 0)
            return units;
    }
    const AVRational rate = ist.st->avg_frame_rate.num > 0 ? ist.st->avg_frame_rate : ist.st->r_frame_rate;
    return rate.num > 0 && rate.den > 0 ? 1.0 / (av_q2d(rate) * unit) : 1.0;
}

// The same without rounding to whole units: below 1 when the input has more pictures a second
// than the output.
double OutputSpan(const InputStream& ist, const AVFrame* frame, AVRational encoderTimeBase, bool filtered)
{
    const double unit = av_q2d(encoderTimeBase);
    if (!filtered && frame->pkt_duration > 0)
        return double(frame->pkt_duration) * av_q2d(ist.st->time_base) / unit;
    return OutputDuration(ist, frame, encoderTimeBase, filtered);
}

// Makes the encoder-size picture safe to paint on. An encoder, or the queue in front of it, may
// still hold the last one: then a fresh buffer is cheaper than copying what will be painted over.
bool WritablePicture(OutputStream& ost)
{
    if (ff::av_frame_is_writable(ost.picture))
        return true;
    AVFrame* fresh =
        AllocPooledPicture(ost.picturePool, AVPixelFormat(ost.picture->format), ost.picture->width, ost.picture->height);
    if (!fresh)
        return false;
    if (ost.padding)
        FillPadColor(fresh, ost.padColor);
    ff::av_frame_free(&ost.picture);
    ost.picture = fresh;
    return true;
}

}  // namespace

void TCustomTask::DoVideoOut(OutputStream& ost, const InputStream& ist, AVFrame* frame, int64_t timeUs, bool filtered,
    int quality, int64_t frameNo)
{
    AVCodecContext* enc = ost.enc;
    const double inTime = double(timeUs - opt_.startTime) / 1000000.0 / av_q2d(enc->time_base);
    int nbFrames = 1;
    const int method = opt_.videoSyncMethod;
    const AVOutputFormat* format = outputFiles_[ost.file].ctx->oformat;
    if (method == 0) {
        ost.syncOpts = std::llround(inTime);
    } else {
        // The picture covers [inTime, inTime + duration): it is repeated when that reaches past
        // the next output slot by more than a tenth, so that pictures land on their nearest slot
        // rather than on the one before.
        double duration = OutputDuration(ist, frame, enc->time_base, filtered);
        double delta0 = inTime - double(ost.syncOpts);
        double syncTime = inTime;
        if (delta0 < 0 && delta0 + duration > 0) {
            // Starts a little before its slot: it takes that slot, for what remains of it.
            syncTime = double(ost.syncOpts);
            duration += delta0;
            delta0 = 0;
        }
        const double delta = delta0 + duration;
        const bool variable = method == 2 || (method < 0 && ((format->flags & AVFMT_VARIABLE_FPS) ||
            (ost.rateOnlyClaimed && !(format->flags & AVFMT_NOTIMESTAMPS))));
        if (variable) {
            if (delta <= -0.6)
                nbFrames = 0;
            else if (delta > 0.6)
                ost.syncOpts = std::llround(syncTime);
        } else if (const double span = OutputSpan(ist, frame, enc->time_base, filtered); span < 0.95) {
            // More pictures than slots: each slot takes the picture nearest to it, or the slots
            // lag the pictures by up to two (a joined part of a higher rate, say).
            nbFrames = int(std::max<int64_t>(0, std::llround(inTime + span) - ost.syncOpts));
        } else if (delta < -1.1) {
            nbFrames = 0;
        } else if (delta > 1.1) {
            nbFrames = int(std::llround(delta));
        }
    }
    if (nbFrames == 0) {
        ++dropCount_;
        dupDropChanged_ = true;
        if (opt_.verbose > 2)
            Log(llVerbose, "*** drop!");
    } else if (nbFrames > 1) {
        dupCount_ += nbFrames - 1;
        dupDropChanged_ = true;
        if (opt_.verbose > 2)
            LogF(llVerbose, "*** %d dup!", nbFrames - 1);
    }
    nbFrames = int(std::min<int64_t>(nbFrames, opt_.maxFrames[0] - ost.frameNumber));
    if (nbFrames <= 0)
        return;

    AVFrame* picture = PrepareVideoPicture(ost, ist, frame, filtered);
    if (!picture)
        return;
    if (enc->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME)) {
        picture->interlaced_frame = 1;
        picture->top_field_first = opt_.topFieldFirst >= 0 ? opt_.topFieldFirst : frame->top_field_first;
    }
    picture->sample_aspect_ratio = enc->sample_aspect_ratio;
    // A fixed quality travels with each picture: encoders read it there, not from the context.
    picture->quality = opt_.sameQuality ? quality : (enc->flags & AV_CODEC_FLAG_QSCALE) ? enc->global_quality : 0;
    for (int i = 0; i < nbFrames; ++i) {
        // Read before every duplicate so a stop takes effect within one frame.
        if (stopRequested_ || Aborting())
            break;
        // The record length bounds the output's own time line: a picture moved to its nearest
        // slot may not reach past it.
        if (opt_.recordingTime != std::numeric_limits<int64_t>::max() &&
            ff::av_compare_ts(ost.syncOpts, enc->time_base, opt_.recordingTime, AVRational{1, 1000000}) >= 0)
            break;
        picture->pts = ost.syncOpts;
        picture->pict_type = AV_PICTURE_TYPE_NONE;
        if (pipeline_) {
            if (!PassPicture(ost, picture))
                return;
        } else {
            EncodeVideoFrame(ost, picture);
        }
        CallPreview(picture, frameNo, ff::av_rescale_q(ost.syncOpts, enc->time_base, AVRational{1, 1000000}));
        ++ost.syncOpts;
        ++ost.frameNumber;
    }
}

void TCustomTask::CallPreview(const AVFrame* picture, int64_t frameNo, int64_t timeUs)
{
    // Several picture stages may show pictures; the preview keeps one converter and one clock.
    std::lock_guard lock(previewMutex_);
    PreviewFrame(picture, frameNo, timeUs);
}

AVFrame* TCustomTask::PrepareVideoPicture(OutputStream& ost, const InputStream& ist, AVFrame* frame, bool filtered)
{
    AVCodecContext* enc = ost.enc;
    if (filtered) {
        if (!ost.padding)
            return frame;
    } else if (frame->width != ost.swsInW || frame->height != ost.swsInH || frame->format != ost.swsInFormat) {
        const bool first = ost.swsInW == 0 && !ost.resample;
        const int oldW = ost.swsInW ? ost.swsInW : ist.st->codecpar->width;
        const int oldH = ost.swsInH ? ost.swsInH : ist.st->codecpar->height;
        const bool changed = frame->width != oldW || frame->height != oldH ||
            (ost.swsInFormat != AV_PIX_FMT_NONE && frame->format != ost.swsInFormat) ||
            (first && frame->format != enc->pix_fmt);
        if (changed && ost.swsInW)
            LogF(llQuiet, "Input Stream #%d.%d frame size changed to %dx%d, %s", ist.file, ist.index, frame->width,
                frame->height, ff::av_get_pix_fmt_name(AVPixelFormat(frame->format)));
        if (changed || ost.resample) {
            // Crop bands follow the new size, kept even for the chroma planes.
            if (oldW && oldH && (frame->width != oldW || frame->height != oldH)) {
                ost.cropTop = (ost.cropTop * frame->height / oldH) & ~1;
                ost.cropBottom = (ost.cropBottom * frame->height / oldH) & ~1;
                ost.cropLeft = (ost.cropLeft * frame->width / oldW) & ~1;
                ost.cropRight = (ost.cropRight * frame->width / oldW) & ~1;
            }
            // A stream that changes size mid-way gets a scaler instead of failing the run.
            ost.resample = true;
            if (!ost.picture) {
                ost.picture = AllocPicture(enc->pix_fmt, enc->width, enc->height);
                if (!ost.picture)
                    Fail("Cannot allocate temp picture, check pix fmt");
                FillPadColor(ost.picture, ost.padColor);
            }
            ff::sws_freeContext(ost.sws);
            ost.sws = CreateScaler(frame->width - ost.cropLeft - ost.cropRight,
                frame->height - ost.cropTop - ost.cropBottom, AVPixelFormat(frame->format),
                enc->width - ost.padLeft - ost.padRight, enc->height - ost.padTop - ost.padBottom, enc->pix_fmt,
                Lib().SwsFlags(), ScalerThreads());
            if (!ost.sws)
                Fail("Cannot get resampling context");
        }
        ost.swsInW = frame->width;
        ost.swsInH = frame->height;
        ost.swsInFormat = AVPixelFormat(frame->format);
    }

    const int cropLeft = filtered ? 0 : ost.cropLeft, cropTop = filtered ? 0 : ost.cropTop;
    const int cropRight = filtered ? 0 : ost.cropRight, cropBottom = filtered ? 0 : ost.cropBottom;
    uint8_t* src[4];
    OffsetPlanes(frame, cropLeft, cropTop, src);
    const int srcW = frame->width - cropLeft - cropRight, srcH = frame->height - cropTop - cropBottom;

    if (!filtered && ost.resample) {
        if (!WritablePicture(ost))
            Fail("Cannot allocate temp picture, check pix fmt");
        if (!ost.scaleView)
            ost.scaleView = ff::av_frame_alloc();
        if (!ost.scaleViewDst)
            ost.scaleViewDst = ff::av_frame_alloc();
        if (!ost.scaleView || !ost.scaleViewDst ||
            ScaleRegion(ost.sws, frame, cropLeft, cropTop, srcW, srcH, ost.picture, ost.padLeft, ost.padTop,
                ost.enc->width - ost.padLeft - ost.padRight, ost.enc->height - ost.padTop - ost.padBottom,
                ost.scaleView, ost.scaleViewDst) < 0)
            Fail("Cannot get resampling context");
        return ost.picture;
    }
    if (ost.padding) {
        if (!WritablePicture(ost)) {
            const std::string text = "error padding picture";
            if (opt_.exitOnError)
                Fail(text);
            Log(llError, text);
            return nullptr;
        }
        uint8_t* dst[4];
        OffsetPlanes(ost.picture, ost.padLeft, ost.padTop, dst);
        ff::av_image_copy(dst, ost.picture->linesize, const_cast<const uint8_t**>(src), frame->linesize,
            AVPixelFormat(frame->format), srcW, srcH);
        return ost.picture;
    }
    if (ost.cropping && !filtered) {
        if (!ost.cropFrame)
            ost.cropFrame = ff::av_frame_alloc();
        if (ost.cropFrame)
            ff::av_frame_unref(ost.cropFrame);
        if (!ost.cropFrame || ff::av_frame_ref(ost.cropFrame, frame) < 0) {
            const std::string text = "error cropping picture";
            if (opt_.exitOnError)
                Fail(text);
            Log(llError, text);
            return nullptr;
        }
        for (int i = 0; i < 4; ++i)
            ost.cropFrame->data[i] = src[i];
        ost.cropFrame->width = srcW;
        ost.cropFrame->height = srcH;
        return ost.cropFrame;
    }
    return frame;
}

void TCustomTask::EncodeVideoFrame(OutputStream& ost, AVFrame* picture)
{
    const int err = ff::avcodec_send_frame(ost.enc, picture);
    if (err < 0 && err != AVERROR_EOF)
        Fail("Video encoding failed");
    ReceivePackets(ost);
}
