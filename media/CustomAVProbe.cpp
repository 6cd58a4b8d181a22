// Opening, attaching, counting and summarising of the probe.
#include "CustomAVProbe.h"

#include <cstdlib>
#include <filesystem>

#include "AVProbeReport.h"
#include "EngineException.h"
#include "FileNames.h"
#include "LibraryLoader.h"
#include "MediaApi.h"
#include "OpenErrors.h"
#include "PictureTurn.h"
#include "ProbeText.h"
#include "TextFormat.h"


namespace {

constexpr AVRational kMicrosecond{1, AV_TIME_BASE};
const char* const kFileNotLoaded = "file not loaded.";

// A stream is usable when its codec is known and, for pictures and sound, its size or rate is.
bool HasCodecParameters(const AVCodecParameters& parameters)
{
    // Without a codec there is nothing to decode, whatever the sizes say. Kinds other than video
    // and audio, such as subtitles, pass with a known codec alone.
    if (parameters.codec_id == AV_CODEC_ID_NONE)
        return false;
    if (parameters.codec_type == AVMEDIA_TYPE_VIDEO)
        return parameters.width > 0 && parameters.height > 0;
    if (parameters.codec_type == AVMEDIA_TYPE_AUDIO)
        return parameters.sample_rate > 0 && parameters.ch_layout.nb_channels > 0;
    return true;
}

// What the container says of its streams, for a refusal: "video codec tag ZZZZ, audio pcm_s16le".
std::string StreamsFound(const AVFormatContext& context)
{
    // Stays empty when the container has no streams, and OpenMedia then leaves the bracketed part
    // out of its message.
    std::string found;
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const AVCodecParameters& p = *context.streams[i]->codecpar;
        const char* kind = ff::av_get_media_type_string(p.codec_type);
        found += found.empty() ? "" : ", ";
        found += kind ? kind : "unknown";
        // The name of a known codec comes first, then the four-character tag the container stored,
        // and plain words when there is neither.
        if (p.codec_id != AV_CODEC_ID_NONE) {
            found += std::string(" ") + ff::avcodec_get_name(p.codec_id);
        } else if (p.codec_tag) {
            char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
            found += std::string(" codec tag ") + ff::av_fourcc_make_string(tag, p.codec_tag);
        } else {
            found += " of an unknown codec";
        }
    }
    return found;
}

// Leading number of a tag such as "2009-05-01" or "3/12"; 0 when none.
int LeadingNumber(const std::string& text)
{
    return int(std::strtol(text.c_str(), nullptr, 10));
}

std::int64_t ToMicroseconds(std::int64_t value, AVRational timeBase)
{
    return ff::av_rescale_q(value, timeBase, kMicrosecond);
}

// A time base with denominator 0 would divide by zero in every later conversion.
void RepairTimeBase(AVStream& stream)
{
    // A time base of 5/0 becomes 5/5, one second per tick, and 0/0 becomes 0/1, which turns times
    // into 0. The change is made in the library's own stream, so later readers of it see the
    // repaired value.
    if (stream.time_base.den == 0)
        stream.time_base.den = stream.time_base.num != 0 ? stream.time_base.num : 1;
}

}  // namespace

// Derived parts are already gone here, so just the context is released. One that was attached is
// left to its owner.
TCustomAVProbe::~TCustomAVProbe()
{
    CloseContext();
}

bool TCustomAVProbe::LibrariesLoaded() const
{
    return TLibraryLoader::Instance().IsSetLoaded(ProbeLibraries);
}

bool TCustomAVProbe::LoadLibraries(const std::string& folder)
{
    TLibraryLoader& loader = TLibraryLoader::Instance();
    loader.SetFolder(folder);
    if (loader.LoadSet(ProbeLibraries))
        return true;
    // The loader's text is kept for the caller to show; a successful load leaves an earlier
    // failure text standing.
    lastFailure_ = loader.LastError();
    return false;
}

