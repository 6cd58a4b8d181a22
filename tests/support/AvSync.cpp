// Flash-and-beep clips and their measurement through the ffmpeg tool's filters.
#include "AvSync.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "Fixture.h"
#include "Tool.h"

namespace testsupport {

namespace {

constexpr int kSampleRate = 48000;
constexpr double kEventLength = 0.1;   // seconds of flash and of beep
constexpr double kHoldOff = 0.3;       // a new beep needs this much quiet before it

std::string Number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// A half-picture of slack so that a flash on a picture boundary is not lost to rounding of t.
std::string FlashSource(const SyncClip& clip)
{
    const std::string first = Number(clip.firstEvent - 0.0005);
    return "color=c=black:size=" + clip.size + ":rate=" + clip.rate + ":duration=" + Number(clip.seconds) +
        ",drawbox=c=white:t=fill:enable='gte(t," + first + ")*lt(mod(t-" + first + ",1)," + Number(kEventLength) + ")'";
}

// The beep's time in the source is shifted back by the stream's start, so that on the file's
// time line it lands audioDelayMs after its flash.
std::string BeepSource(const SyncClip& clip)
{
    const std::string first = Number(clip.firstEvent + (clip.audioDelayMs - clip.audioStartMs) / 1000.0 - 0.00001);
    return "aevalsrc='0.5*sin(2*PI*1000*t)*gte(t," + first + ")*lt(mod(t-" + first + ",1)," + Number(kEventLength) +
        ")':s=" + std::to_string(kSampleRate) + ":d=" + Number(clip.seconds - clip.audioStartMs / 1000.0);
}

}  // namespace

bool MakeSyncClip(const std::string& path, const SyncClip& clip)
{
    Command ffmpeg = Ffmpeg();
    ffmpeg.Words("-f lavfi -i").Arg(FlashSource(clip));
    if (clip.audioStartMs != 0)
        ffmpeg.Words("-itsoffset").Arg(Number(clip.audioStartMs / 1000.0));
    ffmpeg.Words("-f lavfi -i").Arg(BeepSource(clip)).Words("-map 0:v -map 1:a").Words(clip.codecs);
    return MakeMedia(path, std::move(ffmpeg));
}

std::vector<double> FlashTimes(const std::string& path, std::string* error)
{
    const ToolRun run = Ffmpeg().Words("-i").Arg(path)
        .Words("-map 0:v:0 -vf signalstats,metadata=mode=print:key=lavfi.signalstats.YAVG:file=- -f null -")
        .Run();
    std::vector<std::pair<double, double>> pictures;  // time, luma average
    std::istringstream lines(run.out);
    std::string line;
    double time = 0;
    while (std::getline(lines, line)) {
        const size_t at = line.find("pts_time:");
        if (line.rfind("frame:", 0) == 0 && at != std::string::npos)
            time = std::strtod(line.c_str() + at + 9, nullptr);
        else if (line.rfind("lavfi.signalstats.YAVG=", 0) == 0)
            pictures.emplace_back(time, std::strtod(line.c_str() + 23, nullptr));
    }
    if (!run.Ok() || pictures.empty()) {
        if (error)
            *error = "no pictures decoded from " + path + (run.err.empty() ? "" : ": " + run.err);
        return {};
    }
    double darkest = 255, brightest = 0;
    for (const auto& p : pictures) {
        darkest = std::min(darkest, p.second);
        brightest = std::max(brightest, p.second);
    }
    if (brightest - darkest < 50) {
        if (error)
            *error = "no flash in " + path;
        return {};
    }
    const double middle = (darkest + brightest) / 2;
    std::vector<double> flashes;
    bool bright = false;
    for (const auto& [t, luma] : pictures) {
        if (luma >= middle && !bright)
            flashes.push_back(t);
        bright = luma >= middle;
    }
    return flashes;
}

std::vector<double> BeepOnsets(const std::string& path, std::string* error)
{
    // aresample places every frame at its time stamp (silence in gaps, overlaps cut) from time 0,
    // so sample n plays at n / rate on the same time line as the pictures.
    const ToolRun run = Ffmpeg().Words("-i").Arg(path).Words("-map 0:a:0 -af")
        .Arg("aresample=" + std::to_string(kSampleRate) +
             ":async=1:min_hard_comp=0.001:first_pts=0,pan=mono|c0=c0,aformat=sample_fmts=s16")
        .Words("-f s16le -").Run();
    const size_t count = run.out.size() / 2;
    if (!run.Ok() || count == 0) {
        if (error)
            *error = "no sound decoded from " + path + (run.err.empty() ? "" : ": " + run.err);
        return {};
    }
    std::vector<int16_t> samples(count);
    std::memcpy(samples.data(), run.out.data(), count * 2);
    int peak = 0;
    for (int16_t s : samples)
        peak = std::max(peak, std::abs(int(s)));
    if (peak < 1000) {  // about −30 dBFS: only silence or codec noise
        if (error)
            *error = "no beep in " + path;
        return {};
    }
    // Half the peak: above the pre-echo of lossy codecs, reached a twelfth of a period into the tone.
    const int threshold = peak / 2;
    const auto holdOff = static_cast<long long>(kHoldOff * kSampleRate);
    std::vector<double> onsets;
    long long lastLoud = -holdOff - 1;
    for (size_t i = 0; i < count; ++i) {
        if (std::abs(int(samples[i])) < threshold)
            continue;
        if (static_cast<long long>(i) - lastLoud > holdOff)
            onsets.push_back(double(i) / kSampleRate);
        lastLoud = static_cast<long long>(i);
    }
    return onsets;
}

SyncMeasurement MeasureSync(const std::string& path)
{
    SyncMeasurement m;
    m.flashes = FlashTimes(path, &m.error);
    if (!m.error.empty())
        return m;
    m.beeps = BeepOnsets(path, &m.error);
    if (!m.error.empty())
        return m;
    for (double flash : m.flashes) {
        const auto nearest = std::min_element(m.beeps.begin(), m.beeps.end(),
            [flash](double a, double b) { return std::abs(a - flash) < std::abs(b - flash); });
        if (nearest != m.beeps.end() && std::abs(*nearest - flash) < 0.5)
            m.events.push_back({flash, *nearest, (*nearest - flash) * 1000.0});
    }
    if (m.events.empty())
        m.error = "no beep near any flash in " + path;
    return m;
}

double SyncMeasurement::WorstOffsetMs() const
{
    double worst = 0;
    for (const SyncEvent& e : events)
        if (std::abs(e.offsetMs) > std::abs(worst))
            worst = e.offsetMs;
    return worst;
}

std::string SyncMeasurement::Describe() const
{
    std::string text = error.empty() ? "" : error + "\n";
    char line[96];
    for (const SyncEvent& e : events) {
        std::snprintf(line, sizeof line, "flash %.3f s, beep %.3f s: %+.1f ms\n", e.flash, e.beep, e.offsetMs);
        text += line;
    }
    std::snprintf(line, sizeof line, "%zu flashes, %zu beeps\n", flashes.size(), beeps.size());
    return text + line;
}

}  // namespace testsupport
