// Target presets: the settings of video CD, super video CD, DVD and DV outputs for a TV norm.
#include <cmath>

#include "CustomTask.h"
#include "EngineException.h"

namespace {

// Turns a target name such as "pal-dvd" into a set of output options. ApplyTarget takes the norm
// from the prefix or, without one, from the frame rate option and then the opened inputs, so the
// inputs have to be there first for that guess. The norm selects picture size, frame rate and GOP
// length; the rest comes from the disc table or from the DV branch. Most values go through
// ApplyOption, while audio rate, channels and mux preload are written straight into opt_.
enum Norm { PAL, NTSC, FILM, UNKNOWN };

Norm NormOfRate(AVRational rate)
{
    if (rate.num <= 0 || rate.den <= 0)
        return UNKNOWN;
    // Rates are compared in thousandths: 30000/1001 rounds to 29970 and 24000/1001 to 23976, both
    // NTSC. An exact 30/1 gives 30000 and stays UNKNOWN. FILM is not returned here, it comes only
    // from a prefix.
    const long r = std::lround(1000.0 * rate.num / rate.den);
    if (r == 25000)
        return PAL;
    if (r == 29970 || r == 23976)
        return NTSC;
    return UNKNOWN;
}

// The disc targets differ only in their numbers.
struct TDiscPreset {
    const char* name;
    const char* videoCodec;
    const char* audioCodec;
    const char* format;
    const char* palSize;
    // Used for film as well, since only PAL takes the other size.
    const char* ntscSize;
    const char* bitrate;
    const char* maxRate;
    const char* minRate;
    const char* bufferSize;
    bool scanOffset;
    const char* audioBitrate;
    int sampleRate;
    const char* packetSize;
    const char* muxRate;      // nullptr: the muxer's own
    double muxPreload;        // 0: the muxer's own
    bool exactlyStereo;       // else at least two channels
    const char* aspect;       // assumed when none is given
};

// The initialisers go by position, so a new field must be added at the same place in each row.
constexpr TDiscPreset kDiscPresets[] = {
    {"vcd", "mpeg1video", "mp2", "vcd", "352x288", "352x240", "1150000", "1150000", "1150000", "327680", false,
        "224000", 44100, "2324", "1411200", 0.44, true, "4:3"},
    {"svcd", "mpeg2video", "mp2", "svcd", "480x576", "480x480", "2040000", "2516000", "0", "1835008", true,
        "224000", 44100, "2324", nullptr, 0.0, false, "4:3"},
    {"dvd", "mpeg2video", "ac3", "dvd", "720x576", "720x480", "6000000", "9000000", "0", "1835008", false,
        "448000", 48000, "2048", "10080000", 0.0, false, "16:9"},
};

const TDiscPreset* FindDiscPreset(const std::string& kind)
{
    for (const TDiscPreset& preset : kDiscPresets)
        if (kind == preset.name)
            return &preset;
    return nullptr;
}

}  // namespace

void TCustomTask::ApplyTarget(const std::string& value)
{
    Norm norm = UNKNOWN;
    std::string kind = value;
    bool autoNorm = true;
    for (auto [prefix, n] : {std::pair{"pal-", PAL}, std::pair{"ntsc-", NTSC}, std::pair{"film-", FILM}})
        if (value.rfind(prefix, 0) == 0) {
            // "film-dvd" becomes FILM and "dvd": NTSC picture size, but 24000/1001 frames a
            // second.
            norm = n;
            kind = value.substr(std::string(prefix).size());
            autoNorm = false;
        }
    if (autoNorm) {
        // The frame-rate norm of a prefix-less target is "ntsc".
        if (opt_.frameRate.num < 0 || opt_.frameRate.den < 0)
            throw EngineException("frame_rate is invalid.");
        norm = NormOfRate(opt_.frameRate);
        // Both loops stop at the first video stream whose rate is recognised; one at 24/1, say, is
        // passed over.
        for (size_t i = 0; norm == UNKNOWN && i < inputs_.size(); ++i)
            for (unsigned s = 0; norm == UNKNOWN && s < inputs_[i].ctx->nb_streams; ++s) {
                AVStream* st = inputs_[i].ctx->streams[s];
                if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                    norm = NormOfRate(st->r_frame_rate);
            }
        if (norm == UNKNOWN)
            norm = NTSC;
        if (opt_.verbose > 0)
            LogF(llInfo, "Assuming %s for target.", norm == PAL ? "PAL" : "NTSC");
    }
    const bool pal = norm == PAL;
    const char* rate = norm == PAL ? "25" : norm == NTSC ? "30000/1001" : "24000/1001";
    auto set = [this](const char* n, const std::string& v) { ApplyOption(n, v); };
    auto assumeAspect = [this, &set](const char* aspect) {
        // 0.0 stands for no aspect given; a given one is kept.
        if (opt_.frameAspect == 0.0) {
            LogF(llInfo, "Assuming %s for aspect ratio", aspect);
            set("aspect", aspect);
        }
    };

    if (const TDiscPreset* preset = FindDiscPreset(kind)) {
        const TDiscPreset& d = *preset;
        set("vcodec", d.videoCodec);
        set("acodec", d.audioCodec);
        set("f", d.format);
        set("s", pal ? d.palSize : d.ntscSize);
        set("r", rate);
        set("g", pal ? "15" : "18");
        set("b", d.bitrate);
        set("maxrate", d.maxRate);
        set("minrate", d.minRate);
        set("bufsize", d.bufferSize);
        if (d.scanOffset)
            set("scan_offset", "1");  // the old "+scan_offset" flag is an encoder option today
        set("ab", d.audioBitrate);
        opt_.audioSampleRate = d.sampleRate;
        // Marks the rate as given, since writing opt_ directly bypasses ApplyOption.
        opt_.audioSampleRateGiven = true;
        set("packetsize", d.packetSize);
        if (d.muxRate)
            set("muxrate", d.muxRate);
        // With 0 the value already in opt_ stays.
        if (d.muxPreload > 0)
            opt_.muxPreload = d.muxPreload;
        // VCD forces two channels; for DVD and SVCD 1 is raised to 2 while 6 stays 6.
        if (d.exactlyStereo || opt_.audioChannels < 2)
            opt_.audioChannels = 2;
        opt_.audioChannelsGiven = true;
        assumeAspect(d.aspect);
    } else if (kind == "dv" || kind == "dv50") {
        set("f", "dv");
        set("s", pal ? "720x576" : "720x480");
        set("pix_fmt", kind == "dv50" ? "yuv422p" : pal ? "yuv420p" : "yuv411p");
        set("r", rate);
        // DV gets 48000 Hz stereo whatever was asked for before, and no aspect is assumed.
        opt_.audioSampleRate = 48000;
        opt_.audioSampleRateGiven = true;
        opt_.audioChannels = 2;
        opt_.audioChannelsGiven = true;
    } else {
        // Also reached by a bare prefix such as "pal-", whose kind is empty. No option has been
        // set by then.
        throw EngineException("Unknown target type");
    }
}