// Must run before the library functions are used. It throws where other failures return false, and
// names the first library found missing.
void TCustomAVProbe::CheckLibraries() const
{
    const TLibraryLoader& loader = TLibraryLoader::Instance();
    if (!loader.IsLoaded(libAvCodec))
        throw EngineException("LibAVCodec not loaded.");
    if (!loader.IsLoaded(libAvFormat))
        throw EngineException("LibAVFormat not loaded.");
    if (!loader.IsLoaded(libAvUtil))
        throw EngineException("LibAVUtil not loaded.");
    if (!loader.IsLoaded(libSwScale))
        throw EngineException("LibSwScale not loaded.");
}

void TCustomAVProbe::Report(TLogLevel level, const std::string& text)
{
    TEngineLogger::Instance().Log(this, level, text);
    // The text is kept whatever its level, so warnings and notes such as the end of a stream also
    // replace the last failure.
    lastFailure_ = text;
}

// Closes the old file, opens the new one, reads its stream parameters and fills the summary. After
// a failed open the probe is empty and lastFailure_ says why.
bool TCustomAVProbe::OpenMedia(const std::string& fileName, const std::string& forcedFormat)
{
    // Stands outside the try block, so a missing library reaches the caller as an exception and
    // the file opened before stays open.
    CheckLibraries();
    CloseMedia();
    try {
        const AVInputFormat* format = nullptr;
        if (!forcedFormat.empty()) {
            format = ff::av_find_input_format(forcedFormat.c_str());
            if (!format) {
                lastFailure_ = Printf("Unknown input format: %s", forcedFormat.c_str());
                // No cleanup is needed at this point, as the old file is already closed and
                // nothing new has been opened. A null format, by contrast, lets the library detect
                // it.
                return false;
            }
        }
        const std::string url = OpenName(fileName);
        AVFormatContext* context = nullptr;
        // On failure the library frees whatever it allocated and leaves the pointer null, so the
        // member is set after success.
        const int opened = ff::avformat_open_input(&context, url.c_str(), format, nullptr);
        if (opened < 0) {
            Report(llError, InputOpenErrorText(opened, url, format != nullptr, DisplayName(fileName)));
            CloseMedia();
            return false;
        }
        context_ = context;
        // Ownership is recorded before the streams are read, so that CloseMedia can free the
        // context on each failure path below.
        ownsContext_ = true;

        bool found = ff::avformat_find_stream_info(context_, nullptr) >= 0;
        // A context without streams keeps the library's own verdict. With streams, at least one
        // has to have usable parameters.
        if (found && context_->nb_streams > 0) {
            // Newer libraries succeed even when no stream could be identified; such a file is
            // as unusable as one whose parameters could not be read.
            found = false;
            for (unsigned i = 0; i < context_->nb_streams; ++i)
                found = found || HasCodecParameters(*context_->streams[i]->codecpar);
        }
        if (!found) {
            // What was found tells a codec this program lacks from a damaged file.
            const std::string streams = StreamsFound(*context_);
            lastFailure_ = Printf("%s: could not find codec parameters", DisplayName(fileName).c_str()) +
                (streams.empty() ? std::string() : " (no stream this program can decode: " + streams + ")");
            CloseMedia();
            return false;
        }
        RefreshSummary();
        // Set last, because CloseMedia at the top of this method has cleared it.
        forcedFormat_ = forcedFormat;
        return true;
    } catch (const EngineException& error) {
        lastFailure_ = error.what();
        CloseMedia();
        return false;
    }
}

void TCustomAVProbe::CloseContext()
{
    // Closing frees the context and its streams. An attached one is merely forgotten, since its
    // owner will close it.
    if (context_ && ownsContext_)
        ff::avformat_close_input(&context_);
    context_ = nullptr;
    ownsContext_ = false;
}

void TCustomAVProbe::CloseMedia()
{
    forcedFormat_.clear();
    CloseContext();
    // The context has to be gone by now, as this virtual call then resets the counts to -1 here
    // and in derived classes.
    RefreshSummary();
}

// Shows a context that someone else opened. It has to stay valid until the probe is closed or
// given another, because the pointer alone is kept.
void TCustomAVProbe::AttachContext(AVFormatContext* context)
{
    CheckLibraries();
    CloseMedia();
    context_ = context;
    ownsContext_ = false;
    RefreshSummary();
}

