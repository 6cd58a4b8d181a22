// Creation of output streams and their encoder contexts from the pending option state.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "CustomTask.h"
#include "EngineException.h"
#include "ErrorTexts.h"
#include "LibraryOptions.h"
#include "VideoPicture.h"

namespace {

// Encoders of the old libraries that today's have replaced.
const char* SuccessorEncoder(const std::string& name)
{
    // Consulted by FindEncoder after the name itself was not found, so a build that does have
    // libfdk_aac still uses it.
    static const std::pair<const char*, const char*> kSuccessors[] = {
        {"libfaac", "aac"}, {"libvo_aacenc", "aac"}, {"libaacplus", "aac"}, {"libfdk_aac", "aac"},
        {"libdirac", "vc2"}, {"libschroedinger", "vc2"}, {"libvo_amrwbenc", "aac"},
        {"libopencore_amrnb", "aac"}, {"libxvid", "mpeg4"},
    };
    for (auto [old, successor] : kSuccessors)
        if (name == old)
            return successor;
    return nullptr;
}

// Looks the name up as given, then its successor, and throws when neither exists or the codec is
// of another kind. usedName receives the name of the codec found, which differs from the request
// when a successor stepped in.
const AVCodec* FindEncoder(const std::string& name, AVMediaType type, std::string* usedName)
{
    const AVCodec* codec = ff::avcodec_find_encoder_by_name(name.c_str());
    if (!codec)
        if (const char* successor = SuccessorEncoder(name))
            codec = ff::avcodec_find_encoder_by_name(successor);
    if (!codec)
        throw EngineException(Printf("Unknown %s '%s'", "encoder", name.c_str()));
    if (codec->type != type)
        throw EngineException(Printf("Invalid %s type '%s'", "encoder", name.c_str()));
    *usedName = codec->name;
    return codec;
}

// The format's own codec, or a common one it accepts when this build has no encoder for it
// (3GP's AMR audio, for example).
const AVCodec* GuessEncoder(const AVOutputFormat* format, const char* fileName, AVMediaType type)
{
    // When the guess names no codec with an encoder here, the fallback is tried. The result can be
    // null, and NewStream then makes a context without an encoder.
    const AVCodecID id = ff::av_guess_codec(format, nullptr, fileName, nullptr, type);
    if (const AVCodec* codec = ff::avcodec_find_encoder(id))
        return codec;
    const AVCodecID fallback = type == AVMEDIA_TYPE_VIDEO ? AV_CODEC_ID_MPEG4 : AV_CODEC_ID_AAC;
    if (type != AVMEDIA_TYPE_SUBTITLE && ff::avformat_query_codec(format, fallback, FF_COMPLIANCE_NORMAL) == 1)
        return ff::avcodec_find_encoder(fallback);
    return nullptr;
}

// Generic options go into the context now (bit rates, GOP...) so later steps see them; options
// of the encoder's private table are left for its opening.
void ApplyGenericOptions(AVCodecContext* enc, AVDictionary* options)
{
    const AVDictionaryEntry* e = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, so handing back the previous
    // one walks the whole dictionary.
    while ((e = ff::av_dict_get(options, "", e, AV_DICT_IGNORE_SUFFIX))) {
        // A key found in both tables counts as the encoder's own and is skipped here. priv_data is
        // null when the context was made without an encoder.
        if (enc->priv_data && ff::av_opt_find(enc->priv_data, e->key, nullptr, 0, 0))
            continue;
        ff::av_opt_set(enc, e->key, e->value, 0);
    }
}

// Entries read "start,end,q" and are parted by slashes. A positive q is a fixed scale, a negative
// one a percentage factor: "0,100,5/101,200,-50" gives frames 0 to 100 qscale 5 with factor 1.0,
// and frames 101 to 200 qscale 0 with factor 0.5.
void ParseRcOverride(AVCodecContext* enc, const std::string& text)
{
    const char* p = text.c_str();
    int count = 0;
    while (*p) {
        int start = 0, end = 0, q = 0;
        if (std::sscanf(p, "%d,%d,%d", &start, &end, &q) != 3)
            throw EngineException("error parsing rc_override");
        // The array must come from the library's allocator, because the codec context frees it
        // together with itself.
        enc->rc_override = static_cast<RcOverride*>(
            ff::av_realloc_array(enc->rc_override, count + 1, sizeof(RcOverride)));
        if (!enc->rc_override)
            throw EngineException("error parsing rc_override");
        RcOverride& r = enc->rc_override[count++];
        r.start_frame = start;
        r.end_frame = end;
        r.qscale = q > 0 ? q : 0;
        r.quality_factor = q > 0 ? 1.0f : -q / 100.0f;
        enc->rc_override_count = count;
        // The search starts at the entry just read and finds the slash that ends it. A slash at
        // the very end of the text stops the loop, as nothing follows it.
        p = std::strchr(p, '/');
        if (!p)
            break;
        ++p;
    }
}

// The rate the encoder is opened with; its time base is one picture. Encoders with a fixed list of
// rates (MPEG-1/2) take the nearest one, and MPEG-4 stores the time base's denominator in 16 bits:
// a rate like 1000000/66667 becomes the nearest fraction that fits (15/1).
AVRational EncoderFrameRate(const AVCodecContext* enc, const AVCodec* encoder, AVRational wanted, bool forced)
{
    // MPEG-1's list ends with rates outside its standard, which its encoder refuses unless told
    // to be unofficial: the nearest is looked for among the standard's eight then.
    static const AVRational kMpeg1Rates[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1},
        {60000, 1001}, {60, 1}, {0, 0}};
    // A rate with a zero or negative part becomes 25/1 before it is compared with the list.
    AVRational rate = wanted.num > 0 && wanted.den > 0 ? wanted : AVRational{25, 1};
    const AVRational* rates = encoder ? encoder->supported_framerates : nullptr;
    if (rates && encoder->id == AV_CODEC_ID_MPEG1VIDEO && enc->strict_std_compliance > FF_COMPLIANCE_UNOFFICIAL)
        rates = kMpeg1Rates;
    // A forced rate skips the list, even when the encoder does not name it.
    if (rates && !forced)
        rate = rates[ff::av_find_nearest_q_idx(rate, rates)];
    // The numerator is limited too, and it is the part that matters: it becomes the time base's
    // denominator. 30000/1001 fits and stays as it is.
    if (encoder && encoder->id == AV_CODEC_ID_MPEG4)
        ff::av_reduce(&rate.num, &rate.den, rate.num, rate.den, 65535);
    return rate;
}

