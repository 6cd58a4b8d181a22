// Opening an input: forced format and decoders, demuxer options, program choice, stream probing
// under the codec lock, the start seek, and what the option state learns from the streams.
#include <algorithm>
#include <cmath>

#include "CustomTask.h"
#include "EngineException.h"
#include "ErrorTexts.h"
#include "FileNames.h"
#include "LibraryLoader.h"
#include "LibraryOptions.h"

namespace {

// Resolves a decoder name the user forced. An empty name gives null, meaning no decoder is forced;
// an unknown name, or one of another media type, throws EngineException, so a non-null result
// matches the type asked for.
const AVCodec* FindForcedDecoder(const std::string& name, AVMediaType type)
{
    if (name.empty())
        return nullptr;
    const AVCodec* codec = ff::avcodec_find_decoder_by_name(name.c_str());
    if (!codec)
        throw EngineException(Printf("Unknown %s '%s'", "decoder", name.c_str()));
    // The library looks names up across all media types, so "flac" given as the video decoder is
    // found and has to be turned down here.
    if (codec->type != type)
        throw EngineException(Printf("Invalid %s type '%s'", "decoder", name.c_str()));
    return codec;
}

}  // namespace

// Opens one input and appends it to inputs_. The option state opt_ is used in both directions:
// settings given for this input are read from it and then cleared, so that they don't reach the
// next input, while picture and sound settings are overwritten with what the streams report. The
// order matters: demuxer options and forced decoders must be ready before the open, programs and
// streams are known only after probing, and the start time is needed until the seek and the
// offsets are worked out.
void TCustomTask::OpenInputChecked(const std::string& fileName)
{
    TOptionState& o = opt_;
    const AVInputFormat* format = nullptr;
    if (!o.forcedFormat.empty()) {
        format = ff::av_find_input_format(o.forcedFormat.c_str());
        const std::string name = o.forcedFormat;
        // Cleared before the lookup is checked, so a bad name is not left behind for a later
        // input; the copy serves the error text.
        o.forcedFormat.clear();
        if (!format)
            Fail("Unknown input format: \"" + name + "\"");
    }

    InputFile in;
    in.name = fileName;
    in.ctx = ff::avformat_alloc_context();
    if (!in.ctx)
        Fail("avformat_alloc_context failed");
    // Closes the context on every early exit by exception. It reads in.ctx at that moment, which
    // also covers a failed avformat_open_input: that call frees the context and nulls the pointer,
    // and closing null does nothing.
    struct CloseOnFailure {
        InputFile* in;
        ~CloseOnFailure() { if (in) ff::avformat_close_input(&in->ctx); }
    } guard{&in};

    // Raw and capture inputs (opened with a forced format) take the frame and sample settings as
    // demuxer options; a detected file format decides them itself.
    AVDictionary* options = Lib().FormatOptions();
    auto setInt = [&options](const char* key, int64_t v) { ff::av_dict_set_int(&options, key, v, 0); };
    if (format) {
        if (o.audioSampleRate > 0)
            setInt("sample_rate", o.audioSampleRate);
        if (o.audioChannels > 0)
            setInt("channels", o.audioChannels);
        if (o.frameRate.num > 0)
            ff::av_dict_set(&options, "framerate", Printf("%d/%d", o.frameRate.num, o.frameRate.den).c_str(), 0);
        // The demuxer needs the full stored size, while frameWidth and frameHeight are kept
        // without the padding: 704 with 8 left and 8 right asks for 720.
        const int width = o.frameWidth + o.padLeft + o.padRight, height = o.frameHeight + o.padTop + o.padBottom;
        if (width > 0 && height > 0)
            ff::av_dict_set(&options, "video_size", Printf("%dx%d", width, height).c_str(), 0);
        if (o.pixelFormat != AV_PIX_FMT_NONE)
            ff::av_dict_set(&options, "pixel_format", ff::av_get_pix_fmt_name(o.pixelFormat), 0);
        if (o.videoChannel)
            setInt("channel", o.videoChannel);
        if (!o.videoStandard.empty())
            ff::av_dict_set(&options, "standard", o.videoStandard.c_str(), 0);
    }
    // Outside the forced-format test, so it is passed on for detected formats too.
    if (o.loopInput)
        setInt("loop", 1);

    // The dictionary is a plain pointer the guard doesn't cover, so it is freed here before the
    // exception goes on. The names are cleared as well, as they are after a successful open.
    try {
        // Slots are 0 video, 1 audio, 2 subtitle; the kinds in TLibraryOptions differ, with
        // subtitles at 3.
        in.forcedDecoder[0] = FindForcedDecoder(o.video.codecName, AVMEDIA_TYPE_VIDEO);
        in.forcedDecoder[1] = FindForcedDecoder(o.audio.codecName, AVMEDIA_TYPE_AUDIO);
        in.forcedDecoder[2] = FindForcedDecoder(o.subtitle.codecName, AVMEDIA_TYPE_SUBTITLE);
    } catch (...) {
        o.video.codecName.clear();
        o.audio.codecName.clear();
        o.subtitle.codecName.clear();
        ff::av_dict_free(&options);
        throw;
    }
    if (o.imageCodecHack)
        in.ctx->video_codec_id = AV_CODEC_ID_PGMYUV;
    in.ctx->flags |= AVFMT_FLAG_NONBLOCK;

    const std::string openName = OpenName(fileName);
    int err = ff::avformat_open_input(&in.ctx, openName.c_str(), format, &options);
    // The open takes out the entries it recognised and leaves the rest in the dictionary, so it is
    // freed whether or not the open succeeded.
    ff::av_dict_free(&options);
    if (err < 0)
        Fail(InputOpenErrorText(err, openName, format != nullptr, DisplayName(fileName)));

    {
        // Probing may open decoders, hence the lock; the block releases it before the slower seek
        // and stream work.
        std::lock_guard lock(CodecLock());
        err = ff::avformat_find_stream_info(in.ctx, nullptr);
    }
    if (err < 0 && o.verbose >= 0) {
        const std::string text = Printf("%s: could not find codec parameters", DisplayName(fileName).c_str());
        Log(llError, text);
        Fail(text);
    }

    // Programs of a transport stream are known once its tables have been read while probing.
    if (o.programId) {
        bool found = false;
        // Everything is dropped first and the chosen program's streams are switched back on. A
        // stream shared with another program therefore stays, since the others are only marked at
        // program level, and a stream in no program stays dropped.
        for (unsigned s = 0; s < in.ctx->nb_streams; ++s)
            in.ctx->streams[s]->discard = AVDISCARD_ALL;
        for (unsigned p = 0; p < in.ctx->nb_programs; ++p) {
            AVProgram* program = in.ctx->programs[p];
            if (program->id != o.programId) {
                program->discard = AVDISCARD_ALL;
                continue;
            }
            found = true;
            program->discard = AVDISCARD_DEFAULT;
            for (unsigned k = 0; k < program->nb_stream_indexes; ++k)
                in.ctx->streams[program->stream_index[k]]->discard = AVDISCARD_DEFAULT;
        }
        if (!found)
            Fail("Specified program id not found");
        o.programId = 0;
    }

    // A subtitle file starts where its first cue does: its times stay as they are.
    bool subtitlesOnly = in.ctx->nb_streams > 0;
    // Starting from nb_streams > 0 keeps an input without streams from counting as subtitles only.
    for (unsigned s = 0; s < in.ctx->nb_streams; ++s)
        subtitlesOnly &= in.ctx->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE;
    // In microseconds on the file's own clock: a start of 10 s in a file whose times begin at 1.4
    // s gives 11400000.
    int64_t timestamp = o.startTime;
    if (in.ctx->start_time != AV_NOPTS_VALUE && !subtitlesOnly)
        timestamp += in.ctx->start_time;
    in.seeked = o.startTime != 0;
    in.seekTime = timestamp;
    if (o.startTime != 0) {
        // Stream -1 means the time is in AV_TIME_BASE units, and the backward flag lands at or
        // before the position. A failed seek doesn't stop the open; seekTime still holds the
        // position asked for.
        if (ff::av_seek_frame(in.ctx, -1, timestamp, AVSEEK_FLAG_BACKWARD) < 0 && o.verbose > 0)
            LogF(llWarning, "%s: could not seek to position %0.3f", DisplayName(fileName).c_str(), timestamp / 1e6);
    }
    // Kept relative to the file's beginning for the duration below: 60 s with a 10 s seek leaves
    // 50 s, and timeTotal_ keeps the longest input.
    const int64_t seek = o.startTime;
    o.startTime = 0;

    // Each stream that isn't skipped overwrites the settings, so with several of one type the last
    // one counts.
    for (unsigned s = 0; s < in.ctx->nb_streams; ++s) {
        AVStream* st = in.ctx->streams[s];
        AVCodecParameters* par = st->codecpar;
        // Streams of programs left out do not set the frame and sample settings.
        if (st->discard == AVDISCARD_ALL && par->codec_type != AVMEDIA_TYPE_SUBTITLE)
            continue;
        switch (par->codec_type) {
        case AVMEDIA_TYPE_VIDEO: {
            // Crop options and the output's size are the upright picture's, for video stored
            // sideways too.
            const PictureTurn turn = RunTurn(*st);
            o.frameWidth = turn.UprightWidth(par->width, par->height);
            o.frameHeight = turn.UprightHeight(par->width, par->height);
            // The container's sample aspect goes before the codec's.
            const AVRational sar = st->sample_aspect_ratio.num ? st->sample_aspect_ratio : par->sample_aspect_ratio;
            // Display aspect of the stored picture: 720x576 with 16:15 samples gives 1.333, turned
            // into 0.75 when the picture is transposed. The height test avoids a division by zero.
            const double aspect = (sar.num && par->height) ? av_q2d(sar) * par->width / par->height : 4.0 / 3.0;
            o.frameAspect = turn.transpose ? 1.0 / aspect : aspect;
            o.pixelFormat = AVPixelFormat(par->format);  // none when unknown: the encoder's own then
            // These values now come from the stream, so they no longer count as given by the user.
            o.frameSizeGiven = o.frameAspectGiven = o.pixelFormatGiven = false;
            const AVRational codecRate = st->avg_frame_rate, streamRate = st->r_frame_rate;
            if (codecRate.num && streamRate.num && av_cmp_q(codecRate, streamRate) != 0)
                LogF(llInfo, "Seems stream %d codec frame rate differs from container frame rate: "
                     "%2.2f (%d/%d) -> %2.2f (%d/%d)", int(s), av_q2d(codecRate), codecRate.num, codecRate.den,
                     av_q2d(streamRate), streamRate.num, streamRate.den);
            // A rate far above the average is often just the time stamps' resolution (variable-rate
            // phone video, a 1/1000 time base): the library's guess takes the average then.
            const AVRational guessed = ff::av_guess_frame_rate(in.ctx, st, nullptr);
            // When neither rate is positive, frameRate keeps its earlier value.
            if (guessed.num > 0 && guessed.den > 0)
                o.frameRate = guessed;
            else if (streamRate.num > 0)
                o.frameRate = streamRate;
            if (o.video.disable)
                st->discard = AVDISCARD_ALL;
            else if (o.videoDiscard)
                st->discard = AVDiscard(o.videoDiscard);
            break;
        }
        case AVMEDIA_TYPE_AUDIO:
            o.audioSampleRate = par->sample_rate;
            o.audioChannels = par->ch_layout.nb_channels;
            o.audioChannelsGiven = false;
            o.audioSampleRateGiven = false;
            o.sampleFormat = AVSampleFormat(par->format);
            // Only a native-order layout carries a channel mask; for other orders that union field
            // means something else, so 0 is stored.
            o.channelLayout = par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? par->ch_layout.u.mask : 0;
            if (o.audio.disable)
                st->discard = AVDISCARD_ALL;
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            if (o.subtitle.disable)
                st->discard = AVDISCARD_ALL;
            break;
        case AVMEDIA_TYPE_DATA:
        case AVMEDIA_TYPE_ATTACHMENT:
        case AVMEDIA_TYPE_UNKNOWN:
            break;
        default:
            Fail("invalid codec_type");
        }
    }

    if (!o.inputLanguage.empty())
        for (unsigned s = 0; s < in.ctx->nb_streams; ++s)
            if (!ff::av_dict_get(in.ctx->streams[s]->metadata, "language", nullptr, 0))
                ff::av_dict_set(&in.ctx->streams[s]->metadata, "language", o.inputLanguage.c_str(), 0);
    o.inputLanguage.clear();

    // A seek at the input shortens what is left of it.
    if (in.ctx->duration != AV_NOPTS_VALUE && in.ctx->duration - seek > timeTotal_)
        timeTotal_ = std::max<int64_t>(0, in.ctx->duration - seek);
    // Unless time stamps are copied, subtracting the start position brings it to zero, plus the
    // offset the user gave: 11.4 s in the file becomes 0.
    in.tsOffset = o.copyTs ? o.inputTsOffset : o.inputTsOffset - timestamp;
    for (int s = 0; s < MaxStreams; ++s)
        in.tsScale[s] = o.tsScale[s];
    // The input isn't in the list yet, so the list's size is the index it is about to get.
    if (o.verbose >= 0)
        ff::av_dump_format(in.ctx, int(inputs_.size()), OpenName(fileName).c_str(), 0);

    o.video.codecName.clear();
    o.audio.codecName.clear();
    o.subtitle.codecName.clear();
    o.inputTsOffset = 0;
    for (double& scale : o.tsScale)
        scale = 0;
    // From here the entry in inputs_ owns the context. The guard must be disarmed, or its
    // destructor would close the context the stored copy points to.
    guard.in = nullptr;
    inputs_.push_back(in);
}