void TCustomAVProbe::RefreshSummary()
{
    // -1 means no file is loaded, whereas a loaded file without streams of a kind counts 0. The
    // first indexes stay at -1 in both cases.
    fileSize_ = -1;
    streamCount_ = programCount_ = -1;
    audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = -1;
    firstAudioStream_ = firstVideoStream_ = firstSubtitleStream_ = -1;
    if (!context_)
        return;

    // Demuxers that open their files themselves (image sequences) have no byte stream to ask.
    const std::int64_t librarySize = context_->pb ? ff::avio_size(context_->pb) : 0;
    fileSize_ = librarySize;
    // The library gives 0 or an error for inputs whose size it cannot tell. The file system is
    // then asked, provided the name is a regular file; otherwise the library's value stands.
    if (librarySize <= 0) {
        std::error_code error;
        const std::filesystem::path path(DisplayName(context_->url ? context_->url : ""));
        // The forms that take an error code do not throw when the file cannot be read, and such a
        // failure ends as a size of -1.
        if (!path.empty() && std::filesystem::is_regular_file(path, error)) {
            const auto size = std::filesystem::file_size(path, error);
            fileSize_ = error ? -1 : std::int64_t(size);
        }
    }

    streamCount_ = int(context_->nb_streams);
    programCount_ = int(context_->nb_programs);
    audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = 0;
    for (int i = 0; i < streamCount_; ++i) {
        switch (context_->streams[i]->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            // The old count is compared before it grows, so the first stream of a kind sets its
            // index. Audio, video, audio gives first audio 0, first video 1 and two audio streams.
            if (videoStreamCount_++ == 0)
                firstVideoStream_ = i;
            break;
        case AVMEDIA_TYPE_AUDIO:
            if (audioStreamCount_++ == 0)
                firstAudioStream_ = i;
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            if (subtitleStreamCount_++ == 0)
                firstSubtitleStream_ = i;
            break;
        default:
            break;
        }
    }
}

bool TCustomAVProbe::FileSummary(TFileStreamInfo& info)
{
    // Cleared before the check, so the caller gets an empty record on failure instead of values
    // from an earlier file.
    info = TFileStreamInfo{};
    if (!context_) {
        Report(llWarning, kFileNotLoaded);
        return false;
    }
    using probe_report::Tag;
    // The library's mark for an unknown time becomes -1. Known times are already in microseconds
    // and need no conversion.
    info.StartTime = context_->start_time == AV_NOPTS_VALUE ? -1 : context_->start_time;
    info.Duration = context_->duration == AV_NOPTS_VALUE ? -1 : context_->duration;
    info.BitRate = context_->bit_rate > 0 ? context_->bit_rate : 0;
    info.TimeStamp = probe_report::CreationTime(*context_);
    const std::string year = Tag(context_->metadata, "year");
    // Reads the leading digits and stops at the first other character, so a date of 2009-05-01
    // gives 2009. The date is used when there is no year tag.
    info.Year = LeadingNumber(year.empty() ? Tag(context_->metadata, "date") : year);
    info.Track = LeadingNumber(Tag(context_->metadata, "track"));
    info.Title = Tag(context_->metadata, "title");
    // Demuxers of today name the author "artist".
    info.Author = Tag(context_->metadata, "author");
    if (info.Author.empty())
        info.Author = Tag(context_->metadata, "artist");
    info.Copyright = Tag(context_->metadata, "copyright");
    info.Comment = Tag(context_->metadata, "comment");
    info.Album = Tag(context_->metadata, "album");
    info.Genre = Tag(context_->metadata, "genre");
    return true;
}

// Turns the caller's index into a usable one, or reports why not and returns -1. A negative index
// asks for the first stream of the kind.
int TCustomAVProbe::CheckStreamIndex(int index, int type, int firstOfKind, const char* kindName)
{
    if (!context_) {
        Report(llWarning, kFileNotLoaded);
        return -1;
    }
    if (index < 0) {
        if (firstOfKind < 0) {
            Report(llError, Printf("no %s stream.", kindName));
            return -1;
        }
        index = firstOfKind;
    }
    // The range test must come before the type test, which reads the stream at that index.
    if (index >= streamCount_) {
        Report(llError, Printf("stream index #%d is invalid.", index));
        return -1;
    }
    if (context_->streams[index]->codecpar->codec_type != type) {
        Report(llError, Printf("stream #%d is not %s stream.", index, kindName));
        return -1;
    }
    return index;
}

