// Library options: the generic and private option tables of the codec, format and scaler
// libraries. Values are tried on default contexts so a bad value is refused at once; the accepted
// pairs are replayed onto every context created later.
#include "LibraryOptions.h"

namespace {

const int kKindFlags[5] = {AV_OPT_FLAG_VIDEO_PARAM, AV_OPT_FLAG_AUDIO_PARAM, 0, AV_OPT_FLAG_SUBTITLE_PARAM, 0};
const AVMediaType kKindTypes[5] = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_DATA,
    AVMEDIA_TYPE_SUBTITLE, AVMEDIA_TYPE_ATTACHMENT};

// Looks a name up in a class's own table and in the private tables of all its children
// (every encoder's private options: "preset", "crf", "x264-params", ...).
const AVOption* FindInClass(const AVClass* cls, const std::string& name, int flags)
{
    const AVClass* c = cls;
    return ff::av_opt_find(&c, name.c_str(), nullptr, flags,
        AV_OPT_SEARCH_FAKE_OBJ | AV_OPT_SEARCH_CHILDREN);
}

// Whether some codec's private table (libx264's "preset", "profile", "x264-params"...) has the name.
bool IsPrivateCodecOption(const std::string& name, int flags)
{
    void* it = nullptr;
    while (const AVCodec* codec = ff::av_codec_iterate(&it)) {
        if (!codec->priv_class)
            continue;
        const AVClass* cls = codec->priv_class;
        if (ff::av_opt_find(&cls, name.c_str(), nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ))
            return true;
    }
    return false;
}

void LogRefused(const std::string& name, const std::string& value)
{
    ff::av_log(nullptr, AV_LOG_ERROR, "Invalid value \"%s\" for option \"%s\"\n", value.c_str(), name.c_str());
}

}  // namespace

TLibraryOptions::TLibraryOptions()
{
    for (int kind = 0; kind < 5; ++kind) {
        codec_[kind] = ff::avcodec_alloc_context3(nullptr);
        if (codec_[kind])
            codec_[kind]->codec_type = kKindTypes[kind];
    }
    format_ = ff::avformat_alloc_context();
    sws_ = ff::sws_alloc_context();
    if (sws_)
        ff::av_opt_set_int(sws_, "sws_flags", SWS_BICUBIC, 0);
}

TLibraryOptions::~TLibraryOptions()
{
    for (int kind = 0; kind < 5; ++kind) {
        ff::avcodec_free_context(&codec_[kind]);
        ff::av_dict_free(&codecDict_[kind]);
    }
    ff::avformat_free_context(format_);
    ff::av_dict_free(&formatDict_);
    if (sws_)
        ff::sws_freeContext(static_cast<SwsContext*>(sws_));
}

int TLibraryOptions::SwsFlags() const
{
    int64_t flags = SWS_BICUBIC;
    if (sws_)
        ff::av_opt_get_int(sws_, "sws_flags", 0, &flags);
    return int(flags);
}

bool TLibraryOptions::SetInCodec(int kind, const std::string& name, const std::string& value, bool* applied)
{
    AVCodecContext* ctx = codec_[kind];
    if (!ctx)
        return false;
    const int flags = kKindFlags[kind];
    // A private option wins over a generic one of the same name when the encoder opens ("profile"
    // is a number generically but a name for libx264), so it is taken unchecked here.
    if (!IsPrivateCodecOption(name, flags)) {
        if (!ff::av_opt_find(ctx, name.c_str(), nullptr, flags, 0))
            return false;
        if (ff::av_opt_set(ctx, name.c_str(), value.c_str(), 0) < 0) {
            *applied = false;
            return true;
        }
    }
    ff::av_dict_set(&codecDict_[kind], name.c_str(), value.c_str(), 0);
    return true;
}

bool TLibraryOptions::Set(const std::string& name, const std::string& value, bool* applied)
{
    *applied = true;
    bool known = false;
    // A name may be good for one kind and refused by another ("profile=baseline" is a video
    // encoder's option, not a number the audio table takes): refused only when no kind took it.
    bool anyAccepted = false, anyRefused = false;
    for (int kind = 0; kind < 5; ++kind) {
        bool kindApplied = true;
        if (SetInCodec(kind, name, value, &kindApplied)) {
            known = true;
            (kindApplied ? anyAccepted : anyRefused) = true;
        }
    }
    *applied = anyAccepted || !anyRefused;
    if (!known && format_) {
        if (ff::av_opt_find(format_, name.c_str(), nullptr, 0, 0)) {
            known = true;
            if (ff::av_opt_set(format_, name.c_str(), value.c_str(), 0) < 0)
                *applied = false;
            else
                ff::av_dict_set(&formatDict_, name.c_str(), value.c_str(), 0);
        } else if (FindInClass(ff::avformat_get_class(), name, 0)) {
            known = true;
            ff::av_dict_set(&formatDict_, name.c_str(), value.c_str(), 0);
        }
    }
    if (!known && sws_ && ff::av_opt_find(sws_, name.c_str(), nullptr, 0, 0)) {
        known = true;
        if (ff::av_opt_set(sws_, name.c_str(), value.c_str(), 0) < 0)
            *applied = false;
    }
    // "ab", "vb", "sbsf"-style names: the first letter picks the context, the rest is the option.
    if (!known && name.size() > 1) {
        const int kind = name[0] == 'v' ? 0 : name[0] == 'a' ? 1 : name[0] == 's' ? 3 : -1;
        if (kind >= 0)
            known = SetInCodec(kind, name.substr(1), value, applied);
    }
    if (known && !*applied)
        LogRefused(name, value);
    return known;
}

bool TLibraryOptions::SetForKind(int kind, const std::string& name, const std::string& value, bool* applied)
{
    *applied = true;
    const bool known = SetInCodec(kind, name, value, applied);
    if (known && !*applied)
        LogRefused(name, value);
    return known;
}

AVDictionary* TLibraryOptions::CodecOptions(AVMediaType type) const
{
    AVDictionary* copy = nullptr;
    for (int kind = 0; kind < 5; ++kind)
        if (kKindTypes[kind] == type)
            ff::av_dict_copy(&copy, codecDict_[kind], 0);
    return copy;
}

AVDictionary* TLibraryOptions::FormatOptions() const
{
    AVDictionary* copy = nullptr;
    ff::av_dict_copy(&copy, formatDict_, 0);
    return copy;
}
