// Run-time tables of a task: opened inputs and outputs and the per-stream state the loop keeps.
//
// Who writes what: set-up fills the tables before the loop starts, and set-up fields are read-only
// while it runs. A single loop then writes everything in its one thread. A pipelined run gives each
// field group to one stage thread (reader, decode, picture, encode, mux; see Pipeline.cpp), noted
// below. Stages share no field: they hand packets and frames on through their queues, and another
// thread learns an output stream's progress only from the TStreamFigures its owner publishes under
// the task's figuresMutex_. The one exception is a join seam: the reader touches decoder and
// encoder state there only after every stage queue has run empty and its stage waits (WaitIdle).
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

// Set-up fields, except eof, tryAgain, tsOffset and seekPoint: the reader's (it moves both at a
// join seam, before the input's first packet is read).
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
    int64_t seekPoint = 0;                // µs, where the seek point lies on the run's time line
    int64_t seekTime = 0;                 // µs, the seek point on the input's own time line
    // the reader's, for a copy-join member whose pictures up to a key frame are left out (see
    // DropsPreroll): its sound goes with them, and its time line starts at that key frame
    bool leavingHead = false;
    int64_t headEnd = 0;                  // µs, the key frame's time on the input's own time line
};

// Set-up fields, except two groups:
//   the reader's: lastDts, nextDts, pastRecording (times of the packets read, which also
//   choose the next input);
//   the decoder's: dec (decoding calls), frame, nextPts, pts, ended, quality. The decoder is the
//   stream's decode stage, or the reader for a stream it handles itself (copied, subtitles).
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
    // the reader's, for a copy-join: the member's pre-roll is left out (see DropsPreroll)
    bool keptPacket = false;              // a packet of this stream went to the output
    bool headDropped = false;             // pre-roll pictures at its head were dropped
    int64_t headLeftOut = 0;              // shown pictures dropped with them, up to a key frame
    bool ended = false;
    int64_t startWall = 0;                // rate emulation
    int quality = 0;
    PictureTurn turn;                     // video stored sideways: what turns it upright
};

// Set up before the run and settled after it; while it runs, the thread that muxes (the mux stage)
// writes through ctx, and the progress report reads the first file's size in that thread.
struct OutputFile {
    AVFormatContext* ctx = nullptr;
    std::string name;
    std::string temporary;                // written here, renamed to name at the end; empty: direct
    AVDictionary* formatOptions = nullptr;
    int64_t recordingTime = 0;            // not used per file: the task's option applies to all
    bool headerWritten = false;
};

// What the progress report shows of one output stream: a copy the stream's owning stage publishes
// under the task's figuresMutex_, so the report and the reader's limits never read OutputStream.
struct TStreamFigures {
    double time = 0.0;                    // seconds written
    int64_t frames = 0;
    int lastQuality = -1;
    int64_t qpHistogram[52] = {};
    double psnrError[4] = {};
};

// Set-up fields (enc's settings too), except these groups, each named at its fields:
//   timing (frameNumber, syncOpts, syncSet): the stage that times the stream: the picture stage for
//   encoded video (its encode stage takes them over after the picture stage has ended, to count
//   back dropped pictures), the encode stage for sound, the reader for copied streams and subtitles;
//   packets (encPacket, bsfs, lastMuxDts, copyEnd, the statistics, passLog): the thread that makes
//   the stream's packets: its encode stage, or the reader for copied streams and subtitles;
//   the picture stage's (scaling, padding, filter graph) and the encode stage's (sound conversion).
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
    int pinned = -1;                      // stream number in its input chosen by "tracks"; -1: the best of its kind
    int pinnedFile = 0;                   // the input of that stream (a subtitle file after the video)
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

    // timing
    int64_t frameNumber = 0;
    int64_t syncOpts = 0;                 // next output time stamp in encoder time base
    bool syncSet = false;
    double copyEnd = 0.0;                 // seconds reached by a copied stream (packets)
    int64_t lastMuxDts = NoTimeValue;     // packets

    // video: set-up
    int cropTop = 0, cropBottom = 0, cropLeft = 0, cropRight = 0;
    int padTop = 0, padBottom = 0, padLeft = 0, padRight = 0;
    int padColor[3] = {16, 128, 128};
    bool cropping = false, padding = false, resample = false;
    // video: the picture stage's
    SwsContext* sws = nullptr;
    AVFrame* picture = nullptr;           // encoder-size picture (scaled and/or padded)
    AVBufferPool* picturePool = nullptr;  // buffers of the pictures above, given back by the encoder
    int swsInW = 0, swsInH = 0;
    AVPixelFormat swsInFormat = AV_PIX_FMT_NONE;
    double aspect = 0.0;                  // set-up, down to rcOverride
    bool sizeFromInput = false, aspectFromInput = false, pixelFormatFromInput = false;  // of the mapped stream
    bool forceFps = false;
    bool rateOnlyClaimed = false;         // the kept rate is only the input's clock: no slot filling
    int qscale = 0;                       // global quality, 0: none
    std::string rcOverride;
    AVFilterGraph* graph = nullptr;       // made at set-up, run by the picture stage
    AVFilterContext* bufferSrc = nullptr;
    AVFilterContext* bufferSink = nullptr;
    std::string filters;                  // set-up
    // packets: statistics of the encoded pictures
    int lastQuality = -1;                 // lambda of the last packet as its encoder reports it; -1: none
    int64_t qpHistogram[52] = {};
    double psnrError[4] = {};

    // audio: the encode stage's; the reader's at a join seam (seamSkip, and the silence it writes)
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* audioFrame = nullptr;        // resampler output
    AVFrame* encFrame = nullptr;          // frame handed to the encoder, reused
    int swrInRate = 0;
    AVSampleFormat swrInFormat = AV_SAMPLE_FMT_NONE;
    AVChannelLayout swrInLayout{};
    bool audioStart = true;
    int64_t seamSkip = 0;                 // output samples the next joined input's sound starts with, dropped

    // two-pass: set-up, except passLog (packets)
    int pass = 0;
    FILE* passLog = nullptr;
    std::string passLogName;
    char* statsIn = nullptr;

    AVCodecID firstCodecId = AV_CODEC_ID_NONE;  // restored when a join reopens the encoder

    // Scratch objects of whichever stage owns the stream in a run.
    AVPacket* encPacket = nullptr;        // packets
    AVFrame* filtFrame = nullptr;         // the picture stage's, as are the four below
    AVFrame* cropFrame = nullptr;
    AVFrame* scaleView = nullptr;         // plane views for the slice-threaded scaler
    AVFrame* scaleViewDst = nullptr;
    int lastQualityIn = 0;                // decoder quality of the last picture fed
    int64_t lastFrameNo = 0;              // number of the last decoded picture fed
};
