// Keyframe times from the demuxer's packets: no decoder is opened, other streams are discarded.
#include "Keyframes.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "FileNames.h"
#include "LibraryLoader.h"
#include "MediaApi.h"
#include "OpenErrors.h"

namespace {

// AV_TIME_BASE is 1,000,000, so container-level values such as context->duration and start_time
// are already in this unit; only packet stamps need rescaling.
constexpr AVRational kMicrosecond{1, AV_TIME_BASE};

// Frees the packet and closes the input on every way out of ReadKeyframes, so its early returns
// need no cleanup. Either pointer may still be null when a step before it failed.
struct InputCloser {
    AVFormatContext* context = nullptr;
    AVPacket* packet = nullptr;
    ~InputCloser()
    {
        if (packet)
            ff::av_packet_free(&packet);
        if (context)
            ff::avformat_close_input(&context);
    }
};

std::string LibraryErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    ff::av_strerror(error, text, sizeof text);
    return text;
}

}  // namespace

// Sets ok only after the whole file was read and a keyframe found. Each earlier return leaves it
// false with error filled, and times may then hold a partial, unsorted list.
TKeyframeIndex ReadKeyframes(const std::string& fileName, const std::atomic<bool>* stop)
{
    TKeyframeIndex index;
    const std::string shown = DisplayName(fileName);
    // Must come before the first call through ff, which needs the loaded set.
    if (!TLibraryLoader::Instance().IsSetLoaded(ProbeLibraries)) {
        index.error = "The media libraries are not loaded.";
        return index;
    }
    InputCloser input;
    const std::string url = OpenName(fileName);
    const int opened = ff::avformat_open_input(&input.context, url.c_str(), nullptr, nullptr);
    if (opened < 0) {
        // A failed open has already freed the context, so InputCloser must not close it again.
        input.context = nullptr;
        index.error = InputOpenErrorText(opened, url, false, shown);
        return index;
    }
    AVFormatContext* context = input.context;
    if (ff::avformat_find_stream_info(context, nullptr) < 0) {
        index.error = shown + ": could not read its streams";
        return index;
    }
    int video = -1;
    // Cover art is stored as a video stream with the attached picture flag; skipping it keeps a
    // music file with a cover from counting as video.
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (video < 0 && stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            video = int(i);
    }
    if (video < 0) {
        index.error = shown + ": the file has no video stream";
        return index;
    }
    for (unsigned i = 0; i < context->nb_streams; ++i)
        context->streams[i]->discard = int(i) == video ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVStream* stream = context->streams[video];
    index.codec = ff::avcodec_get_name(stream->codecpar->codec_id);
    index.duration = context->duration > 0 ? context->duration : 0;
    // Times count from the file's start, as clip times and the cut's -ss do.
    const std::int64_t fileStart = context->start_time != AV_NOPTS_VALUE ? context->start_time : 0;

    input.packet = ff::av_packet_alloc();
    if (!input.packet) {
        index.error = shown + ": out of memory";
        return index;
    }
    for (;;) {
        // Checked once per packet, so a stop takes effect only after the read in progress returns.
        if (stop && stop->load()) {
            index.error = shown + ": reading the keyframes was stopped";
            index.stopped = true;
            return index;
        }
        const int read = ff::av_read_frame(context, input.packet);
        if (read == AVERROR_EOF)
            break;
        if (read < 0) {
            index.error = shown + ": could not read its packets (" + LibraryErrorText(read) + ")";
            return index;
        }
        if (input.packet->stream_index == video && (input.packet->flags & AV_PKT_FLAG_KEY)) {
            const std::int64_t stamp = input.packet->pts != AV_NOPTS_VALUE ? input.packet->pts : input.packet->dts;
            // A packet with neither stamp is left out. With a time base of 1/90000 and a file
            // start of 500000 µs, stamp 180000 becomes 2000000 and is kept as 1500000.
            if (stamp != AV_NOPTS_VALUE)
                index.times.push_back(ff::av_rescale_q(stamp, stream->time_base, kMicrosecond) - fileStart);
        }
        // The one packet is reused, so its data must be released before the next read.
        ff::av_packet_unref(input.packet);
    }
    // Packets arrive in decoding order, so presentation times may not ascend. Sorting must precede
    // unique, which drops only neighbouring repeats, and the lookups below search by halves.
    std::sort(index.times.begin(), index.times.end());
    index.times.erase(std::unique(index.times.begin(), index.times.end()), index.times.end());
    if (index.times.empty()) {
        index.error = shown + ": its video has no keyframe";
        return index;
    }
    index.ok = true;
    return index;
}

// Needs ascending times. With 0, 2000000 and 4000000, time 2000000 returns itself, 3999999 returns
// 2000000 and -5 returns 0, which is later than asked.
std::int64_t KeyframeAtOrBefore(const std::vector<std::int64_t>& times, std::int64_t time)
{
    if (times.empty())
        return -1;
    auto after = std::upper_bound(times.begin(), times.end(), time);
    return after == times.begin() ? times.front() : *(after - 1);
}

// Strictly after: with 0, 2000000 and 4000000, time 2000000 gives 4000000, and 4000000 gives -1.
// An empty list also gives -1.
std::int64_t KeyframeAfter(const std::vector<std::int64_t>& times, std::int64_t time)
{
    auto after = std::upper_bound(times.begin(), times.end(), time);
    return after == times.end() ? -1 : *after;
}

// Matches exactly, case included, against names as avcodec_get_name spells them in index.codec.
bool SmartCutCodec(const std::string& codec)
{
    static const char* const kCodecs[] = {"h264", "hevc", "mpeg4", "mpeg2video", "vp8", "vp9"};
    return std::any_of(std::begin(kCodecs), std::end(kCodecs), [&codec](const char* known) { return codec == known; });
}

namespace {

// Size and modification time: a file rewritten in place is read again.
bool FileStamp(const std::string& fileName, std::int64_t& size, std::int64_t& modified)
{
    std::error_code error;
    const auto bytes = std::filesystem::file_size(fileName, error);
    if (error)
        return false;
    const auto time = std::filesystem::last_write_time(fileName, error);
    if (error)
        return false;
    size = std::int64_t(bytes);
    // Raw clock ticks, fit only for comparing with another stamp taken here.
    modified = std::int64_t(time.time_since_epoch().count());
    return true;
}

}  // namespace

TKeyframeCache& TKeyframeCache::Instance()
{
    static TKeyframeCache cache;
    return cache;
}

bool TKeyframeCache::Find(const std::string& fileName, TKeyframeIndex& index)
{
    std::int64_t size = 0, modified = 0;
    // Done before locking, so a slow disk does not hold up other users of the cache.
    if (!FileStamp(fileName, size, modified))
        return false;
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(fileName);
    // A stale entry stays in the map until Store replaces it or Clear runs; index is left
    // untouched.
    if (found == entries_.end() || found->second.size != size || found->second.modified != modified)
        return false;
    index = found->second.index;
    return true;
}

void TKeyframeCache::Store(const std::string& fileName, const TKeyframeIndex& index)
{
    std::int64_t size = 0, modified = 0;
    if (!index.ok || !FileStamp(fileName, size, modified))
        return;
    std::lock_guard lock(mutex_);
    entries_[fileName] = Entry{size, modified, index};
}

void TKeyframeCache::Clear()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
}