// The copy is made with av_malloc because the codec context frees its matrices itself. It reads 64
// entries without checking, so callers test the size first; a failed allocation gives null.
uint16_t* CopyMatrix(const std::vector<uint16_t>& m)
{
    auto* copy = static_cast<uint16_t*>(ff::av_malloc(64 * sizeof(uint16_t)));
    for (int i = 0; copy && i < 64; ++i)
        copy[i] = m[i];
    return copy;
}

// Containers that hold one audio stream, or that players read only the first of.
bool HoldsOneAudioTrack(const AVOutputFormat* format)
{
    if (format->video_codec == AV_CODEC_ID_NONE)
        return true;
    for (const char* name : {"mp3", "mp2", "wav", "flv", "3gp", "3g2", "swf", "rm", "amr", "dv", "avm2"})
        if (std::strcmp(format->name, name) == 0)
            return true;
    return false;
}

// Compares whole names, so "matroska" does not match the WebM writer, which PlanSubtitle treats
// apart.
bool IsFormat(const AVOutputFormat* format, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (std::strcmp(format->name, name) == 0)
            return true;
    return false;
}

// What PlanSubtitle decides for one track: copied, converted with the named encoder, or left out.
// The strings are literals, so nothing has to be freed.
struct SubtitlePlan {
    bool keep = false;
    bool copy = false;
    // Null for a copied track as well as for one left out.
    const char* encoder = nullptr;
    const char* why = nullptr;  // when left out
};