namespace {
// Fields audio and video records share.
template <typename Info>
void FillCommon(Info& info, AVStream& stream)
{
    // Has to come before the conversions below, which divide by the time base.
    RepairTimeBase(stream);
    info.Language = probe_report::Tag(stream.metadata, "language");
    info.CodecName = probe_report::StreamCodecName(stream);
    // The raw value stays in ticks of the stream and may be the no-value mark. The microsecond
    // field is filled for real times and otherwise keeps the default of the fresh record.
    info.StartTime = stream.start_time;
    if (stream.start_time != AV_NOPTS_VALUE)
        info.StartTimeUs = ToMicroseconds(stream.start_time, stream.time_base);
    info.Duration = stream.duration;
    if (stream.duration != AV_NOPTS_VALUE)
        info.DurationUs = ToMicroseconds(stream.duration, stream.time_base);
    info.BitRate = stream.codecpar->bit_rate;
}
}  // namespace

bool TCustomAVProbe::AudioStreamSummary(TAudioStreamInfo& info, int index)
{
    info = TAudioStreamInfo{};
    // The result replaces the caller's index, so -1 becomes the real number of the first audio
    // stream before it is used.
    index = CheckStreamIndex(index, AVMEDIA_TYPE_AUDIO, firstAudioStream_, "audio");
    if (index < 0)
        return false;
    AVStream& stream = *context_->streams[index];
    FillCommon(info, stream);
    info.Channels = stream.codecpar->ch_layout.nb_channels;
    info.SampleRate = stream.codecpar->sample_rate;
    info.SampleFormat = stream.codecpar->format;
    return true;
}

bool TCustomAVProbe::VideoStreamSummary(TVideoStreamInfo& info, int index)
{
    info = TVideoStreamInfo{};
    index = CheckStreamIndex(index, AVMEDIA_TYPE_VIDEO, firstVideoStream_, "video");
    if (index < 0)
        return false;
    AVStream& stream = *context_->streams[index];
    // The stream is passed as non-const because its time base may be repaired on the way.
    FillCommon(info, stream);
    const AVCodecParameters& parameters = *stream.codecpar;
    // Sizes as shown: a picture stored sideways is reported upright.
    const PictureTurn turn = PictureTurn::OfStream(stream);
    info.Height = turn.UprightHeight(parameters.width, parameters.height);
    info.Width = turn.UprightWidth(parameters.width, parameters.height);
    // Both sizes have to be positive, as the height divides here and a turned picture divides by
    // the whole aspect. Otherwise DisplayAspect keeps its default.
    if (parameters.height > 0 && parameters.width > 0) {
        // An unknown sample aspect (0) means square pixels, not a zero-wide picture.
        const AVRational sar = parameters.sample_aspect_ratio;
        const double pixelAspect = sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1.0;
        // Starting with the floating-point factor keeps the division from being done in integers:
        // 16:15 pixels at 720x576 give about 1.333. A 1920x1080 picture stored sideways has its
        // 1.778 inverted to 0.5625.
        const double aspect = pixelAspect * parameters.width / parameters.height;
        info.DisplayAspect = float(turn.transpose ? 1.0 / aspect : aspect);
    }
    info.PixelFormat = parameters.format;
    // The rate stays a fraction because values such as 30000/1001 have no exact decimal form.
    info.FrameRateNum = stream.r_frame_rate.num;
    info.FrameRateDen = stream.r_frame_rate.den;
    return true;
}

std::string TCustomAVProbe::InfoReport()
{
    if (!context_) {
        Report(llWarning, kFileNotLoaded);
        return "";
    }
    // The callback reaches the virtual CodecTimeBase, so a derived probe with an open decoder can
    // add its time base to the report.
    return probe_report::InfoReport(*context_, fileSize_, [this](int index) { return CodecTimeBase(index); });
}

AVRational TCustomAVProbe::CodecTimeBase(int) const
{
    // This class opens no decoder, so it has no codec time base to give, and the report omits the
    // value.
    return AVRational{0, 0};
}
