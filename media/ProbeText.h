// Text rules of the probe's report that need no media library: sizes, durations, start times,
// rates, creation stamps, tag blocks and codec names. Other windows
// parse the report by its labels, so these formats are a contract.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace probe_text {

using TagList = std::vector<std::pair<std::string, std::string>>;

// "2.33 GB", "1.00 KB", "1024 Byte", "-1 Byte".
std::string FileSizeText(std::int64_t bytes);
// "01:02:03.456" (hours not wrapped); "N/A" when absent (no-value stamp) or negative.
std::string DurationText(std::int64_t microseconds);
// "12.000345": whole seconds and the microsecond remainder; negative values keep one leading sign.
std::string StartTimeText(std::int64_t microseconds);
// ", 25 fps", ", 29.97 fps", ", 90k tbn".
std::string RateText(double value, const char* label);
// "yyyy-mm-dd hh:nn:ss" of seconds since 1970 shifted east by standardOffsetSeconds.
std::string TimeStampText(std::int64_t seconds, long standardOffsetSeconds);
// The local time zone's standard (non-daylight) offset east of UTC, in seconds.
long StandardUtcOffset();

// ID3v2 frame identifiers shown by name ("TIT2" -> "title"); other keys come back unchanged.
std::string TagDisplayName(const std::string& key);
// Metadata block lines: none when empty or only "language"; else "<indent>Metadata:" and one
// "<indent>  <key:16>: <value>" line per tag except "language".
std::vector<std::string> TagBlockLines(const TagList& tags, const std::string& indent);

// Codec name rule: "flv(FLV)" from the decoder's names; without a decoder the transport-stream
// name, the stored name, "ZZZZ / 0x5A5A5A5A" for a printable tag, else "0x%04x" of the tag.
std::string CodecNameText(const char* decoderName, const char* decoderLongName, bool isMpeg2Ts,
    const std::string& storedName, std::uint32_t codecTag);

std::string Trim(const std::string& text);
// Keeps one report line per line: CR and LF inside tag values become blanks.
std::string OneLine(const std::string& text);

}  // namespace probe_text
