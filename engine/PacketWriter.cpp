// From encoder to file: collecting encoded packets, two-pass and statistics lines, bit-stream
// filters, and interleaved writing with time stamps kept increasing.
#include <cmath>

#include "CustomTask.h"
#include "EngineException.h"
#include "ErrorTexts.h"

// Carries encoded data to MuxPacket. ReceivePackets empties the encoder, gathers sizes and
// statistics and converts times to the stream's time base; WritePacket, which copied packets enter
// too, runs the bit-stream filters and keeps dts rising. InitBitstreamFilters must run before the
// first packet, once the stream's parameters and time base are set. At the end FlushPictures comes
// before FlushEncoder, because the graph's last pictures still need an encoder that accepts input.
void TCustomTask::ReceivePackets(OutputStream& ost)
{
    AVPacket* pkt = ost.encPacket;
    while (true) {
        const int err = ff::avcodec_receive_packet(ost.enc, pkt);
        // libvpx gives no packet in a first pass: its whole log comes once, when it is drained.
        // Encoders that logged packet by packet have said everything already.
        if (err == AVERROR_EOF && ost.passLog && ost.enc->stats_out && ost.type == AVMEDIA_TYPE_VIDEO &&
            std::ftell(ost.passLog) == 0)
            std::fputs(ost.enc->stats_out, ost.passLog);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
            return;
        if (err < 0)
            Fail(ost.type == AVMEDIA_TYPE_VIDEO ? "Video encoding failed" : "Audio encoding failed");
        if (ost.type == AVMEDIA_TYPE_VIDEO) {
            videoSize_ += pkt->size;
            size_t sideSize = 0;
            if (const uint8_t* stats = ff::av_packet_get_side_data(pkt, AV_PKT_DATA_QUALITY_STATS, &sideSize)) {
                // Signed: an encoder may say -1 (none), as x264 does for the packets of its flush;
                // the last quantizer it said stays the stream's.
                const int32_t lambda = int32_t(AV_RL32(stats));
                if (lambda >= 0)
                    ost.lastQuality = lambda;
                // A lambda of 2714 divided by 118 counts as quantizer 23; the histogram has room
                // for 0 to 51.
                const int q = int(lambda / FF_QP2LAMBDA);
                if (q >= 0 && q < 52)
                    ++ost.qpHistogram[q];
                const int errors = sideSize >= 6 ? stats[5] : 0;
                // Three error sums need 8 + 8 * 3 = 32 bytes, so a shorter block gives only the
                // sums it really holds.
                for (int i = 0; i < errors && i < 4 && sideSize >= size_t(8 + 8 * (i + 1)); ++i)
                    ost.psnrError[i] += double(AV_RL64(stats + 8 + 8 * i));
            }
            if (ost.passLog && ost.enc->stats_out)
                std::fputs(ost.enc->stats_out, ost.passLog);
            if (vstats_) {
                // In a pipelined run several encoder threads may write to this one file; the lock
                // keeps each line whole.
                std::lock_guard lock(vstatsMutex_);
                WriteVstats(ost, pkt);
            }
        } else if (ost.type == AVMEDIA_TYPE_AUDIO) {
            audioSize_ += pkt->size;
        }
        // Must come before WritePacket, which compares dts values in the stream's time base.
        ff::av_packet_rescale_ts(pkt, ost.enc->time_base, ost.st->time_base);
        pkt->stream_index = ost.index;
        WritePacket(ost, pkt);
    }
}

void TCustomTask::FlushPictures(OutputStream& ost, int quality, int64_t frameNo)
{
    // What the filter graph still holds at the end.
    if (ost.type != AVMEDIA_TYPE_VIDEO || !ost.graph)
        return;
    // A null frame tells the graph that input has ended, so it releases what it was holding.
    if (ff::av_buffersrc_add_frame_flags(ost.bufferSrc, nullptr, 0) < 0)
        return;
    const InputStream& ist = ist_[ost.sources.back()];
    while (ff::av_buffersink_get_frame(ost.bufferSink, ost.filtFrame) >= 0) {
        DoVideoOut(ost, ist, ost.filtFrame,
            ff::av_rescale_q(ost.filtFrame->pts, ff::av_buffersink_get_time_base(ost.bufferSink),
                AVRational{1, 1000000}), true, quality, frameNo);
        ff::av_frame_unref(ost.filtFrame);
    }
}

// The order matters: the resampler's rest goes into the fifo, the fifo into the encoder, and only
// then does the null frame start the drain. After that the encoder takes no more frames.
void TCustomTask::FlushEncoder(OutputStream& ost)
{
    if (ost.type == AVMEDIA_TYPE_AUDIO && ost.fifo) {
        if (ost.swr) {
            // Samples still inside the resampler's filter.
            while (ost.audioFrame) {
                // Null input makes the resampler hand out its delayed samples, one audioFrame at a
                // time, until none are left.
                const int got = ff::swr_convert(ost.swr, ost.audioFrame->extended_data, ost.audioFrame->nb_samples,
                    nullptr, 0);
                if (got <= 0)
                    break;
                ff::av_audio_fifo_write(ost.fifo, reinterpret_cast<void**>(ost.audioFrame->extended_data), got);
            }
        }
        EncodeAudioFromFifo(ost, true);
    } else if (ost.type == AVMEDIA_TYPE_SUBTITLE) {
        return;
    }
    const int err = ff::avcodec_send_frame(ost.enc, nullptr);
    // EOF only says the encoder was already told to finish, so it is not a failure.
    if (err < 0 && err != AVERROR_EOF)
        Fail(ost.type == AVMEDIA_TYPE_VIDEO ? "Video encoding failed" : "Audio encoding failed");
    ReceivePackets(ost);
}

