// Cutting a span out of a file while keeping its own packets: a keyframe cut copies from the
// keyframe at or before the start; a smart cut re-encodes the frames from the start to the next
// keyframe (and at the end, when the end falls inside a group whose frames need later ones) with
// the same codec and copies the rest. Sound is copied, cut at the frame nearest the picture cut.
// When a smart cut cannot be made safe, the whole span is re-encoded with the source's codec.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MediaApi.h"

struct TCutRequest {
    AVFormatContext* input = nullptr;  // opened and probed
    int video = -1;                    // input stream numbers; -1: none
    int audio = -1;
    int64_t start = 0;                 // µs on the input's own time line
    int64_t length = INT64_MAX;        // µs; INT64_MAX: to the end
    bool smart = false;
};

class TSmartCut {
public:
    using Logger = std::function<void(const std::string&)>;
    // A packet for the output's video (true) or sound stream, timed in its input stream's time
    // base, from 0 at the start of the cut; the callee rescales it and writes it.
    using Writer = std::function<void(AVPacket*, bool video)>;

    TSmartCut(const TCutRequest& request, Logger log);
    ~TSmartCut();
    TSmartCut(const TSmartCut&) = delete;
    TSmartCut& operator=(const TSmartCut&) = delete;

    // Reads the keyframes around both cut points, decides how each end is cut, opens the
    // encoders that takes, and sets the output video stream's codec parameters (before the
    // output's header is written). Throws EngineException on a failure it cannot fall back from.
    void Prepare(AVCodecParameters* outVideo, const AVOutputFormat* format);
    // Reads the span and writes it; stop is polled between packets.
    void Run(const Writer& write, const std::function<bool()>& stop);

    // After Run: frames re-encoded at the start and the end, and video packets copied.
    int64_t HeadFrames() const { return headFrames_; }
    int64_t TailFrames() const { return tailFrames_; }
    int64_t CopiedFrames() const { return copiedFrames_; }

    struct TPacketInfo {
        int64_t pts = 0, dts = 0, duration = 0;
        int size = 0;
        bool key = false;
        bool idr = true;                // H.264: an IDR picture (only judged for keyframes)
    };

private:
    struct TEncoder;
    enum class TMode { KeyframeCut, Smart, FullEncode };

    std::vector<TPacketInfo> Scan(int64_t at, int64_t until);
    void PlanKeyframeCut(const std::vector<TPacketInfo>& head, const std::vector<TPacketInfo>& tail);
    std::string PlanSmart(const std::vector<TPacketInfo>& head, const std::vector<TPacketInfo>& tail);
    void OpenEncoders(AVCodecParameters* outVideo, const AVOutputFormat* format);
    std::unique_ptr<TEncoder> OpenEncoder(int parameterSetId, bool globalHeader);
    void SeekBefore(int64_t pts);
    bool ReadPacket(AVPacket* pkt);
    // Decodes packets handed in, encodes the frames of [from, to] and queues the result.
    void DecodePacket(const AVPacket* pkt);
    void FinishSegment(std::vector<AVPacket*>& out);
    void ReceivePackets(bool draining);
    void StartSegment(TEncoder* encoder, int64_t from, int64_t to);
    void Log(const std::string& text) const { if (log_) log_(text); }

    TCutRequest request_;
    Logger log_;
    AVStream* video_ = nullptr;
    AVStream* audio_ = nullptr;
    TMode mode_ = TMode::KeyframeCut;
    int64_t frameDuration_ = 1;         // video time base
    int64_t startPts_ = 0, endPts_ = 0; // first and last picture of the span (video time base)
    int64_t keyBefore_ = 0;             // keyframe at or before the start
    int64_t copyFrom_ = 0;              // first copied keyframe; INT64_MAX: nothing copied
    int64_t tailKey_ = INT64_MAX;       // keyframe the re-encoded end starts at; INT64_MAX: none
    int64_t copyTo_ = 0;                // last copied picture
    int64_t dtsAtCopy_ = 0;             // decode time of the first copied packet
    int64_t bitRate_ = 0;
    bool lengthPrefixed_ = false;       // H.264 in avcC form (MP4, MKV); else Annex B
    int nalLengthSize_ = 4;
    std::unique_ptr<TEncoder> headEncoder_, tailEncoder_;
    TEncoder* current_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    int64_t segFrom_ = 0, segTo_ = 0;
    std::vector<int64_t> segPts_;       // pictures handed to the encoder, in order
    std::vector<AVPacket*> segOut_;     // what the encoder gave back so far
    int64_t headFrames_ = 0, tailFrames_ = 0, copiedFrames_ = 0;
};
