// ffprobe's answer as data: its JSON output parsed, and the few views the tests read from it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Json.h"

namespace testsupport {

// "ffprobe -v error -of json <options> <path>" parsed; a null value when ffprobe fails or its
// answer does not parse (error, when given, then says why). Values ffprobe does not know are
// given as "N/A", as its other writers print them.
Json ProbeJson(const std::string& path, std::string_view options = "-show_format -show_streams",
    std::string* error = nullptr);

// The same answer with -of flat's names: "format.duration", "streams.stream.0.width".
std::map<std::string, std::string> ProbeFlat(const std::string& path,
    std::string_view options = "-show_format -show_streams -show_programs");

// Format and streams of a file, each as name -> text ("width" -> "160", "tags.language" -> "eng").
struct ProbedFile {
    std::map<std::string, std::string> format;
    std::vector<std::map<std::string, std::string>> streams;
    // First stream of a kind ("video", "audio", "subtitle"), or an empty map.
    std::map<std::string, std::string> Stream(const std::string& kind) const;
};
// countFrames adds nb_read_frames and nb_read_packets by reading the whole file.
ProbedFile Probe(const std::string& path, bool countFrames = false);

// One value of the first stream that select picks ("v:0", "a:0"); empty when there is no such stream.
std::string StreamValue(const std::string& path, const std::string& select, const std::string& entry);
// The container's duration in seconds; -1 when ffprobe gives none.
double DurationOf(const std::string& path);
// Decoding times (dts) of the first stream of a kind ("video", "audio"), in file order.
std::vector<double> PacketTimes(const std::string& path, const std::string& kind);

// Standard output of "ffmpeg -i <path> <options> -": raw pictures or samples as the tool decodes
// them ("-frames:v 1 -f rawvideo -pix_fmt rgb24").
std::string DecodeRaw(const std::string& path, std::string_view options);

}  // namespace testsupport