// The caller holds vstatsMutex_, as the line is written in several pieces.
void TCustomTask::WriteVstats(OutputStream& ost, const AVPacket* pkt)
{
    AVCodecContext* enc = ost.enc;
    const double q = ost.lastQuality < 0 ? -1.0 : double(ost.lastQuality) / FF_QP2LAMBDA;
    std::fprintf(vstats_, "frame= %5d q= %2.1f ", int(ost.frameNumber), q);
    if (enc->flags & AV_CODEC_FLAG_PSNR) {
        const double error = ost.psnrError[0] / std::max<int64_t>(ost.frameNumber, 1);
        // A mean squared error of 1 per pixel gives about 48.13 dB. No error at all would be
        // infinite, so 99.99 is written.
        const double psnr = error > 0 ? -10.0 * std::log10(error / (double(enc->width) * enc->height * 255.0 * 255.0))
                                      : 99.99;
        std::fprintf(vstats_, "PSNR= %6.2f ", psnr);
    }
    std::fprintf(vstats_, "f_size= %6d ", pkt->size);
    const double t = std::max(double(ost.syncOpts) * av_q2d(enc->time_base), 0.01);
    // Treats one time base tick as the packet's duration: 5000 bytes at 1/25 give 40000 * 25 /
    // 1000 = 1000 kbit/s.
    const double bitrate = pkt->size * 8 / av_q2d(enc->time_base) / 1000.0;
    const double avgBitrate = double(videoSize_) * 8 / t / 1000.0;
    std::fprintf(vstats_, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
        double(videoSize_) / 1024, t, bitrate, avgBitrate);
    // The encoder's statistics side data carries the picture type; without it, key or not.
    size_t sideSize = 0;
    const uint8_t* stats = ff::av_packet_get_side_data(pkt, AV_PKT_DATA_QUALITY_STATS, &sideSize);
    char type = (pkt->flags & AV_PKT_FLAG_KEY) ? 'I' : 'P';
    // The range check keeps the index inside the string; type 3 gives B. A type of 0 leaves the
    // letter chosen from the key flag.
    if (stats && sideSize >= 5 && stats[4] >= AV_PICTURE_TYPE_I && stats[4] <= AV_PICTURE_TYPE_BI)
        type = "?IPBSipb"[stats[4]];
    std::fprintf(vstats_, "type= %c\n", type);
}

void TCustomTask::InitBitstreamFilters(OutputStream& ost)
{
    if (ost.bsfNames.empty())
        return;
    std::string chain;
    // The names are joined with commas into one list filter, which is why WritePacket needs only
    // bsfs[0].
    for (const std::string& name : ost.bsfNames)
        chain += (chain.empty() ? "" : ",") + name;
    AVBSFContext* bsf = nullptr;
    if (ff::av_bsf_list_parse_str(chain.c_str(), &bsf) < 0)
        Fail("Unknown bitstream filter " + chain);
    // Stored before the steps that can fail, so the stream already holds the context if Fail
    // leaves here.
    ost.bsfs.push_back(bsf);
    ff::avcodec_parameters_copy(bsf->par_in, ost.st->codecpar);
    bsf->time_base_in = ost.st->time_base;
    if (ff::av_bsf_init(bsf) < 0)
        Fail("Unknown bitstream filter " + chain);
    // Filters may change the codec data, and the stream must describe the packets as they come
    // out.
    ff::avcodec_parameters_copy(ost.st->codecpar, bsf->par_out);
}

void TCustomTask::WritePacket(OutputStream& ost, AVPacket* pkt)
{
    const AVFormatContext* oc = outputFiles_[ost.file].ctx;
    auto mux = [&](AVPacket* p) {
        // Muxers refuse time stamps that go back; nudge them instead of failing the run.
        if (!(oc->oformat->flags & AVFMT_NOTIMESTAMPS) && p->dts != AV_NOPTS_VALUE &&
            ost.lastMuxDts != NoTimeValue) {
            // After dts 100, a packet with dts 98 and pts 99 gets 101 for both; a muxer that
            // allows equal stamps gets 100.
            const int64_t minDts = ost.lastMuxDts + ((oc->oformat->flags & AVFMT_TS_NONSTRICT) ? 0 : 1);
            if (p->dts < minDts) {
                if (p->pts != AV_NOPTS_VALUE && p->pts >= p->dts)
                    p->pts = std::max(p->pts, minDts);
                p->dts = minDts;
            }
        }
        // Remembered after the nudge, so the next packet is compared with what was really written.
        if (p->dts != AV_NOPTS_VALUE)
            ost.lastMuxDts = p->dts;
        p->stream_index = ost.index;
        MuxPacket(ost.file, p);
    };
    if (ost.bsfs.empty()) {
        mux(pkt);
        return;
    }
    AVBSFContext* bsf = ost.bsfs[0];
    // The filter takes over the packet's contents, so pkt can receive the results. One packet in
    // may give none or several out.
    int err = ff::av_bsf_send_packet(bsf, pkt);
    while (err >= 0) {
        err = ff::av_bsf_receive_packet(bsf, pkt);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
            return;
        if (err >= 0)
            mux(pkt);
    }
    const std::string text = Printf("%s failed for stream %d, codec %s", bsf->filter->name, ost.index,
        ff::avcodec_get_name(ost.st->codecpar->codec_id)) + ": " + LibraryErrorText(err);
    // A failed send leaves the contents with the caller, so they are released before Fail can
    // throw.
    ff::av_packet_unref(pkt);
    if (opt_.exitOnError)
        Fail(text);
    Log(llError, text);
}
