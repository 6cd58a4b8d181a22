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
    AVFormatContext* oc = outputFiles_.empty() ? nullptr : outputFiles_[0].ctx;
    int64_t bytes = 0;
    if (oc && oc->pb && !(oc->oformat->flags & AVFMT_NOFILE)) {
        bytes = ff::avio_size(oc->pb);
        if (bytes < 0)
            bytes = ff::avio_seek(oc->pb, 0, SEEK_CUR);
    }
    const double elapsed = double(ff::av_gettime_relative() - runStart_) / 1000000.0;
    std::string text;
    TProgressInfo info;
    info.Task = TaskIndex;
    info.InputIndex = inputIndex;
    bool videoSeen = false;
    double tOut = 1e10;
    for (const auto& ost : ost_) {
        const double t = ost->copy || !ost->enc ? ost->copyEnd : double(ost->syncOpts) * av_q2d(ost->enc->time_base);
        if (t > 0 && t < tOut)
            tOut = t;
        if (ost->type != AVMEDIA_TYPE_VIDEO)
            continue;
        const double q = ost->copy || ost->lastQuality < 0 ? -1.0 : double(ost->lastQuality) / FF_QP2LAMBDA;
        if (videoSeen) {
            text += Printf("q=%2.1f ", q);
            continue;
        }
        if (!ost->reported)
            continue;
        videoSeen = true;
        if (ost->frameNumber == 0 && !final)
            return;  // nothing written yet: no report at all
        info.FrameNo = int(ost->frameNumber);
        info.FramesPerSecond = elapsed > 1.0 ? int(std::trunc(double(ost->frameNumber) / elapsed + 0.5)) : 0;
        info.Quantizer = float(q);
        text += Printf("frame=%5d fps=%3d q=%3.1f ", info.FrameNo, info.FramesPerSecond, q);
        if (final)
            text += "L";
        if (opt_.qpHistogram) {
            for (int j = 0; j < 32; ++j)
                text += Printf("%X", int(std::lround(std::log2(double(ost->qpHistogram[j]) + 1))));
        }
        if (ost->enc && (ost->enc->flags & AV_CODEC_FLAG_PSNR)) {
            const double pixels = double(ost->enc->width) * ost->enc->height * 255.0 * 255.0;
            const double frames = final ? std::max<double>(1.0, double(ost->frameNumber)) : 1.0;
            const char names[3] = {'Y', 'U', 'V'};
            double all = 0;
            for (int j = 0; j < 3; ++j) {
                const double scale = j == 0 ? 1.0 : 0.25;
                const double error = ost->psnrError[j] / frames;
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
        text += Printf(" dup=%d drop=%d", dupCount_, dropCount_);
    if (dupDropChanged_ && opt_.verbose >= 0 && OnProgress) {
        Log(llVerbose, text);
        dupDropChanged_ = false;
    }
    if (OnProgress)
        OnProgress(info, text);
    else if (opt_.verbose >= 0)
        Log(llVerbose, text);
    if (final && opt_.verbose >= 0) {
        const double sum = double(videoSize_ + audioSize_ + extraSize_);
        LogF(llInfo, "video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n",
            videoSize_ / 1024.0, audioSize_ / 1024.0, extraSize_ / 1024.0,
            sum > 0 ? (double(bytes) - sum) * 100.0 / sum : 0.0);
    }
}
