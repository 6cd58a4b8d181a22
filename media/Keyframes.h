// The keyframes of a file's first video stream, read from its packets without decoding, for a
// cut that keeps the source's packets: it can only start at a keyframe, or re-encode up to one.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct TKeyframeIndex {
    bool ok = false;
    std::string error;        // why the file could not be read (ok false)
    bool stopped = false;     // the read was stopped before its end
    std::string codec;        // library codec name of the first video stream ("h264")
    std::int64_t duration = 0;              // µs, 0 when unknown
    std::vector<std::int64_t> times;        // µs from the file's start, ascending, no repeats
};

// Reads the packet index of fileName's first video stream (other streams are discarded unread).
// stop, when given, ends the read early with an error. Needs the probe's libraries.
TKeyframeIndex ReadKeyframes(const std::string& fileName, const std::atomic<bool>* stop = nullptr);

// The last keyframe at or before time, the first keyframe when time lies before every one; -1
// when there is none.
std::int64_t KeyframeAtOrBefore(const std::vector<std::int64_t>& times, std::int64_t time);
// The first keyframe after time; -1 when none follows.
std::int64_t KeyframeAfter(const std::vector<std::int64_t>& times, std::int64_t time);

// Codecs whose cut may re-encode the pictures up to the next keyframe and copy the rest.
bool SmartCutCodec(const std::string& codec);

// Indexes already read, by path, valid while the file keeps its size and modification time.
class TKeyframeCache {
public:
    static TKeyframeCache& Instance();
    // True and index filled when fileName was read before and has not changed since.
    bool Find(const std::string& fileName, TKeyframeIndex& index);
    // Keeps a successful read; failures are not kept, so a repaired file is read again.
    void Store(const std::string& fileName, const TKeyframeIndex& index);
    void Clear();

private:
    struct Entry {
        std::int64_t size = -1;
        std::int64_t modified = 0;
        TKeyframeIndex index;
    };
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};
