// The media tests' fixture catalogue, made at test time with the ffmpeg command-line tool (through
// the shared test support). Fixtures are made once per build tree and shared by the test processes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Probe.h"
#include "Tool.h"

namespace fixtures {

using testsupport::ProbeFlat;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Folder of the fixtures (created on first use).
std::string Folder();
// Makes name in the fixture folder with the ffmpeg command (testsupport::Ffmpeg() and its inputs
// and options) unless it is there; the literal form takes the options as one text.
std::string Make(const std::string& name, const testsupport::Command& ffmpeg);
std::string Make(const std::string& name, const std::string& options);

// ffprobe's own stream dump (its stderr) split in lines.
std::vector<std::string> ProbeDump(const std::string& path);
// Seconds text of ffprobe ("1.000000", "N/A") in µs; INT64_MIN for N/A or empty.
long long Microseconds(const std::string& seconds);

// Loads the probe's libraries; call before any library use in a test.
void LoadLibraries();

// The fixture catalogue: tiny clips of many kinds.
std::string Mp4();        // H.264 + AAC, key frame every 5 pictures, title and creation time
std::string Turned(int degrees);  // H.264 160x120 stored with a display matrix (made with "rotate=degrees")
std::string Mkv();        // H.264 + AAC (ger) + SubRip + a second, smaller MPEG-4 video, tags
std::string Avi();        // MPEG-4 + PCM
std::string Flv();        // Sorenson Spark + MP3 at 22050 Hz
std::string Ts();         // MPEG-2 video + MP2 in two programs, 29.97 pictures per second
std::string Mp3();        // MP3 with ID3v2.3 tags
std::string Wav();        // PCM, 8000 Hz mono
std::string Jpeg();       // one JPEG picture (image2)
std::string RawH264();    // H.264 elementary stream: no duration
std::string NegativeStartMkv();  // PCM starting at -0.5 s
std::string UnknownVideoAvi();   // AVI whose only stream has the unknown codec tag ZZZZ
std::string UnknownVideoWithAudioAvi();  // the same plus a PCM stream

}  // namespace fixtures
