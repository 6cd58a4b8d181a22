// The stages of a pipelined run: the queues between them, their threads and the first failure.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BoundedQueue.h"
#include "MediaApi.h"

// Queue capacities, in items: deep enough that a stage seldom waits for the one before it, small
// enough that a run holds only a few pictures more than the single loop does.
constexpr size_t PacketsPerDecoder = 8;
constexpr size_t FramesPerPictureStage = 3;
constexpr size_t PicturesPerEncoder = 3;
// An encoder that threads itself is fed by stages at a lower priority (FeederNicenessSteps
// nicer), which run in its idle moments; a deeper queue keeps what they made ahead.
constexpr size_t PicturesPerThreadedEncoder = 12;
constexpr int FeederNicenessSteps = 5;
constexpr size_t SoundFramesPerEncoder = 16;
constexpr size_t PacketsPerMuxer = 16;
// The muxer sleeps until this many packets wait (or an encoder is about to wait for input): it
// is fast, and waking it for every packet cost a conversion of sound alone a tenth of its time.
constexpr size_t PacketsPerMuxerWake = 8;

// One packet or frame on its way between stages, with what the next stage needs to know of it.
struct TStageItem {
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int source = -1;          // input stream of a frame, output file of a packet
    int64_t timeUs = 0;       // the frame's time on its input's clock
    int quality = 0;          // the decoder's quality of a picture
    int64_t frameNo = 0;      // decoded picture number (hook and preview)
    bool hook = false;        // the frame hook still has to see this picture
    bool deliver = true;      // false: only for the hook, then dropped
    bool flush = false;       // to a decoder: drain now, its input has ended

    TStageItem() = default;
    TStageItem(const TStageItem&) = delete;
    TStageItem& operator=(const TStageItem&) = delete;
    TStageItem(TStageItem&& other) noexcept { *this = std::move(other); }
    TStageItem& operator=(TStageItem&& other) noexcept
    {
        if (this != &other) {
            Free();
            packet = std::exchange(other.packet, nullptr);
            frame = std::exchange(other.frame, nullptr);
            source = other.source;
            timeUs = other.timeUs;
            quality = other.quality;
            frameNo = other.frameNo;
            hook = other.hook;
            deliver = other.deliver;
            flush = other.flush;
        }
        return *this;
    }
    ~TStageItem() { Free(); }

private:
    void Free()
    {
        if (packet)
            ff::av_packet_free(&packet);
        if (frame)
            ff::av_frame_free(&frame);
    }
};

using TStageQueue = TBoundedQueue<TStageItem>;

struct TPipeline {
    explicit TPipeline(size_t muxWakeMark) : mux(PacketsPerMuxer, muxWakeMark) {}

    std::vector<std::unique_ptr<TStageQueue>> decode;   // per input stream; none: the reader handles it
    std::vector<std::unique_ptr<TStageQueue>> picture;  // per output stream; video that is encoded
    std::vector<std::unique_ptr<TStageQueue>> encode;   // per output stream; video and sound encoded
    TStageQueue mux;
    std::vector<int> hookStage;                         // per input stream: output stream whose picture
                                                        // stage runs the hook; -1: its decoder does
    std::vector<std::thread> decoders, pictures, encoders;
    std::thread muxer;

    std::atomic<bool> cut{false};                       // a limit was reached: stop reading, drop what waits
    std::atomic<bool> failed{false};
    std::mutex failureMutex;
    std::string failure;                                // the first failure's text
    std::atomic<int64_t> bytes{0};                      // written to the first output so far

    void AbortAll()
    {
        for (auto* layer : {&decode, &picture, &encode})
            for (auto& queue : *layer)
                if (queue)
                    queue->Abort();
        mux.Abort();
    }
};