// Matroska keeps subtitles as they are; MP4 and MOV take text as mov_text, WebM as WebVTT; the
// rest hold none.
SubtitlePlan PlanSubtitle(const AVOutputFormat* format, AVCodecID id)
{
    // Null for an id the library does not know; text and bitmap are then both false.
    const AVCodecDescriptor* d = ff::avcodec_descriptor_get(id);
    // Converting needs the text decoded: without a decoder it is left out, not the whole run failed.
    const bool text = d && (d->props & AV_CODEC_PROP_TEXT_SUB) && ff::avcodec_find_decoder(id);
    // Changes just the wording of the reason, since no branch converts pictures to text.
    const bool bitmap = d && (d->props & AV_CODEC_PROP_BITMAP_SUB);
    SubtitlePlan plan;
    // The sound-only Matroska writer answers no codec query: the kinds Matroska stores.
    static const AVCodecID kMatroskaSubtitles[] = {AV_CODEC_ID_SUBRIP, AV_CODEC_ID_ASS, AV_CODEC_ID_SSA,
        AV_CODEC_ID_WEBVTT, AV_CODEC_ID_DVD_SUBTITLE, AV_CODEC_ID_HDMV_PGS_SUBTITLE, AV_CODEC_ID_DVB_SUBTITLE};
    if (IsFormat(format, {"matroska"})) {
        // The query can also answer with a negative value for "not known", hence the test for
        // exactly 1 and the list behind it. Copying is tried before converting, so text turns into
        // subrip only when its own form cannot be stored.
        if (ff::avformat_query_codec(format, id, FF_COMPLIANCE_NORMAL) == 1 ||
            std::find(std::begin(kMatroskaSubtitles), std::end(kMatroskaSubtitles), id) != std::end(kMatroskaSubtitles))
            plan = {true, true, nullptr, nullptr};
        else if (text)
            plan = {true, false, "subrip", nullptr};
        else
            plan.why = "this subtitle codec";
    } else if (IsFormat(format, {"mp4", "mov", "ipod"})) {
        // Text is converted even when it already is mov_text; this branch copies nothing.
        if (text)
            plan = {true, false, "mov_text", nullptr};
        else
            plan.why = bitmap ? "picture subtitles" : "this subtitle codec";
    } else if (IsFormat(format, {"webm"})) {
        if (text)
            plan = {true, false, "webvtt", nullptr};
        else
            plan.why = bitmap ? "picture subtitles" : "this subtitle codec";
    } else {
        // Completes the caller's message "holds no %s", as do the other reasons.
        plan.why = "subtitles";
    }
    return plan;
}

// The text belongs to the stream's metadata and holds only as long as that entry does. "und" is
// the ISO 639 code for an undetermined language.
const char* LanguageOf(const AVStream& st)
{
    const AVDictionaryEntry* e = ff::av_dict_get(st.metadata, "language", nullptr, 0);
    return e ? e->value : "und";
}

}  // namespace

