// Apply option: the engine's own option names, their value checks and messages. Names the engine
// does not know go to the libraries' option tables (LibraryOptions.cpp).
#include <cstring>
#include <ctime>

#include <unistd.h>
#include <map>

#include "CustomTask.h"
#include "EngineException.h"
#include "LibraryOptions.h"
#include "OptionValues.h"

using namespace optval;

namespace {

const char* const kDoNothing[] = {"L", "h", "version", "formats", "codecs", "bsfs", "protocols", "filters",
    "i", "y", "benchmark"};

}  // namespace

void TCustomTask::ApplyOption(const std::string& name, const std::string& value)
{
    for (const char* n : kDoNothing)
        if (name == n) {
            Log(llInfo, "Do nothing: option - " + name);
            return;
        }
    auto is = [&](const char* n) { return name == n; };
    TOptionState& o = opt_;

    if (is("loglevel")) {
        if (!TEngineLogger::Instance().SetLogLevelByName(value))
            throw EngineException("Invalid loglevel \"" + value + "\"");
    } else if (is("f")) {
        o.forcedFormat = value;
        o.imageCodecHack = false;
        if (value == "pgmyuv") {
            o.forcedFormat = "image2";
            o.imageCodecHack = true;
            Log(llWarning, "pgmyuv format is deprecated, use image2");
        }
    } else if (is("map")) {
        MapOption(value);
    } else if (is("map_meta_data")) {
        TMetaDataMap m;
        char* p = nullptr;
        m.outFile = int(std::strtol(value.c_str(), &p, 0));
        if (*p)
            ++p;
        m.inFile = int(std::strtol(p, nullptr, 0));
        o.metaDataMaps.push_back(m);
    } else if (is("t")) {
        o.recordingTime = ParseTime(name, value, true);
    } else if (is("ss")) {
        o.startTime = ParseTime(name, value, true);
    } else if (is("itsoffset")) {
        o.inputTsOffset = ParseTime(name, value, true);
    } else if (is("timestamp")) {
        const int64_t us = ParseTime(name, value, false);
        o.outputTimestamp = (us + (us >= 0 ? 500000 : -500000)) / 1000000;
        o.outputTimestampSet = true;
    } else if (is("fs")) {
        o.fileSizeLimit = ToInt64(value);
    } else if (is("itsscale")) {
        char* p = nullptr;
        const long stream = std::strtol(value.c_str(), &p, 0);
        if (stream < 0 || stream >= MaxStreams)
            throw EngineException("stream index over MAX_STREAMS(20)");
        o.tsScale[stream] = ToDouble(*p ? p + 1 : "0");
    } else if (is("metadata")) {
        const size_t eq = value.find('=');
        if (eq == std::string::npos)
            throw EngineException("Missing =");
        o.metadata.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else if (is("vframes") || is("aframes") || is("dframes")) {
        o.maxFrames[is("vframes") ? 0 : is("aframes") ? 1 : 2] = ToInt(value);
    } else if (is("timelimit")) {
        Log(llWarning, "Warning: -timelimit not implemented on Windows");
    } else if (is("dump")) {
        o.doPacketDump = IsOn(value);
    } else if (is("hex")) {
        o.doHexDump = IsOn(value);
    } else if (is("re")) {
        o.rateEmulation = IsOn(value);
    } else if (is("loop_input")) {
        o.loopInput = IsOn(value);
    } else if (is("pipeline")) {
        o.pipelined = IsOn(value);
    } else if (is("shortest")) {
        o.shortest = IsOn(value);
    } else if (is("intra")) {
        o.intraOnly = IsOn(value);
    } else if (is("vn")) {
        o.video.disable = IsOn(value);
    } else if (is("an")) {
        o.audio.disable = IsOn(value);
    } else if (is("sn")) {
        o.subtitle.disable = IsOn(value);
    } else if (is("sameq")) {
        o.sameQuality = IsOn(value);
        if (o.sameQuality)
            Log(llWarning, "Option sameq has no successor in today's libraries: decoders report no "
                           "quantizer, the encoder's own quality is used");
    } else if (is("deinterlace")) {
        o.deinterlace = IsOn(value);
    } else if (is("psnr")) {
        o.psnr = IsOn(value);
    } else if (is("qphist")) {
        o.qpHistogram = IsOn(value);
    } else if (is("force_fps")) {
        o.forceFps = IsOn(value);
    } else if (is("isync")) {
        o.inputSync = IsOn(value);
    } else if (is("copyts")) {
        o.copyTs = true;
    } else if (is("xerror")) {
        o.exitOnError = true;
    } else if (is("loop_output")) {
        o.loopOutput = ToInt(value);
    } else if (is("vsync")) {
        o.videoSyncMethod = ToInt(value);
    } else if (is("async")) {
        o.audioSyncMethod = ToInt(value);
    } else if (is("vglobal")) {
        o.videoGlobalHeader = ToInt(value);
    } else if (is("programid")) {
        o.programId = ToInt(value);
    } else if (is("copyinkf")) {
        o.copyInitialNonKeyFrames = ToInt(value);
    } else if (is("me_threshold")) {
        // Today's encoders dropped the motion-estimation threshold: kept, without effect.
        o.meThreshold = ToInt(value);
        Log(llWarning, "Option me_threshold has no successor in today's libraries; ignored");
    } else if (is("vol")) {
        o.volume = ToInt(value);
    } else if (is("vdt") || is("top") || is("dc") || is("vc") || is("tvstd")) {
        if (is("vdt")) o.videoDiscard = ToInt(value);
        if (is("top")) o.topFieldFirst = ToInt(value);
        if (is("dc")) o.intraDcPrecision = ToInt(value);
        if (is("vc")) o.videoChannel = ToInt(value);
        if (is("tvstd")) o.videoStandard = value;
        // "vc" and "tvstd" reach capture devices as their "channel" and "standard" options.
    } else if (is("adrift_threshold")) {
        o.audioDriftThreshold = ToDouble(value);
    } else if (is("dts_delta_threshold")) {
        o.dtsDeltaThreshold = ToDouble(value);
    } else if (is("aq")) {
        o.audioQScale = ToDouble(value);
    } else if (is("muxdelay")) {
        o.muxMaxDelay = ToDouble(value);
    } else if (is("muxpreload")) {
        o.muxPreload = ToDouble(value);
    } else if (is("v")) {
        o.verbose = ToInt(value);
    } else if (is("target")) {
        ApplyTarget(value);
    } else if (is("threads")) {
        // Today's codecs take a thread count (0 = automatic) instead of failing.
        o.threadCount = value == "auto" ? 0 : ToInt(value);
        ApplyLibraryOption("threads", value);
    } else if (is("b") || is("vb") || is("ab")) {
        const int kind = is("ab") ? 1 : 0;
        bool applied = true;
        Lib().SetForKind(kind, "b", value, &applied);
        int64_t rate = 0;
        ff::av_opt_get_int(Lib().Codec(kind), "b", 0, &rate);
        if (rate < 1000)
            Log(llWarning, "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s");
    } else if (is("r")) {
        if (!ParseFrameRate(value, &o.frameRate))
            throw EngineException("Incorrect frame rate");
    } else if (is("s")) {
        if (!ParseFrameSize(value, &o.frameWidth, &o.frameHeight))
            throw EngineException("Incorrect frame size");
        o.frameSizeGiven = true;
    } else if (is("aspect")) {
        o.frameAspect = ParseAspect(value);
        if (o.frameAspect == 0.0)
            throw EngineException("Incorrect aspect ratio");
        o.frameAspectGiven = true;
    } else if (is("pix_fmt")) {
        if (value == "list") {
            for (const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_next(nullptr); d; d = ff::av_pix_fmt_desc_next(d))
                Log(llInfo, d->name);
            return;
        }
        o.pixelFormat = ff::av_get_pix_fmt(value.c_str());
        if (o.pixelFormat == AV_PIX_FMT_NONE)
            throw EngineException("Unknown pixel format requested: " + value);
        o.pixelFormatGiven = true;
    } else if (is("sample_fmt")) {
        if (value == "list") {
            for (int f = 0; f < AV_SAMPLE_FMT_NB; ++f)
                Log(llInfo, ff::av_get_sample_fmt_name(AVSampleFormat(f)));
            return;
        }
        o.sampleFormat = ff::av_get_sample_fmt(value.c_str());
    } else if (is("croptop") || is("cropbottom") || is("cropleft") || is("cropright")) {
        SetCrop(name, value);
    } else if (is("padtop") || is("padbottom") || is("padleft") || is("padright")) {
        const int pixels = ToInt(value);
        if (pixels >= 0)
            (is("padtop") ? o.padTop : is("padbottom") ? o.padBottom : is("padleft") ? o.padLeft : o.padRight) = pixels;
    } else if (is("padcolor")) {
        PadColorToYuv(uint32_t(ToInt64(value)), o.padColor);
    } else if (is("qscale")) {
        const double q = ToDouble(value);
        if (!(q > 0.0 && q <= 255.0))
            throw EngineException("qscale must be > 0.0 and <= 255");
        o.videoQScale = q;
    } else if (is("rc_override")) {
        o.rcOverride = value;
    } else if (is("vcodec") || is("acodec") || is("scodec")) {
        TKindOptions& kind = is("vcodec") ? o.video : is("acodec") ? o.audio : o.subtitle;
        if (value == "copy") {
            kind.copy = true;
        } else {
            kind.codecName = value;
            kind.copy = false;
        }
    } else if (is("vtag") || is("atag") || is("stag")) {
        TKindOptions& kind = is("vtag") ? o.video : is("atag") ? o.audio : o.subtitle;
        kind.codecTag = ParseTag(value, is("vtag") ? "video" : is("atag") ? "audio" : "subtitle");
    } else if (is("pass")) {
        const int pass = ToInt(value);
        if (pass != 1 && pass != 2)
            throw EngineException("pass number can be only 1 or 2");
        o.pass = pass;
    } else if (is("passlogfile")) {
        o.passLogName = value;
    } else if (is("vstats")) {
        time_t now = time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        char stamp[16];
        std::strftime(stamp, sizeof stamp, "%H%M%S", &local);
        char exe[4096];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        std::string folder = n > 0 ? std::string(exe, size_t(n)) : std::string("./x");
        folder.resize(folder.rfind('/') + 1);
        o.vstatsFile = folder + "vstats_" + stamp + ".log";
    } else if (is("vstats_file")) {
        o.vstatsFile = value;
    } else if (is("vhook")) {
        AddVideoHook(value);
    } else if (is("vfilters")) {
        o.filters = value;
    } else if (is("intra_matrix")) {
        o.intraMatrix = ParseMatrix(value);
    } else if (is("inter_matrix")) {
        o.interMatrix = ParseMatrix(value);
    } else if (is("newvideo") || is("newaudio") || is("newsubtitle")) {
        if (outputFiles_.empty())
            throw EngineException("At least one output file must be specified");
        const int file = int(outputFiles_.size()) - 1;
        NewStream(outputFiles_[file].ctx, file,
            is("newvideo") ? AVMEDIA_TYPE_VIDEO : is("newaudio") ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_SUBTITLE);
    } else if (is("vlang")) {
        o.video.language = value;
    } else if (is("alang")) {
        o.audio.language = value;
    } else if (is("slang")) {
        o.subtitle.language = value;
    } else if (is("ar")) {
        o.audioSampleRate = ToInt(value);
    } else if (is("ac")) {
        o.audioChannels = ToInt(value);
        o.audioChannelsGiven = true;
    } else if (is("absf") || is("vbsf") || is("sbsf")) {
        AddBitstreamFilter(is("absf") ? o.audio : is("vbsf") ? o.video : o.subtitle, value);
    } else if (is("apre") || is("vpre") || is("spre") || is("fpre")) {
        ApplyPreset(name, value);
    } else {
        ApplyLibraryOption(name, value);
    }
}

void TCustomTask::ApplyLibraryOption(const std::string& name, const std::string& value)
{
    if (name.empty() || value.empty())
        return;
    bool applied = true;
    if (!Lib().Set(name, value, &applied)) {
        if (name == "threads")
            return;
        // A name no table knows is a typing error, not something to drop silently.
        throw EngineException("Unrecognized option '" + name + "'");
    }
    if (Lib().Codec(0)->debug || Lib().Format()->debug)
        TEngineLogger::Instance().SetLogLevel(llDebug);
}

void TCustomTask::SetCrop(const std::string& name, const std::string& value)
{
    const int pixels = optval::ToInt(value);
    if (pixels < 0)
        return;
    const bool vertical = name == "croptop" || name == "cropbottom";
    if (vertical) {
        if (pixels >= opt_.frameHeight)
            throw EngineException("Vertical crop dimensions are outside the range of the original image.\n"
                                  "Remember to crop first and scale second.");
        (name == "croptop" ? opt_.cropTop : opt_.cropBottom) = pixels;
        opt_.frameHeight -= pixels;
    } else {
        if (pixels >= opt_.frameWidth)
            throw EngineException("Horizontal crop dimensions are outside the range of the original image.\n"
                                  "Remember to crop first and scale second.");
        (name == "cropleft" ? opt_.cropLeft : opt_.cropRight) = pixels;
        opt_.frameWidth -= pixels;
    }
}

void TCustomTask::MapOption(const std::string& value)
{
    TStreamMap m;
    char* p = nullptr;
    m.file = int(std::strtol(value.c_str(), &p, 0));
    if (*p)
        ++p;
    m.stream = int(std::strtol(p, &p, 0));
    if (*p) {
        ++p;
        m.syncFile = int(std::strtol(p, &p, 0));
        if (*p)
            ++p;
        m.syncStream = int(std::strtol(p, &p, 0));
    } else {
        m.syncFile = m.file;
        m.syncStream = m.stream;
    }
    opt_.streamMaps.push_back(m);
}

void TCustomTask::AddBitstreamFilter(TKindOptions& kind, const std::string& value)
{
    const size_t eq = value.find('=');
    const std::string filterName = (eq == std::string::npos || eq == 0) ? value : value.substr(0, eq);
    if (!ff::av_bsf_get_by_name(filterName.c_str()))
        throw EngineException("Unknown bitstream filter " + filterName);
    kind.bitstreamFilters.push_back(value);
}
