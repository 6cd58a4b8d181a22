// Target presets: the settings of video CD, super video CD, DVD and DV outputs for a TV norm.
#include <cmath>

#include "CustomTask.h"
#include "EngineException.h"

namespace {

enum Norm { PAL, NTSC, FILM, UNKNOWN };

Norm NormOfRate(AVRational rate)
{
    if (rate.num <= 0 || rate.den <= 0)
        return UNKNOWN;
    const long r = std::lround(1000.0 * rate.num / rate.den);
    if (r == 25000)
        return PAL;
    if (r == 29970 || r == 23976)
        return NTSC;
    return UNKNOWN;
}

}  // namespace

void TCustomTask::ApplyTarget(const std::string& value)
{
    Norm norm = UNKNOWN;
    std::string kind = value;
    bool autoNorm = true;
    for (auto [prefix, n] : {std::pair{"pal-", PAL}, std::pair{"ntsc-", NTSC}, std::pair{"film-", FILM}})
        if (value.rfind(prefix, 0) == 0) {
            norm = n;
            kind = value.substr(std::string(prefix).size());
            autoNorm = false;
        }
    if (autoNorm) {
        // The frame-rate norm of a prefix-less target is "ntsc".
        if (opt_.frameRate.num < 0 || opt_.frameRate.den < 0)
            throw EngineException("frame_rate is invalid.");
        norm = NormOfRate(opt_.frameRate);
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
        if (opt_.frameAspect == 0.0) {
            LogF(llInfo, "Assuming %s for aspect ratio", aspect);
            set("aspect", aspect);
        }
    };

    if (kind == "vcd") {
        set("vcodec", "mpeg1video");
        set("acodec", "mp2");
        set("f", "vcd");
        set("s", pal ? "352x288" : "352x240");
        set("r", rate);
        set("g", pal ? "15" : "18");
        set("b", "1150000");
        set("maxrate", "1150000");
        set("minrate", "1150000");
        set("bufsize", "327680");
        set("ab", "224000");
        opt_.audioSampleRate = 44100;
        opt_.audioChannels = 2;
        set("packetsize", "2324");
        set("muxrate", "1411200");
        opt_.muxPreload = 0.44;
        assumeAspect("4:3");
    } else if (kind == "svcd") {
        set("vcodec", "mpeg2video");
        set("acodec", "mp2");
        set("f", "svcd");
        set("s", pal ? "480x576" : "480x480");
        set("r", rate);
        set("g", pal ? "15" : "18");
        set("b", "2040000");
        set("maxrate", "2516000");
        set("minrate", "0");
        set("bufsize", "1835008");
        set("scan_offset", "1");  // the old "+scan_offset" flag is an encoder option today
        set("ab", "224000");
        opt_.audioSampleRate = 44100;
        set("packetsize", "2324");
        if (opt_.audioChannels < 2)
            opt_.audioChannels = 2;
        assumeAspect("4:3");
    } else if (kind == "dvd") {
        set("vcodec", "mpeg2video");
        set("acodec", "ac3");
        set("f", "dvd");
        set("s", pal ? "720x576" : "720x480");
        set("r", rate);
        set("g", pal ? "15" : "18");
        set("b", "6000000");
        set("maxrate", "9000000");
        set("minrate", "0");
        set("bufsize", "1835008");
        set("packetsize", "2048");
        set("muxrate", "10080000");
        set("ab", "448000");
        opt_.audioSampleRate = 48000;
        if (opt_.audioChannels < 2)
            opt_.audioChannels = 2;
        assumeAspect("16:9");
    } else if (kind == "dv" || kind == "dv50") {
        set("f", "dv");
        set("s", pal ? "720x576" : "720x480");
        set("pix_fmt", kind == "dv50" ? "yuv422p" : pal ? "yuv420p" : "yuv411p");
        set("r", rate);
        opt_.audioSampleRate = 48000;
        opt_.audioChannels = 2;
    } else {
        throw EngineException("Unknown target type");
    }
}
