// The probe's text report and the per-stream texts it shares with the summaries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

struct AVFormatContext;
struct AVStream;
struct AVDictionary;

namespace probe_report {

// Codec time base of stream n when a decoder for it is open; {0, 0} otherwise (not printed).
using CodecTimeBaseFn = std::function<AVRational(int)>;

// The whole report, lines joined with CR LF. fileSize is the probe's FileSize.
std::string InfoReport(const AVFormatContext& context, std::int64_t fileSize, const CodecTimeBaseFn& codecTimeBase);
// One stream line (without its tag block).
std::string StreamLine(const AVFormatContext& context, int index, const CodecTimeBaseFn& codecTimeBase);
// Codec name of a stream: "h264(H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10)" and the fallbacks.
std::string StreamCodecName(const AVStream& stream);
// Value of tag key, empty when absent.
std::string Tag(const AVDictionary* tags, const char* key);
// Creation time stored in the container, s since 1970 UTC; 0 when none or unreadable.
std::int64_t CreationTime(const AVFormatContext& context);

}  // namespace probe_report
