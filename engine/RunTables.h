// Run-time tables of a task: opened inputs and outputs and the per-stream state the loop keeps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "OptionState.h"
#include "PictureTurn.h"

// The turn a run gives a video input stored sideways: its display matrix's, when its size and
// format are known before the first picture (the filter graph that turns it needs them).
PictureTurn RunTurn(const AVStream& stream);

struct InputFile {
    AVFormatContext* ctx = nullptr;
    std::string name;
    int64_t tsOffset = 0;                 // µs added to every time stamp
    double tsScale[MaxStreams] = {};
    const AVCodec* forcedDecoder[3] = {}; // video, audio, subtitle
    int istIndex = 0;                     // first entry in the input stream table
    int nbStreams = 0;
    bool eof = false;
    bool tryAgain = false;
    bool seeked = false;                  // opened with a seek: pictures before it are dropped
};

struct InputStream {
    int file = 0;
    int index = 0;
    AVStream* st = nullptr;
    bool discard = true;                  // until an output stream uses it
    bool decodingNeeded = false;
    bool yieldsToEncoders = false;        // pipelined: works at a lower priority than its encoders
    const AVCodec* decoder = nullptr;
    AVCodecContext* dec = nullptr;
    AVFrame* frame = nullptr;
    int64_t nextPts = NoTimeValue;        // µs
    int64_t pts = 0;                      // µs, time of the last decoded frame or copied packet
    int64_t lastDts = NoTimeValue;        // µs, of the last packet read
    int64_t nextDts = NoTimeValue;        // µs, expected of the next packet
    bool isStart = true;
    bool pastRecording = false;
    bool ended = false;
    int64_t startWall = 0;                // rate emulation
    int quality = 0;
    PictureTurn turn;                     // video stored sideways: what turns it upright
};

struct OutputFile {
    AVFormatContext* ctx = nullptr;
    std::string name;
    std::string temporary;                // written here, renamed to name at the end; empty: direct
    AVDictionary* formatOptions = nullptr;
    int64_t recordingTime = 0;            // not used per file: the task's option applies to all
    bool headerWritten = false;
};

// What the progress report shows of one output stream.
struct TStreamFigures {
    double time = 0.0;                    // seconds written
    int64_t frames = 0;
    int lastQuality = -1;
    int64_t qpHistogram[52] = {};
    double psnrError[4] = {};
};

struct OutputStream {
    OutputStream() = default;
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;
    ~OutputStream();                      // frees every library object below
    void FreeRunState();                  // scalers, resamplers, FIFOs, graphs, logs of one run

    int number = 0;                       // position in the task's output stream table
    int file = 0;                         // index in the output file list
    int index = 0;                        // stream index in the file
    AVStream* st = nullptr;
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    std::vector<int> sources;             // input stream per join group (one entry normally)
    std::vector<int> syncs;
    bool copy = false;
    bool encodingNeeded = false;
    bool report = true;
    bool reported = true;                 // still reported (a finished join group is not)
    const AVCodec* encoder = nullptr;
    AVCodecContext* enc = nullptr;
    AVDictionary* codecOptions = nullptr;
    std::string language;
    std::vector<std::string> bsfNames;
    std::vector<AVBSFContext*> bsfs;

    int64_t frameNumber = 0;
    int64_t syncOpts = 0;                 // next output time stamp in encoder time base
    bool syncSet = false;
    double copyEnd = 0.0;                 // seconds reached by a copied stream
    int64_t lastMuxDts = NoTimeValue;

    // video
    int cropTop = 0, cropBottom = 0, cropLeft = 0, cropRight = 0;
    int padTop = 0, padBottom = 0, padLeft = 0, padRight = 0;
    int padColor[3] = {16, 128, 128};
    bool cropping = false, padding = false, resample = false;
    SwsContext* sws = nullptr;
    AVFrame* picture = nullptr;           // encoder-size picture (scaled and/or padded)
    AVBufferPool* picturePool = nullptr;  // buffers of the pictures above, given back by the encoder
    int swsInW = 0, swsInH = 0;
    AVPixelFormat swsInFormat = AV_PIX_FMT_NONE;
    double aspect = 0.0;
    bool sizeFromInput = false, aspectFromInput = false, pixelFormatFromInput = false;  // of the mapped stream
    bool forceFps = false;
    bool rateOnlyClaimed = false;         // the kept rate is only the input's clock: no slot filling
    int qscale = 0;                       // global quality, 0: none
    std::string rcOverride;
    AVFilterGraph* graph = nullptr;
    AVFilterContext* bufferSrc = nullptr;
    AVFilterContext* bufferSink = nullptr;
    std::string filters;
    int lastQuality = -1;                 // lambda of the last packet as its encoder reports it; -1: none
    int64_t qpHistogram[52] = {};
    double psnrError[4] = {};

    // audio
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* audioFrame = nullptr;        // resampler output
    AVFrame* encFrame = nullptr;          // frame handed to the encoder, reused
    int swrInRate = 0;
    AVSampleFormat swrInFormat = AV_SAMPLE_FMT_NONE;
    AVChannelLayout swrInLayout{};
    bool audioStart = true;
    int64_t seamSkip = 0;                 // output samples the next joined input's sound starts with, dropped

    // two-pass
    int pass = 0;
    FILE* passLog = nullptr;
    std::string passLogName;
    char* statsIn = nullptr;

    AVCodecID firstCodecId = AV_CODEC_ID_NONE;  // restored when a join reopens the encoder

    // Scratch objects of whichever stage owns the stream in a run.
    AVPacket* encPacket = nullptr;
    AVFrame* filtFrame = nullptr;
    AVFrame* cropFrame = nullptr;
    AVFrame* scaleView = nullptr;         // plane views for the slice-threaded scaler
    AVFrame* scaleViewDst = nullptr;
    int lastQualityIn = 0;                // decoder quality of the last picture fed
    int64_t lastFrameNo = 0;              // number of the last decoded picture fed
};
