// Opening and closing of encoders and decoders (under the codec lock) and the two-pass logs.
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "CustomTask.h"
#include "EngineException.h"
#include "ErrorTexts.h"
#include "LibraryLoader.h"
#include "Pipeline.h"
#include "ThreadPriority.h"

void TCustomTask::SetupPassLog(OutputStream& ost, int number)
{
    std::string prefix = ost.passLogName;
    if (prefix.empty()) {
        // Without a name of the user's the log is this run's own, in the task's folder: tasks that
        // run side by side never write one file, and nothing is left in the working folder.
        if (ost.pass == 2)
            Fail("Pass-2 encoding needs the log of pass 1: give both passes the same -passlogfile");
        prefix = tempFolder_.Path() + "/ffmpeg2pass";
        Log(llWarning, "No -passlogfile: the pass-1 log is removed when this task ends");
    }
    std::string name = prefix + "-" + std::to_string(number) + ".log";
    if (name.size() > 1023)
        name.resize(1023);
    ost.passLogName = name;
    if (ost.pass == 1) {
        ost.passLog = std::fopen(name.c_str(), "wb");
        if (!ost.passLog)
            Fail(Printf("Cannot write log file %s for pass-1 encoding", name.c_str()));
    } else if (ost.pass == 2) {
        std::ifstream file(name, std::ios::binary);
        if (!file)
            Fail(Printf("Cannot read log file %s for pass-2 encoding", name.c_str()));
        std::ostringstream content;
        content << file.rdbuf();
        const std::string text = content.str();
        ost.statsIn = static_cast<char*>(ff::av_malloc(text.size() + 1));
        if (!ost.statsIn)
            Fail("Could not allocate log buffer");
        std::memcpy(ost.statsIn, text.c_str(), text.size() + 1);
        ost.enc->stats_in = ost.statsIn;
    }
}

void TCustomTask::OpenEncoder(OutputStream& ost, int /*number*/)
{
    AVCodecContext* enc = ost.enc;
    const std::string stream = StreamText(ost.file, ost.index, ost.type);
    const AVCodec* codec = ost.encoder ? ost.encoder : ff::avcodec_find_encoder(ost.firstCodecId);
    if (!codec)
        Fail(Printf("Encoder (codec id %d) not found for output stream %s", int(enc->codec_id), stream.c_str()));
    ost.encoder = codec;
    if (ost.type == AVMEDIA_TYPE_SUBTITLE && !enc->time_base.num)
        enc->time_base = AVRational{1, 1000};
    // Remembered library options: the encoder's private table first, then the generic one; an
    // option this encoder does not have is reported, not fatal (it may belong to another kind).
    const AVDictionaryEntry* e = nullptr;
    while ((e = ff::av_dict_get(ost.codecOptions, "", e, AV_DICT_IGNORE_SUFFIX))) {
        int err = AVERROR_OPTION_NOT_FOUND;
        if (enc->priv_data && ff::av_opt_find(enc->priv_data, e->key, nullptr, 0, 0))
            err = ff::av_opt_set(enc->priv_data, e->key, e->value, 0);
        else if (ff::av_opt_find(enc, e->key, nullptr, 0, 0))
            err = ff::av_opt_set(enc, e->key, e->value, 0);
        if (err == AVERROR_OPTION_NOT_FOUND)
            LogF(llWarning, "Option %s not used by encoder %s", e->key, codec->name);
        else if (err < 0)
            LogF(llError, "Invalid value \"%s\" for option \"%s\"", e->value, e->key);
    }
    // x264 keeps its two-pass log itself, under a name of its own in the working folder unless told:
    // it goes beside this stream's log, where the passes (and only they) find it.
    if (ost.pass && !ost.passLogName.empty() && enc->priv_data && ff::av_opt_find(enc->priv_data, "stats", nullptr, 0, 0))
        ff::av_opt_set(enc->priv_data, "stats", ost.passLogName.c_str(), 0);
    int err;
    {
        std::lock_guard lock(CodecLock());
        err = ff::avcodec_open2(enc, codec, nullptr);  // thread_count 0: the libraries' automatic count
    }
    if (err < 0)
        Fail(Printf("Error while opening encoder for output stream %s - maybe incorrect parameters such as "
                    "bit_rate, rate, width or height", stream.c_str()));
    if (ff::avcodec_parameters_from_context(ost.st->codecpar, enc) < 0)
        Fail("av_mallocz fail");
    ost.st->time_base = enc->time_base;
    if (ost.type == AVMEDIA_TYPE_VIDEO) {
        ost.st->avg_frame_rate = enc->framerate;
        ost.st->sample_aspect_ratio = enc->sample_aspect_ratio;
    }
    extraSize_ += enc->extradata_size;
}