// Collects the wanted tracks first, then makes the sound streams and after them the subtitle
// streams, each pinned to its source. The pending options in opt_ serve as the way to pass
// settings to NewStream, which empties them, so they are put back before each track and cleared at
// the end.
void TCustomTask::NewTrackStreams(AVFormatContext* oc, int fileIndex, bool useAudio, bool useSubtitle, bool join)
{
    TOptionState& o = opt_;
    const AVFormatContext* in = inputs_[0].ctx;
    std::vector<int> chosen;
    if (o.tracks == "all") {
        for (unsigned s = 0; s < in->nb_streams; ++s)
            chosen.push_back(int(s));
    } else {
        // A list such as "0,2": strtol stops at the separator and the next round starts one
        // character after it.
        const char* p = o.tracks.c_str();
        while (*p) {
            char* end = nullptr;
            const int n = int(std::strtol(p, &end, 10));
            if (n >= int(in->nb_streams))
                Fail(Printf("Input #0 has no stream #0.%d", n));
            chosen.push_back(n);
            p = *end ? end + 1 : end;
        }
    }
    std::vector<const AVStream*> audio;
    std::vector<std::pair<int, const AVStream*>> subtitles;  // input, stream
    const int burned = BurnedStream();
    for (int s : chosen) {
        // The burned track's number is compared with streams of the first input, the one that
        // chosen refers to.
        const AVStream* st = in->streams[s];
        // A burned track is in the picture: not kept beside it too.
        if (st->discard == AVDISCARD_ALL || s == burned)
            continue;
        if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            audio.push_back(st);
        else if (st->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE)
            subtitles.emplace_back(0, st);
    }
    // Subtitle files given after the video come after its own subtitles; a join has none.
    for (size_t f = 1; f < inputs_.size() && !join; ++f)
        for (unsigned s = 0; s < inputs_[f].ctx->nb_streams; ++s) {
            // The track list does not apply to these inputs: each of their subtitle streams that
            // is not discarded is taken.
            const AVStream* st = inputs_[f].ctx->streams[s];
            if (st->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE && st->discard != AVDISCARD_ALL)
                subtitles.emplace_back(int(f), st);
        }

    // A sound file keeps one track too: its players play the first only.
    if (useAudio && audio.size() > 1 && (HoldsOneAudioTrack(oc->oformat) || oc->nb_streams == 0)) {
        // The first track is kept unless one is marked as default. An output without streams so
        // far counts as a sound file, so a video stream has to be created before this method is
        // called.
        const AVStream* kept = audio[0];
        for (const AVStream* st : audio)
            if (st->disposition & AV_DISPOSITION_DEFAULT) {
                kept = st;
                break;
            }
        LogF(llInfo, "%s keeps one audio track: #0.%d (%s), leaving out %d other%s",
            oc->nb_streams == 0 ? "A sound file" : oc->oformat->name, kept->index, LanguageOf(*kept),
            int(audio.size()) - 1, audio.size() > 2 ? "s" : "");
        // Has to follow the message, which counts the tracks left out from the full list: three
        // tracks give "2 others".
        audio = {kept};
    }
    // Copies are needed because NewStream resets the kind it used; without them the second track
    // would lose its codec, bitstream filters and language.
    const TKindOptions audioKind = o.audio, subtitleKind = o.subtitle;
    try {
        for (const AVStream* st : useAudio ? audio : std::vector<const AVStream*>()) {
            o.audio = audioKind;
            NewAudioTrack(oc, fileIndex, *st);
        }
    } catch (const EngineException& e) {
        Fail(std::string("new_audio_stream fail: ") + e.what());
    }
    try {
        for (const auto& [file, st] : useSubtitle ? subtitles : decltype(subtitles)()) {
            const AVCodecID id = st->codecpar->codec_id;
            o.subtitle = subtitleKind;
            // The plan applies when neither a codec nor a copy was asked for. An explicit choice
            // goes to NewStream as it is.
            if (o.subtitle.codecName.empty() && !o.subtitle.copy) {
                const SubtitlePlan plan = PlanSubtitle(oc->oformat, id);
                if (!plan.keep) {
                    LogF(llInfo, "Subtitle #%d.%d (%s, %s) left out: %s holds no %s", file, st->index,
                        ff::avcodec_get_name(id), LanguageOf(*st), oc->oformat->name, plan.why);
                    continue;
                }
                o.subtitle.copy = plan.copy;
                if (plan.encoder)
                    o.subtitle.codecName = plan.encoder;
            }
            NewStream(oc, fileIndex, AVMEDIA_TYPE_SUBTITLE);
            // NewStream appends the stream as its last step, so back() is the one just made.
            // pinnedFile tells apart equal stream numbers of different inputs.
            ost_.back()->pinned = st->index;
            ost_.back()->pinnedFile = file;
        }
    } catch (const EngineException& e) {
        Fail(std::string("new_subtitle_stream fail: ") + e.what());
    }
    // NewStream clears these only when it is called. With no track made, the settings would
    // otherwise pass to the next output.
    o.subtitle = TKindOptions();
    o.audio = TKindOptions();
}

