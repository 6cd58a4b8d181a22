// Sound-against-picture measurement: a clip with a white flash and a 1 kHz beep together once a
// second, and a helper that finds both in any media file and gives the offset A−V of each event.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct SyncClip {
    std::string rate = "25";        // pictures per second, as ffmpeg takes it ("30000/1001")
    double seconds = 5;
    double firstEvent = 1;          // time of the first flash, on a picture; then one every second
    double audioDelayMs = 0;        // each beep starts this much after its flash (negative: before)
    double audioStartMs = 0;        // the sound stream's first time stamp (a stream that starts late)
    std::string size = "160x120";
    std::string codecs = "-c:v mpeg4 -q:v 2 -c:a pcm_s16le";  // output options; the path names the container
};

// Makes path from the clip's description with ffmpeg's lavfi sources; fails the test on error.
bool MakeSyncClip(const std::string& path, const SyncClip& clip = {});

struct SyncEvent {
    double flash = 0;     // seconds, first bright picture
    double beep = 0;      // seconds, onset of the beep nearest to it
    double offsetMs = 0;  // beep − flash: positive when the sound comes late
};

struct SyncMeasurement {
    std::vector<double> flashes;    // seconds, on the time line the ffmpeg tool gives both streams
    std::vector<double> beeps;
    std::vector<SyncEvent> events;  // each flash paired with a beep less than half a second away
    std::string error;              // why nothing could be measured; empty on success

    // The largest offset from zero, in ms (0 without events).
    double WorstOffsetMs() const;
    // Events one per line, for failure messages.
    std::string Describe() const;
};

// Flash times of the first video stream (luma average of each picture, through signalstats).
std::vector<double> FlashTimes(const std::string& path, std::string* error = nullptr);
// Beep onsets of the first audio stream, its samples placed at their time stamps.
std::vector<double> BeepOnsets(const std::string& path, std::string* error = nullptr);
SyncMeasurement MeasureSync(const std::string& path);

}  // namespace testsupport
