// The progress report: frame count, speed, quantizer, size, output time and bit rate, handed to
// OnProgress or logged, and the byte summary at the end of a run.
#include <algorithm>
#include <cmath>

#include "CustomTask.h"
#include "ErrorTexts.h"

int64_t TCustomTask::ExpectedLength() const
{
    // What the output will hold: the inputs' length after the record start, cut to the record
    // length.
    const bool limited = opt_.recordingTime != std::numeric_limits<int64_t>::max();
    if (timeTotal_ < 0)
        return limited ? opt_.recordingTime : -1;
    const int64_t rest = std::max<int64_t>(0, timeTotal_ - opt_.startTime);
    return limited ? std::min(rest, opt_.recordingTime) : rest;
}

void TCustomTask::ReportProgress(bool final, int inputIndex)
{
    // Called from the thread that writes the outputs, so the first output's size is its own.
    AVFormatContext* oc = outputFiles_.empty() ? nullptr : outputFiles_[0].ctx;
    int64_t bytes = 0;
    // What is written so far, the writer's buffer included: the size on disk alone stays near 0
    // until a muxer that buffers much (MP4) first flushes.
    if (oc && oc->pb && !(oc->oformat->flags & AVFMT_NOFILE))
        bytes = std::max(ff::avio_size(oc->pb), ff::avio_seek(oc->pb, 0, SEEK_CUR));
    // The stream figures as the stages last published them (the live ones in a single loop).
    if (!pipeline_)
        for (const auto& ost : ost_) {
            PublishTime(*ost);
            PublishQuality(*ost);
        }
    std::vector<TStreamFigures> figures;
    {
        std::lock_guard lock(figuresMutex_);
        figures = figures_;
    }
    const double elapsed = double(ff::av_gettime_relative() - runStart_) / 1000000.0;
    std::string text;
    TProgressInfo info;
    info.Task = TaskIndex;
    info.InputIndex = inputIndex;
    bool videoSeen = false;
    double tOut = 1e10;
    for (const auto& ost : ost_) {
        const TStreamFigures& f = figures[size_t(ost->number)];
        const double t = f.time;
        if (t > 0 && t < tOut)
            tOut = t;
        if (ost->type != AVMEDIA_TYPE_VIDEO)
            continue;
        // -1 only for copied streams; 0 before an encoder has said its first quantizer.
        const double q = ost->copy ? -1.0 : f.lastQuality < 0 ? 0.0 : double(f.lastQuality) / FF_QP2LAMBDA;
        if (videoSeen) {
            text += Printf("q=%2.1f ", q);
            continue;
        }
        if (!ost->reported)
            continue;
        videoSeen = true;
        if (f.frames == 0 && !final)
            return;  // nothing written yet: no report at all
        info.FrameNo = int(f.frames);
        info.FramesPerSecond = elapsed > 1.0 ? int(std::trunc(double(f.frames) / elapsed + 0.5)) : 0;
        info.Quantizer = float(q);
        text += Printf("frame=%5d fps=%3d q=%3.1f ", info.FrameNo, info.FramesPerSecond, q);
        if (final)
            text += "L";
        if (opt_.qpHistogram) {
            for (int j = 0; j < 32; ++j)
                text += Printf("%X", int(std::lround(std::log2(double(f.qpHistogram[j]) + 1))));
        }
        if (ost->enc && (ost->enc->flags & AV_CODEC_FLAG_PSNR)) {
            const double pixels = double(ost->enc->width) * ost->enc->height * 255.0 * 255.0;
            const double frames = final ? std::max<double>(1.0, double(f.frames)) : 1.0;
            const char names[3] = {'Y', 'U', 'V'};
            double all = 0;
            for (int j = 0; j < 3; ++j) {
                const double scale = j == 0 ? 1.0 : 0.25;
                const double error = f.psnrError[j] / frames;
                all += error;
                text += Printf("%c:%2.2f ", names[j], error > 0 ? -10.0 * std::log10(error / (pixels * scale)) : 99.99);
            }
            text += Printf("*:%2.2f ", all > 0 ? -10.0 * std::log10(all / (pixels * 1.5)) : 99.99);
        }
    }
    if (tOut >= 1e10)
        tOut = 0;
    if (tOut < 0.01)
        tOut = 0.01;
    if (!OnProgress && opt_.verbose <= 0 && !final)
        return;
    info.Kbps = float(double(bytes) * 8 / tOut / 1000);
    info.BytesWritten = bytes;
    info.TimeDone = int64_t(tOut * 1000000);
    info.TimeTotal = ExpectedLength();
    text += Printf("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", double(bytes) / 1024, tOut, double(info.Kbps));
    if (dupCount_ || dropCount_)
        text += Printf(" dup=%d drop=%d", dupCount_.load(), dropCount_.load());
    if (opt_.verbose >= 0 && OnProgress && dupDropChanged_.exchange(false))
        Log(llVerbose, text);
    if (OnProgress)
        OnProgress(info, text);
    else if (opt_.verbose >= 0)
        Log(llVerbose, text);
    if (final && opt_.verbose >= 0) {
        const double sum = double(videoSize_ + audioSize_ + extraSize_);
        LogF(llInfo, "video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n",
            double(videoSize_) / 1024.0, double(audioSize_) / 1024.0, double(extraSize_) / 1024.0,
            sum > 0 ? (double(bytes) - sum) * 100.0 / sum : 0.0);
    }
}