// Lends the track's channels and rate to opt_, where SetupAudioEncoder reads them, and puts the
// old values back on both ways out. The next track is then compared with the output's settings and
// not with this track's.
void TCustomTask::NewAudioTrack(AVFormatContext* oc, int fileIndex, const AVStream& source)
{
    // Each track keeps its own channels up to the output's count, and its own rate unless one was given.
    TOptionState& o = opt_;
    const int channels = o.audioChannels;
    const bool channelsGiven = o.audioChannelsGiven;
    const uint64_t layout = o.channelLayout;
    const int rate = o.audioSampleRate;
    const AVCodecParameters* par = source.codecpar;
    const int own = par->ch_layout.nb_channels;
    // With 6 channels given, a stereo track stays at 2; with 2 given, a 6-channel track is left to
    // be mixed down to 2. With none given, the track's own count holds.
    if (own > 0 && (!channelsGiven || own < channels)) {
        o.audioChannels = own;
        // Only a native-order layout has a mask. Zero makes SetupAudioEncoder take the default
        // layout for the count.
        o.channelLayout = par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? par->ch_layout.u.mask : 0;
        // Marks the count as coming from the source, which allows SetupAudioEncoder to move to a
        // layout the encoder takes.
        o.audioChannelsGiven = false;
    }
    if (!o.audioSampleRateGiven && par->sample_rate > 0)
        o.audioSampleRate = par->sample_rate;
    try {
        NewStream(oc, fileIndex, AVMEDIA_TYPE_AUDIO);
    } catch (...) {
        // Without this a failed track would leave its channels and rate in opt_ when the exception
        // passes on.
        o.audioChannels = channels;
        o.audioChannelsGiven = channelsGiven;
        o.channelLayout = layout;
        o.audioSampleRate = rate;
        throw;
    }
    ost_.back()->pinned = source.index;
    o.audioChannels = channels;
    o.audioChannelsGiven = channelsGiven;
    o.channelLayout = layout;
    o.audioSampleRate = rate;
}

// Turns the pending options of one kind into an output stream, with an encoder context unless the
// stream is copied. Those options are used up: they are reset once the stream is set up, so each
// stream needs its own.
void TCustomTask::NewStream(AVFormatContext* oc, int fileIndex, AVMediaType type)
{
    TOptionState& o = opt_;
    TKindOptions& kind = type == AVMEDIA_TYPE_VIDEO ? o.video : type == AVMEDIA_TYPE_AUDIO ? o.audio : o.subtitle;
    AVStream* st = ff::avformat_new_stream(oc, nullptr);
    if (!st)
        Fail("Could not alloc stream");
    auto ost = std::make_unique<OutputStream>();
    // number counts over all outputs of the task, while index is the place within this file.
    ost->number = int(ost_.size());
    ost->file = fileIndex;
    ost->index = st->index;
    ost->st = st;
    ost->type = type;
    ost->copy = kind.copy;
    ost->language = kind.language;
    ost->bsfNames = kind.bitstreamFilters;
    st->codecpar->codec_type = type;
    st->codecpar->codec_tag = kind.codecTag;

    if (!kind.copy) {
        std::string name;
        if (!kind.codecName.empty())
            ost->encoder = FindEncoder(kind.codecName, type, &name);
        else
            ost->encoder = GuessEncoder(oc->oformat, oc->url, type);
        // Without an encoder the context gets general defaults and no codec id.
        ost->enc = ff::avcodec_alloc_context3(ost->encoder);
        if (!ost->enc)
            Fail("Could not alloc stream");
        AVCodecContext* enc = ost->enc;
        enc->codec_type = type;
        if (ost->encoder)
            enc->codec_id = ost->encoder->id;
        ost->firstCodecId = enc->codec_id;
        enc->codec_tag = kind.codecTag;
        // Set before the options are applied, so a thread count among them wins.
        enc->thread_count = o.threadCount;
        ost->codecOptions = Lib().CodecOptions(type);
        // Comes before the setup calls, which read what it may change: the compliance level
        // decides rates and pixel formats, and the buffer size gives the starting fill.
        ApplyGenericOptions(enc, ost->codecOptions);
        if (oc->oformat->flags & AVFMT_GLOBALHEADER)
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (type == AVMEDIA_TYPE_VIDEO)
            SetupVideoEncoder(*ost, oc);
        else if (type == AVMEDIA_TYPE_AUDIO)
            SetupAudioEncoder(*ost, oc);
    } else if (type == AVMEDIA_TYPE_VIDEO) {
        // A copied video has no encoder context to hold the aspect, so it is kept in the stream
        // alone.
        ost->aspect = o.frameAspect;
    }
    if (!ost->language.empty())
        ff::av_dict_set(&st->metadata, "language", ost->language.c_str(), 0);

    kind = TKindOptions();
    // The pixel format lies outside TKindOptions and needs its own reset, or the next video stream
    // would inherit it as if given.
    if (type == AVMEDIA_TYPE_VIDEO) {
        o.pixelFormat = AV_PIX_FMT_NONE;
        o.pixelFormatGiven = false;
    }
    // Appended last, so a setup that throws adds nothing to ost_.
    ost_.push_back(std::move(ost));
}

