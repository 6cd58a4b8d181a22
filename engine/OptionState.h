// TOptionState: every value the options of a task set, with the defaults a task reset gives.
// Opening an input or an output consumes part of it (see TCustomTask).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "EngineLog.h"
#include "MediaApi.h"
#include "TimeValue.h"

constexpr int MaxStreams = 20;

struct TStreamMap {
    int file = 0, stream = 0, syncFile = 0, syncStream = 0;
};

struct TMetaDataMap {
    int outFile = 0, inFile = 0;
};

// Per-kind settings that the next created stream of that kind consumes.
struct TKindOptions {
    std::string codecName;       // forced encoder (output) or decoder (input); empty: guess
    uint32_t codecTag = 0;
    std::string language;
    bool disable = false;
    bool copy = false;
    std::vector<std::string> bitstreamFilters;  // "name[=args]" chain for the next stream
};

struct TOptionState {
    // Files
    std::string forcedFormat;
    bool imageCodecHack = false;          // "pgmyuv" became "image2"
    int64_t startTime = 0;                // "ss"
    int64_t recordingTime = std::numeric_limits<int64_t>::max();  // "t"
    int64_t inputTsOffset = 0;            // "itsoffset"
    double tsScale[MaxStreams] = {};      // "itsscale" of the next input, 0 = none
    int64_t outputTimestamp = 0;          // "timestamp", seconds
    bool outputTimestampSet = false;
    std::vector<std::pair<std::string, std::string>> metadata;
    std::vector<TStreamMap> streamMaps;
    std::string inputLanguage;            // "ilang": language of the next input's streams that name none
    std::string tracks;                   // "tracks": "all" or stream numbers of the first input; empty: one per kind
    std::string burnSubtitles;            // "burnsubs": a subtitle stream number of the first input, or a file
    std::vector<TMetaDataMap> metaDataMaps;
    int64_t fileSizeLimit = 0;
    bool loopInput = false;
    int loopOutput = -1;
    int programId = 0;
    bool smartCut = false;                // "smartcut": a copied cut re-encodes only its ends

    // Video
    int frameWidth = 0, frameHeight = 0;
    AVRational frameRate{0, 0};
    double frameAspect = 0.0;
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
    // Given by an option rather than taken from an input: the mapped stream decides the others.
    bool frameSizeGiven = false, frameAspectGiven = false, pixelFormatGiven = false;
    int cropTop = 0, cropBottom = 0, cropLeft = 0, cropRight = 0;
    int padTop = 0, padBottom = 0, padLeft = 0, padRight = 0;
    int padColor[3] = {16, 128, 128};     // Y, U, V
    int64_t maxFrames[4] = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};  // video, audio, data, other
    double videoQScale = 0.0;
    std::vector<uint16_t> intraMatrix, interMatrix;
    std::string rcOverride;
    bool intraOnly = false;
    int videoDiscard = 0;
    bool sameQuality = false;
    bool deinterlace = false;
    int topFieldFirst = -1;
    int meThreshold = 0;
    int intraDcPrecision = 8;
    bool qpHistogram = false;
    std::string filters;                  // "vfilters"
    bool forceFps = false;
    int videoChannel = 0;
    std::string videoStandard;
    int videoGlobalHeader = 0;            // "vglobal"
    bool psnr = false;
    int pass = 0;
    std::string passLogName;
    std::string vstatsFile;

    // Audio
    int audioSampleRate = 44100;
    int audioChannels = 2;
    bool audioChannelsGiven = false;      // by "ac" or a target, rather than by an input
    bool audioSampleRateGiven = false;    // by "ar" or a target, rather than by an input
    uint64_t channelLayout = 0;
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_NONE;
    double audioQScale = -99999.0;
    int volume = 256;

    TKindOptions video, audio, subtitle;

    // Sync and muxing
    int videoSyncMethod = -1;
    int audioSyncMethod = 0;
    double audioDriftThreshold = 0.1;
    double dtsDeltaThreshold = 10.0;
    bool copyTs = false;
    bool shortest = false;
    bool inputSync = false;
    double muxPreload = 0.5;
    double muxMaxDelay = 0.7;
    bool rateEmulation = false;
    int copyInitialNonKeyFrames = 0;

    // Diagnostics
    std::optional<TLogLevel> logLevel;    // "loglevel" of this task; none: the process-wide level
    int verbose = 1;
    bool doPacketDump = false;
    bool doHexDump = false;
    bool exitOnError = false;
    int swsFlags = 4;                     // SWS_BICUBIC
    int threadCount = 0;                  // 0: the libraries' automatic count
    bool pipelined = true;                // stages on threads of their own; off: one loop
    bool stopAside = false;               // a stopped run's output goes beside an earlier file of its name
};