bool TCustomTask::EncoderThreadsItself(const OutputStream& ost) const
{
    // x264, libvpx and the like: threads of their own that keep every core busy.
    const AVCodec* codec = ost.encoder ? ost.encoder : ff::avcodec_find_encoder(ost.firstCodecId);
    return ost.enc && codec && (codec->capabilities & AV_CODEC_CAP_OTHER_THREADS) && ost.enc->thread_count != 1;
}

bool TCustomTask::FeedsOnlyThreadedEncoders(int istIndex) const
{
    bool feeds = false;
    for (const auto& ost : ost_) {
        if (!ost->encodingNeeded || !FeedsOutput(*ost, istIndex))
            continue;
        if (!EncoderThreadsItself(*ost))
            return false;
        feeds = true;
    }
    return feeds;
}

void TCustomTask::OpenDecoders()
{
    for (InputStream& ist : ist_) {
        if (!ist.decodingNeeded)
            continue;
        const AVCodecParameters* par = ist.st->codecpar;
        const int kind = par->codec_type == AVMEDIA_TYPE_VIDEO ? 0 : par->codec_type == AVMEDIA_TYPE_AUDIO ? 1 : 2;
        const AVCodec* codec = inputs_[ist.file].forcedDecoder[kind];
        if (!codec)
            codec = ff::avcodec_find_decoder(par->codec_id);
        const std::string stream = StreamText(ist.file, ist.index, par->codec_type);
        if (!codec)
            Fail(Printf("Decoder (codec id %d) not found for input stream %s", int(par->codec_id), stream.c_str()));
        ist.decoder = codec;
        ist.dec = ff::avcodec_alloc_context3(codec);
        if (!ist.dec || ff::avcodec_parameters_to_context(ist.dec, par) < 0)
            Fail(Printf("Error while opening decoder for input stream %s", stream.c_str()));
        ist.dec->pkt_timebase = ist.st->time_base;
        // 0: the libraries' automatic count. Side by side the batch budgets it: a decoder's
        // threads change how fast it goes, never the pictures it gives.
        ist.dec->thread_count = threads_.decoder;
        // Encoders that thread themselves leave a core idle only for moments. A decoder feeding
        // them works at a lower priority, so that it fills those moments instead of taking turns
        // with the encoders. Its worker threads start in the open and inherit the priority of
        // the thread that opens it.
        ist.yieldsToEncoders = pipelined_ && FeedsOnlyThreadedEncoders(int(&ist - ist_.data()));
        int err = 0;
        {
            std::lock_guard lock(CodecLock());
            auto open = [&] { err = ff::avcodec_open2(ist.dec, codec, nullptr); };
            if (ist.yieldsToEncoders) {
                try {
                    std::thread([&] {
                        const TLogLevelScope logScope(opt_.logLevel);
                        LowerThreadPriority(FeederNicenessSteps);
                        open();
                    }).join();
                } catch (const std::system_error&) {
                    open();  // no thread to spare: the decoder runs at the task's priority
                }
            } else {
                open();
            }
        }
        if (err < 0)
            Fail(Printf("Error while opening decoder for input stream %s", stream.c_str()));
        ist.frame = ff::av_frame_alloc();
        if (!ist.frame)
            Fail("av_mallocz fail");
    }
}