// Turns the shape of the whole picture into that of one pixel: 16/9 at 720x576 gives 1.7778 * 576
// / 720 = 1.4222, reduced to 64/45. Both parts are held to 255. Without a width a 4:3 frame is
// assumed, and a result of zero or less leaves the context's value alone.
void SetEncoderAspect(AVCodecContext* enc, double displayAspect)
{
    const double sar = enc->width ? displayAspect * enc->height / enc->width : displayAspect * 3.0 / 4.0;
    if (sar > 0) {
        int num = 0, den = 0;
        ff::av_reduce(&num, &den, int64_t(std::llround(sar * 1e6)), 1000000, 255);
        enc->sample_aspect_ratio = AVRational{num, den};
    }
}

namespace {

// Under normal compliance the MJPEG encoder takes full-range pictures only: the nearest of them,
// as the ffmpeg tool chooses; the scaler widens the range.
AVPixelFormat FullRangeJpegFormat(AVPixelFormat format)
{
    // The 4:2:2 and 4:4:4 formats keep their colour resolution; the rest, AV_PIX_FMT_NONE
    // included, become 4:2:0.
    switch (format) {
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUVJ422P;
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUVJ444P;
    default:
        return AV_PIX_FMT_YUVJ420P;
    }
}

}  // namespace

// Sets the wanted format if the encoder takes it and a replacement if not. An encoder without a
// list keeps whatever was asked for, except AV_PIX_FMT_NONE.
void SetEncoderPixelFormat(OutputStream& ost, AVPixelFormat format)
{
    AVCodecContext* enc = ost.enc;
    enc->pix_fmt = format;
    // Returns before the list is looked at, so this choice is not replaced by its first entry.
    if (ost.encoder && ost.encoder->id == AV_CODEC_ID_MJPEG && enc->strict_std_compliance > FF_COMPLIANCE_UNOFFICIAL) {
        enc->pix_fmt = FullRangeJpegFormat(format);
        return;
    }
    if (ost.encoder && ost.encoder->pix_fmts) {
        bool supported = false;
        for (const AVPixelFormat* p = ost.encoder->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
            supported |= *p == enc->pix_fmt;
        // With compliance relaxed below normal, MJPEG may keep these two limited-range formats
        // although its list does not name them.
        const bool mjpegKeep = ost.encoder->id == AV_CODEC_ID_MJPEG && enc->strict_std_compliance < 0 &&
            (enc->pix_fmt == AV_PIX_FMT_YUV420P || enc->pix_fmt == AV_PIX_FMT_YUV422P);
        // The list's first entry also serves when no format was set, since AV_PIX_FMT_NONE only
        // ends the list.
        if (!supported && !mjpegKeep)
            enc->pix_fmt = ost.encoder->pix_fmts[0];
    } else if (format == AV_PIX_FMT_NONE) {
        enc->pix_fmt = AV_PIX_FMT_YUV420P;  // an encoder without a list takes the common format
    }
}

void TCustomTask::SetupVideoEncoder(OutputStream& ost, AVFormatContext* oc)
{
    TOptionState& o = opt_;
    AVCodecContext* enc = ost.enc;
    // Bit 0 asks for global headers whatever the container; a value of 0 leaves it to the
    // container. Bit 1, tested below, asks for headers at the keyframes, so 3 sets both flags.
    if (o.videoGlobalHeader & 1)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    else if (o.videoGlobalHeader == 0 && (oc->oformat->flags & AVFMT_GLOBALHEADER))
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (o.videoGlobalHeader & 2)
        enc->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;

    // Uses the compliance level already in the context, so the generic options have to be applied
    // by now.
    const AVRational rate = EncoderFrameRate(enc, ost.encoder, o.frameRate, o.forceFps);
    enc->framerate = rate;
    // One tick per picture: 30000/1001 frames a second gives a time base of 1001/30000.
    enc->time_base = AVRational{rate.den, rate.num};
    // The encoder sees the padded picture: 640 wide with 40 on each side is opened at 720. The
    // aspect call below divides by this width, so the size must be set first.
    enc->width = o.frameWidth + o.padLeft + o.padRight;
    enc->height = o.frameHeight + o.padTop + o.padBottom;
    SetEncoderAspect(enc, o.frameAspect);
    SetEncoderPixelFormat(ost, o.pixelFormat);
    // The values just set may be mere defaults; these flags note which of them the user did not
    // give.
    ost.sizeFromInput = !o.frameSizeGiven;
    ost.aspectFromInput = !o.frameAspectGiven;
    ost.pixelFormatFromInput = !o.pixelFormatGiven;
    // A group size of zero makes every picture an intra picture.
    if (o.intraOnly)
        enc->gop_size = 0;
    if (o.videoQScale > 0 || o.sameQuality) {
        enc->flags |= AV_CODEC_FLAG_QSCALE;
        // The library counts quality in lambda units, 118 to one step of scale: a scale of 2 gives
        // 236. sameQuality without a scale starts from 1, which is 118.
        enc->global_quality = int(FF_QP2LAMBDA * (o.videoQScale > 0 ? o.videoQScale : 1.0));
    }
    // Anything but a full table of 64 is passed over, which also meets CopyMatrix's condition.
    if (o.intraMatrix.size() == 64)
        enc->intra_matrix = CopyMatrix(o.intraMatrix);
    if (o.interMatrix.size() == 64)
        enc->inter_matrix = CopyMatrix(o.interMatrix);
    if (!o.rcOverride.empty())
        ParseRcOverride(enc, o.rcOverride);
    // A value from the options stays. Otherwise the buffer starts three quarters full: 1000000
    // gives 750000, and no buffer size gives 0.
    if (!enc->rc_initial_buffer_occupancy)
        enc->rc_initial_buffer_occupancy = enc->rc_buffer_size * 3 / 4;
    // The option counts in bits from 8, the context from 0, so 10 becomes 2.
    enc->intra_dc_precision = o.intraDcPrecision - 8;
    if (o.psnr)
        enc->flags |= AV_CODEC_FLAG_PSNR;
    if (o.pass == 1)
        enc->flags |= AV_CODEC_FLAG_PASS1;
    else if (o.pass == 2)
        enc->flags |= AV_CODEC_FLAG_PASS2;
    // From here on the settings are copied into the stream, because opt_ is shared and can change
    // before the stream is used.
    ost.pass = o.pass;
    ost.passLogName = o.passLogName;
    ost.padTop = o.padTop;
    ost.padBottom = o.padBottom;
    ost.padLeft = o.padLeft;
    ost.padRight = o.padRight;
    ost.cropTop = o.cropTop;
    ost.cropBottom = o.cropBottom;
    ost.cropLeft = o.cropLeft;
    ost.cropRight = o.cropRight;
    for (int i = 0; i < 3; ++i)
        ost.padColor[i] = o.padColor[i];
    // yadif goes to the front so that the user's filters, a scaler for instance, get whole frames
    // and not interlaced ones.
    ost.filters = o.deinterlace ? (o.filters.empty() ? "yadif" : "yadif," + o.filters) : o.filters;
    ost.aspect = o.frameAspect;
}

// Fills sample format, layout and rate from opt_, moving each to something the encoder lists where
// it has a list. A channel count the user gave is the exception and stays.
void TCustomTask::SetupAudioEncoder(OutputStream& ost, AVFormatContext*)
{
    TOptionState& o = opt_;
    AVCodecContext* enc = ost.enc;
    // The very low limit means "not set", so zero and ordinary negative qualities can still be
    // used.
    if (o.audioQScale > -99999.0) {
        enc->flags |= AV_CODEC_FLAG_QSCALE;
        enc->global_quality = int(FF_QP2LAMBDA * o.audioQScale);
    }
    const int channels = o.audioChannels > 0 ? o.audioChannels : 2;
    enc->sample_fmt = o.sampleFormat;
    if (ost.encoder && ost.encoder->sample_fmts) {
        bool supported = false;
        for (const AVSampleFormat* f = ost.encoder->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
            supported |= *f == enc->sample_fmt;
        if (!supported)
            enc->sample_fmt = ost.encoder->sample_fmts[0];
    }
    ff::av_channel_layout_uninit(&enc->ch_layout);
    // The mask has to agree with the count: 0x3F has six bits and serves for 6 channels, but with
    // 2 channels the default stereo layout is taken.
    if (o.channelLayout && __builtin_popcountll(o.channelLayout) == channels)
        ff::av_channel_layout_from_mask(&enc->ch_layout, o.channelLayout);
    else
        ff::av_channel_layout_default(&enc->ch_layout, channels);
    if (!o.audioChannelsGiven && ost.encoder && ost.encoder->ch_layouts) {
        // The input's layout decided, and the encoder cannot take it: its nearest one, which the
        // resampler mixes down (or up) to.
        const AVChannelLayout* best = nullptr;
        // Layouts are compared and not just counts, so a layout with the right number of channels
        // but other speakers still counts as unsupported.
        bool supported = false;
        for (const AVChannelLayout* l = ost.encoder->ch_layouts; l->nb_channels; ++l) {
            supported |= ff::av_channel_layout_compare(l, &enc->ch_layout) == 0;
            const auto distance = [channels](const AVChannelLayout* c) {
                // Fewer channels before more: a mix down loses less than an invented channel.
                return c->nb_channels <= channels ? 2 * (channels - c->nb_channels) : 2 * (c->nb_channels - channels) + 1;
            };
            // For 6 channels the distances are 0 for 6, 2 for 5, 3 for 7 and 4 for 4. An encoder
            // with mono and stereo gets stereo, 8 against 10. Of equal distances the first in the
            // list stays.
            if (!best || distance(l) < distance(best))
                best = l;
        }
        if (!supported && best) {
            LogF(llInfo, "%s takes no %d-channel sound: mixing to %d channels", ost.encoder->name, channels,
                best->nb_channels);
            ff::av_channel_layout_uninit(&enc->ch_layout);
            // Copied, since the list belongs to the encoder while the context frees its own
            // layout.
            ff::av_channel_layout_copy(&enc->ch_layout, best);
        }
    }
    int rate = o.audioSampleRate > 0 ? o.audioSampleRate : 44100;
    // An encoder with a fixed list of rates gets the nearest one instead of failing to open.
    if (ost.encoder && ost.encoder->supported_samplerates) {
        int best = ost.encoder->supported_samplerates[0];
        // The list ends with 0. From 44100, 48000 and 32000, a wish for 22000 gets 32000; on a tie
        // the earlier entry stays.
        for (const int* r = ost.encoder->supported_samplerates; *r; ++r)
            if (std::abs(*r - rate) < std::abs(best - rate))
                best = *r;
        if (best != rate)
            LogF(llWarning, "Sample rate %d not supported by %s, using %d", rate, ost.encoder->name, best);
        rate = best;
    }
    enc->sample_rate = rate;
    // One tick per sample, so it has to follow the final choice of rate.
    enc->time_base = AVRational{1, rate};
}
