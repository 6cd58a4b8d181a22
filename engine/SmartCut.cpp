// Keyframe cut and smart cut: see SmartCut.h.
#include "SmartCut.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>

#include "EngineException.h"
#include "LibraryLoader.h"
#include "TextFormat.h"

namespace {

// Request times and output offsets are held in microseconds, packet times in ticks of their
// stream's time base; av_rescale_q with this unit converts between the two.
constexpr AVRational kMicro{1, 1000000};
// Stands for "no such time" or "no bound". Being the largest int64_t it drops out of std::min, and
// a test such as pts <= segTo_ holds without a special case. Arithmetic on it would overflow, so
// code tests for it before adding.
constexpr int64_t kNone = std::numeric_limits<int64_t>::max();

// Frees the packet on every way out of a scope, exceptions included, so the reading loops only
// have to unref between packets.
struct PacketGuard {
    AVPacket* pkt;
    ~PacketGuard() { ff::av_packet_free(&pkt); }
};

struct FrameGuard {
    AVFrame* frame;
    ~FrameGuard() { ff::av_frame_free(&frame); }
};

// NAL units of an Annex B buffer, without their start codes.
std::vector<std::pair<const uint8_t*, size_t>> AnnexBUnits(const uint8_t* data, size_t size)
{
    // The pairs point into the caller's buffer and must not outlive it. Example: 00 00 00 01 67 AA
    // 00 00 01 68 gives the units 67 AA and 68. Two start codes in a row give a unit of size 0, so
    // callers test the size before reading the header byte.
    std::vector<std::pair<const uint8_t*, size_t>> units;
    size_t i = 0, begin = std::string::npos;
    while (i + 3 <= size) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (begin != std::string::npos) {
                size_t end = i;
                // A four-byte start code is found by its last three bytes, so its first zero would
                // otherwise count as the end of the unit before it. A NAL unit does not end in a
                // zero byte, so no payload is lost.
                while (end > begin && data[end - 1] == 0)
                    --end;
                units.emplace_back(data + begin, end - begin);
            }
            i += 3;
            begin = i;
        } else {
            ++i;
        }
    }
    if (begin != std::string::npos && begin < size)
        units.emplace_back(data + begin, size - begin);
    return units;
}

// Exp-Golomb reading for the ids at the start of parameter sets.
struct BitReader {
    const uint8_t* data;
    size_t size, bit = 0;
    int Bit()
    {
        // Past the end the reader yields zero bits instead of reading outside the buffer.
        if (bit >= size * 8)
            return 0;
        const int b = (data[bit / 8] >> (7 - bit % 8)) & 1;
        ++bit;
        return b;
    }
    // Counts zeros up to the first 1 bit, then reads that many more bits. Example: 00101 has two
    // zeros, the 1 is consumed by the loop, the bits 01 give 1, and the result is 4 - 1 + 1 = 4.
    unsigned Ue()
    {
        int zeros = 0;
        while (!Bit() && zeros < 32)
            ++zeros;
        unsigned value = 0;
        for (int i = 0; i < zeros; ++i)
            value = (value << 1) | unsigned(Bit());
        return (1u << zeros) - 1 + value;
    }
};

// Id of an SPS (skips profile, constraints and level) or a PPS: the first field after the header.
unsigned ParameterSetId(const uint8_t* nal, size_t size)
{
    // Type 7 is an SPS, whose id follows the header byte and three fixed bytes; a PPS has its id
    // right after the header. Example: the PPS 68 CE starts its payload with a 1 bit, so its id is
    // 0. The unit must hold at least one byte, as its type is read before the size is tested.
    const size_t skip = (nal[0] & 0x1f) == 7 ? 4 : 1;
    if (size <= skip)
        return 0;
    BitReader reader{nal + skip, size - skip};
    return reader.Ue();
}

// The H.264 decoder configuration taken apart, so that OpenEncoders can add parameter sets of its
// own and write it back with WriteAvcConfig.
struct TAvcConfig {
    std::vector<std::vector<uint8_t>> sps, pps;
    std::vector<uint8_t> rest;  // the high profiles' extension bytes
    uint8_t profile = 0, compatibility = 0, level = 0;
    int lengthSize = 4;
};

// False also tells the callers that the stream is not length-prefixed: Annex B headers start with
// a zero byte, not with version 1. After a false result config may be partly filled.
bool ParseAvcConfig(const uint8_t* data, size_t size, TAvcConfig& config)
{
    if (size < 7 || data[0] != 1)
        return false;
    config.profile = data[1];
    config.compatibility = data[2];
    config.level = data[3];
    // The low two bits hold the size of the length fields less one: 3 means four-byte lengths.
    config.lengthSize = (data[4] & 3) + 1;
    size_t at = 5;
    for (int kind = 0; kind < 2; ++kind) {
        if (at >= size)
            return false;
        // The SPS count shares its byte with three reserved bits, so E1 means one SPS; the PPS
        // count takes a whole byte.
        const int count = kind == 0 ? data[at] & 0x1f : data[at];
        ++at;
        for (int i = 0; i < count; ++i) {
            if (at + 2 > size)
                return false;
            // Lengths are 16 bits, high byte first: 00 19 is a set of 25 bytes.
            const size_t length = size_t(data[at]) << 8 | data[at + 1];
            at += 2;
            if (at + length > size || length == 0)
                return false;
            (kind == 0 ? config.sps : config.pps).emplace_back(data + at, data + at + length);
            at += length;
        }
    }
    // What follows the parameter sets is kept as raw bytes, so WriteAvcConfig can put it back
    // unchanged.
    config.rest.assign(data + at, data + size);
    return true;
}

std::vector<uint8_t> WriteAvcConfig(const TAvcConfig& config)
{
    // The reserved bits are written as ones: four-byte lengths give FF and one SPS gives E1. The
    // order of the fields has to mirror ParseAvcConfig.
    std::vector<uint8_t> out{1, config.profile, config.compatibility, config.level,
        uint8_t(0xfc | (config.lengthSize - 1)), uint8_t(0xe0 | config.sps.size())};
    for (const auto& sps : config.sps) {
        out.push_back(uint8_t(sps.size() >> 8));
        out.push_back(uint8_t(sps.size()));
        out.insert(out.end(), sps.begin(), sps.end());
    }
    out.push_back(uint8_t(config.pps.size()));
    for (const auto& pps : config.pps) {
        out.push_back(uint8_t(pps.size() >> 8));
        out.push_back(uint8_t(pps.size()));
        out.insert(out.end(), pps.begin(), pps.end());
    }
    out.insert(out.end(), config.rest.begin(), config.rest.end());
    return out;
}

// The NAL unit types of an H.264 packet, in either form.
std::vector<int> NalTypes(const AVPacket* pkt, bool lengthPrefixed, int lengthSize)
{
    std::vector<int> types;
    if (!lengthPrefixed) {
        for (const auto& [nal, size] : AnnexBUnits(pkt->data, size_t(pkt->size)))
            if (size)
                types.push_back(nal[0] & 0x1f);
        return types;
    }
    size_t at = 0;
    while (at + size_t(lengthSize) <= size_t(pkt->size)) {
        size_t length = 0;
        for (int i = 0; i < lengthSize; ++i)
            length = length << 8 | pkt->data[at + size_t(i)];
        at += size_t(lengthSize);
        // A zero length or one that runs past the packet ends the walk; the types found up to
        // there are still returned.
        if (length == 0 || at + length > size_t(pkt->size))
            break;
        types.push_back(pkt->data[at] & 0x1f);
        at += length;
    }
    return types;
}

// The video object layer header of an MPEG-4 Part 2 header: what a decoder keeps between pictures.
std::vector<uint8_t> VolHeader(const uint8_t* data, size_t size)
{
    // Returns the header with its start code, up to the next start code or the end of the buffer,
    // and an empty vector when there is none. OpenEncoders compares two such headers byte for
    // byte.
    for (size_t i = 0; i + 4 <= size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] >= 0x20 && data[i + 3] <= 0x2f) {
            size_t end = i + 4;
            while (end + 3 <= size && !(data[end] == 0 && data[end + 1] == 0 && data[end + 2] == 1))
                ++end;
            // The search stopped because fewer than three bytes were left, not at a start code, so
            // the header takes the remaining bytes too.
            if (end + 3 > size)
                end = size;
            return std::vector<uint8_t>(data + i, data + end);
        }
    }
    return {};
}

// Null marks a profile that cannot be matched by the encoder; PlanSmart turns a smart cut down on
// it. Constrained baseline is asked for as plain baseline.
const char* X264Profile(int profile)
{
    switch (profile) {
    case FF_PROFILE_H264_BASELINE:
    case FF_PROFILE_H264_CONSTRAINED_BASELINE: return "baseline";
    case FF_PROFILE_H264_MAIN: return "main";
    case FF_PROFILE_H264_HIGH: return "high";
    default: return nullptr;
    }
}

std::string ErrorText(int err)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    ff::av_strerror(err, text, sizeof text);
    return text;
}

double Seconds(int64_t value, AVRational tb)
{
    return double(value) * av_q2d(tb);
}

}  // namespace

// One encoder with the parameter sets taken from its header. The head and the tail of a smart cut
// have one each, so that their parameter set ids can differ.
struct TSmartCut::TEncoder {
    AVCodecContext* ctx = nullptr;
    std::vector<uint8_t> sps, pps;      // H.264 with a global header
    // True until ReceivePackets has finished the encoder's first packet; in an Annex B stream that
    // packet carries the parameter sets.
    bool first = true;
    ~TEncoder() { ff::avcodec_free_context(&ctx); }
};

// The input stays the caller's: it is used and its flags are changed here, but the destructor does
// not close it. Without a sound stream audio_ is tested as null throughout.
TSmartCut::TSmartCut(const TCutRequest& request, Logger log) : request_(request), log_(std::move(log))
{
    video_ = request_.input->streams[request_.video];
    // Program streams leave out the time of some pictures: the demuxer works them out.
    request_.input->flags |= AVFMT_FLAG_GENPTS;
    if (request_.audio >= 0)
        audio_ = request_.input->streams[request_.audio];
}

TSmartCut::~TSmartCut()
{
    // Packets are left here when an exception or an early stop ended a segment before
    // FinishSegment handed them over.
    for (AVPacket*& p : segOut_)
        ff::av_packet_free(&p);
    ff::avcodec_free_context(&decoder_);
}

void TSmartCut::SeekBefore(int64_t pts)
{
    // Two seconds early: sound stored before the keyframe's packet still comes in.
    const int64_t target = pts - ff::av_rescale_q(2000000, kMicro, video_->time_base);
    // When that seek fails, a far negative time asks for the earliest place there is. Either way
    // reading may begin well before the wanted keyframe, so callers skip packets until they reach
    // it.
    if (ff::av_seek_frame(request_.input, video_->index, target, AVSEEK_FLAG_BACKWARD) < 0)
        ff::av_seek_frame(request_.input, video_->index, std::numeric_limits<int64_t>::min() / 2, AVSEEK_FLAG_BACKWARD);
}

// Gives the packets of the chosen picture and sound streams in file order and drops the rest.
// After true the caller has to unref the packet. A read error other than EAGAIN counts as the end
// of the input.
bool TSmartCut::ReadPacket(AVPacket* pkt)
{
    while (true) {
        const int err = ff::av_read_frame(request_.input, pkt);
        if (err == AVERROR(EAGAIN))
            continue;
        if (err < 0)
            return false;
        if (pkt->stream_index == video_->index || (audio_ && pkt->stream_index == audio_->index))
            return true;
        ff::av_packet_unref(pkt);
    }
}

std::vector<TSmartCut::TPacketInfo> TSmartCut::Scan(int64_t at, int64_t until)
{
    // Video packets in decode order from the keyframe at or before `at` to some past the first
    // keyframe after `until`. A seek may land late: then it starts earlier.
    PacketGuard guard{ff::av_packet_alloc()};
    if (!guard.pkt)
        throw EngineException("av_mallocz fail");
    const bool lengthPrefixed = lengthPrefixed_;
    // The margins are 0, 5, 20, 80, 320 and 1280 seconds. The retry below asks for a margin under
    // 600 seconds, so the sixth try is taken as it is.
    for (int64_t margin = 0;; margin = margin ? margin * 4 : ff::av_rescale_q(5000000, kMicro, video_->time_base)) {
        SeekBefore(at - margin);
        std::vector<TPacketInfo> packets;
        // The counter has two special values: -1 while no closing keyframe was seen, and -2 to ask
        // the outer loop for an earlier seek.
        int64_t after = -1;  // packets read past the closing keyframe
        bool sawFirst = false;
        while (ReadPacket(guard.pkt)) {
            AVPacket* pkt = guard.pkt;
            if (pkt->stream_index != video_->index) {
                ff::av_packet_unref(pkt);
                continue;
            }
            // Planning compares pictures by their display times, so a packet without one cannot be
            // placed before or after a cut.
            if (pkt->pts == AV_NOPTS_VALUE) {
                ff::av_packet_unref(pkt);
                throw EngineException("the video has packets without time stamps");
            }
            const bool key = pkt->flags & AV_PKT_FLAG_KEY;
            // Packets ahead of the first keyframe belong to a group whose start was not read.
            // Dropping them also makes the first entry of the list a keyframe, which Prepare
            // relies on.
            if (!sawFirst && !key) {
                ff::av_packet_unref(pkt);
                continue;
            }
            // The first keyframe found lies after the wanted point. An earlier seek is tried as
            // long as the target is still later than the stream's start; from there on no earlier
            // keyframe can be hoped for.
            if (!sawFirst && pkt->pts > at && margin < ff::av_rescale_q(600000000, kMicro, video_->time_base) &&
                at - margin > (video_->start_time == AV_NOPTS_VALUE ? 0 : video_->start_time)) {
                ff::av_packet_unref(pkt);
                packets.clear();
                after = -2;
                break;
            }
            sawFirst = true;
            TPacketInfo info;
            info.pts = pkt->pts;
            info.dts = pkt->dts == AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            info.duration = pkt->duration;
            info.key = key;
            info.size = pkt->size;
            // Demuxers may flag H.264 pictures as keyframes that are no IDR pictures. NAL type 5
            // tells them apart; for other codecs the field keeps its default.
            if (key && video_->codecpar->codec_id == AV_CODEC_ID_H264) {
                const std::vector<int> types = NalTypes(pkt, lengthPrefixed, nalLengthSize_);
                info.idr = std::find(types.begin(), types.end(), 5) != types.end();
            }
            ff::av_packet_unref(pkt);
            // Reading goes on for 32 packets after the closing keyframe: pictures shown before it
            // can be stored behind it, and ClosedEnd and HasLeadingPictures have to see them.
            if (key && info.pts > until && after < 0)
                after = 0;
            packets.push_back(info);
            if (after >= 0 && ++after > 32)
                break;
        }
        if (after == -2)
            continue;
        // A keyframe before the point when the stream has one; the whole rest otherwise.
        return packets;
    }
}

// Settles the span in stream ticks, picks the mode and opens the encoders; Run depends on the
// fields set here. A plain keyframe cut returns before the encoders and leaves outVideo as it was.
void TSmartCut::Prepare(AVCodecParameters* outVideo, const AVOutputFormat* format)
{
    const AVRational tb = video_->time_base;
    AVRational rate = ff::av_guess_frame_rate(request_.input, video_, nullptr);
    if (rate.num <= 0 || rate.den <= 0)
        rate = AVRational{25, 1};
    // Example: 25 pictures a second in a 1/90000 time base give 3600 ticks. At least 1, so that a
    // coarse time base does not give pictures of no length.
    frameDuration_ = std::max<int64_t>(1, ff::av_rescale_q(1, av_inv_q(rate), tb));
    const AVCodecParameters* par = video_->codecpar;
    if (par->codec_id == AV_CODEC_ID_H264) {
        TAvcConfig config;
        // Has to come before the first Scan, which needs the form and the length size to find IDR
        // pictures in the packets.
        lengthPrefixed_ = ParseAvcConfig(par->extradata, size_t(par->extradata_size), config);
        nalLengthSize_ = lengthPrefixed_ ? config.lengthSize : 4;
    }

    const int64_t half = frameDuration_ / 2;
    const int64_t startAt = ff::av_rescale_q(request_.start, kMicro, tb);
    const bool bounded = request_.length != kNone;
    const std::vector<TPacketInfo> head = Scan(startAt, startAt);
    // The span starts with the picture nearest its start and holds as many pictures as its
    // length takes from there.
    startPts_ = kNone;
    // The earliest picture no more than half a frame before the asked time. Example with 3600
    // ticks a frame: for 5000 the limit is 3200, so the picture at 3600 is taken and not the one
    // at 7200.
    for (const TPacketInfo& p : head)
        if (p.pts >= startAt - half)
            startPts_ = std::min(startPts_, p.pts);
    if (startPts_ == kNone)
        throw EngineException("The clip starts after the end of the video");
    // Counted from the chosen picture and not from the asked time, so rounding at the start does
    // not change the number of pictures.
    const int64_t endAt = bounded ? startPts_ + ff::av_rescale_q(request_.length, kMicro, tb) : kNone;
    std::vector<TPacketInfo> tail;
    // Starting two frames early makes the list reach back to a keyframe at or before that point,
    // which is where a re-encoded end would have to begin decoding.
    if (bounded)
        tail = Scan(endAt - 2 * frameDuration_, endAt);
    keyBefore_ = kNone;
    for (const TPacketInfo& p : head)
        if (p.key && p.pts <= startPts_)
            keyBefore_ = keyBefore_ == kNone ? p.pts : std::max(keyBefore_, p.pts);
    // No keyframe lies at or before the first picture, so the first one read has to do. The list
    // is not empty, since startPts_ was taken from it.
    if (keyBefore_ == kNone)
        keyBefore_ = head.front().pts;
    endPts_ = kNone;
    if (bounded) {
        int64_t last = std::numeric_limits<int64_t>::min();
        // Example: one second at 3600 ticks a frame puts endAt 90000 after the start and the limit
        // at 88200, so the last picture is the one at 86400, the 25th. A length below half a frame
        // leaves no picture and throws.
        for (const TPacketInfo& p : tail)
            if (p.pts < endAt - half)
                last = std::max(last, p.pts);
        if (last < startPts_)
            throw EngineException("The clip holds no picture");
        endPts_ = last;
    }
    int64_t bytes = 0, first = kNone, lastPts = 0;
    // The cast gives both pointers the same type, which the braced list needs.
    for (const std::vector<TPacketInfo>* list : {&head, const_cast<const std::vector<TPacketInfo>*>(&tail)})
        for (const TPacketInfo& p : *list) {
            bytes += p.size;
            first = std::min(first, p.pts);
            lastPts = std::max(lastPts, p.pts + frameDuration_);
        }
    bitRate_ = par->bit_rate > 0 ? par->bit_rate
        : (lastPts > first ? int64_t(double(bytes) * 8 / Seconds(lastPts - first, tb)) : 0);
    if (bitRate_ <= 0)
        bitRate_ = request_.input->bit_rate > 0 ? request_.input->bit_rate : 2000000;

    if (!request_.smart) {
        PlanKeyframeCut(head, tail);
        return;
    }
    const std::string reason = PlanSmart(head, tail);
    // PlanSmart may have set copyFrom_ or tailKey_ before it found the obstacle. Both are cleared,
    // or Run would switch to copying in the middle of a full encode.
    if (!reason.empty()) {
        Log("Smart cut not possible: " + reason);
        mode_ = TMode::FullEncode;
        copyFrom_ = kNone;
        tailKey_ = kNone;
    } else {
        mode_ = TMode::Smart;
    }
    // Comes after mode_ is set, since OpenEncoder picks the keyframe distance by it.
    OpenEncoders(outVideo, format);
}

namespace {

// The shortest decode-order run of a group from its keyframe whose pictures are exactly those up
// to its last, reaching at least `reach`: a run that decodes without later packets. Returns its
// last picture; INT64_MAX when the scan ends first (the stream's end: all of it).
int64_t ClosedEnd(const std::vector<TSmartCut::TPacketInfo>& packets, size_t from, int64_t reach)
{
    // A multiset, so that pictures with equal times count separately; the count of packets read is
    // compared with it below.
    std::multiset<int64_t> rest;
    for (size_t i = from; i < packets.size(); ++i)
        rest.insert(packets[i].pts);
    int64_t maxPts = std::numeric_limits<int64_t>::min();
    size_t count = 0;
    for (size_t i = from; i < packets.size(); ++i) {
        maxPts = std::max(maxPts, packets[i].pts);
        ++count;
        if (maxPts < reach)
            continue;
        // The run is closed when as many packets were read as there are pictures up to its latest.
        // Example: times 0, 3, 1, 2 in decode order with reach 2: after two packets the latest is
        // 3 but four pictures lie up to it; after four packets both counts are 4 and the result is
        // 3.
        const size_t upTo = size_t(std::distance(rest.begin(), rest.upper_bound(maxPts)));
        if (upTo == count)
            return maxPts;
    }
    return std::numeric_limits<int64_t>::max();
}

// Returns packets.size() when there is no such keyframe, so the result has to be tested or known
// to exist before it is used as an index.
size_t IndexOfKey(const std::vector<TSmartCut::TPacketInfo>& packets, int64_t pts)
{
    for (size_t i = 0; i < packets.size(); ++i)
        if (packets[i].key && packets[i].pts == pts)
            return i;
    return packets.size();
}

int64_t LastKeyUpTo(const std::vector<TSmartCut::TPacketInfo>& packets, int64_t pts)
{
    // The smallest value means no keyframe was found. Unlike kNone it loses in std::max, which
    // PlanSmart uses to fall back on copyFrom_.
    int64_t key = std::numeric_limits<int64_t>::min();
    for (const TSmartCut::TPacketInfo& p : packets)
        if (p.key && p.pts <= pts)
            key = std::max(key, p.pts);
    return key;
}

bool HasLeadingPictures(const std::vector<TSmartCut::TPacketInfo>& packets, size_t keyIndex)
{
    // Looks at the packets between this keyframe and the next in decode order. Example: a keyframe
    // at 10 followed by a picture at 8 shows an open group, because that picture may also refer to
    // the group before.
    for (size_t i = keyIndex + 1; i < packets.size() && !packets[i].key; ++i)
        if (packets[i].pts < packets[keyIndex].pts)
            return true;
    return false;
}

}  // namespace

void TSmartCut::PlanKeyframeCut(const std::vector<TPacketInfo>& head, const std::vector<TPacketInfo>& tail)
{
    (void)head;
    mode_ = TMode::KeyframeCut;
    const AVRational tb = video_->time_base;
    // Logged before startPts_ moves back to the keyframe, as the message needs the distance
    // between the two.
    if (keyBefore_ < startPts_)
        Log(Printf("Keyframe cut: starts %.2f s earlier, at a keyframe (%.3f s)", Seconds(startPts_ - keyBefore_, tb),
            Seconds(keyBefore_ - std::max<int64_t>(0, video_->start_time == AV_NOPTS_VALUE ? 0 : video_->start_time), tb)));
    startPts_ = keyBefore_;
    copyFrom_ = keyBefore_;
    copyTo_ = kNone;
    if (endPts_ != kNone) {
        // The copied end is stretched to the first point from which no picture is missing a later
        // one. Without a keyframe in the list the run is counted from its first packet.
        const int64_t key = LastKeyUpTo(tail, endPts_);
        const size_t index = key == std::numeric_limits<int64_t>::min() ? 0 : IndexOfKey(tail, key);
        copyTo_ = ClosedEnd(tail, std::min(index, tail.size()), endPts_);
        if (copyTo_ != kNone && copyTo_ > endPts_)
            Log(Printf("Keyframe cut: ends %.2f s later, where no picture needs a later one",
                Seconds(copyTo_ - endPts_, tb)));
        // The sound is cut by endPts_ in Run, so it has to follow the pictures. When the scan met
        // the stream's end this becomes kNone and the rest of the stream is copied.
        endPts_ = copyTo_;
    }
}

// Returns an empty string when the cut can be done and otherwise the reason for the log. It sets
// where copying begins (copyFrom_), where it ends (copyTo_), or from which keyframe the end is
// encoded again (tailKey_).
std::string TSmartCut::PlanSmart(const std::vector<TPacketInfo>& head, const std::vector<TPacketInfo>& tail)
{
    const AVCodecParameters* par = video_->codecpar;
    const AVRational tb = video_->time_base;
    if (par->codec_id != AV_CODEC_ID_H264 && par->codec_id != AV_CODEC_ID_MPEG4 &&
        par->codec_id != AV_CODEC_ID_MPEG2VIDEO)
        return Printf("the video codec %s is not supported", ff::avcodec_get_name(par->codec_id));
    if (par->field_order != AV_FIELD_UNKNOWN && par->field_order != AV_FIELD_PROGRESSIVE)
        return "the video is interlaced";
    if (par->codec_id == AV_CODEC_ID_H264 && !X264Profile(par->profile))
        return Printf("the H.264 profile %d cannot be encoded again", par->profile);

    // The first keyframe from the start on: the head is re-encoded up to it.
    int64_t startKey = kNone;
    for (const TPacketInfo& p : head)
        if (p.key && p.pts >= startPts_)
            startKey = std::min(startKey, p.pts);
    // Without a keyframe inside the span nothing can be copied: copyFrom_ stays kNone and the head
    // encoder makes the whole clip.
    copyFrom_ = (startKey == kNone || (endPts_ != kNone && startKey > endPts_)) ? kNone : startKey;
    copyTo_ = kNone;
    tailKey_ = kNone;
    if (copyFrom_ != kNone) {
        const size_t index = IndexOfKey(head, copyFrom_);
        // Run moves the decode times of the re-encoded head below this one, so that they keep
        // rising across the join.
        dtsAtCopy_ = head[index].dts;
        // Only matters when a re-encoded head comes first: those pictures would refer to source
        // pictures that are no longer there. A cut that starts at the keyframe itself drops them
        // while copying.
        if (copyFrom_ > startPts_ && HasLeadingPictures(head, index))
            return Printf("the keyframe at %.2f s opens a group whose pictures need earlier ones (open GOP)",
                Seconds(copyFrom_, tb));
        // Only an IDR picture makes an H.264 decoder forget its earlier reference pictures; after
        // another kind the copied pictures could reach back into the re-encoded ones.
        if (copyFrom_ > startPts_ && !head[index].idr)
            return Printf("the keyframe at %.2f s is no IDR picture (open GOP)", Seconds(copyFrom_, tb));
        if (endPts_ != kNone) {
            const int64_t key = std::max(LastKeyUpTo(tail, endPts_), copyFrom_);
            const size_t keyIndex = IndexOfKey(tail, key);
            if (keyIndex < tail.size()) {
                // Example: with times 0, 3, 1, 2 in decode order an end at 3 is closed and is
                // copied. An end at 2 gives 3, because 1 and 2 may need the picture at 3, so the
                // group is encoded again from its keyframe.
                const int64_t closed = ClosedEnd(tail, keyIndex, endPts_);
                if (closed == endPts_ || closed == kNone) {
                    copyTo_ = endPts_;
                } else {
                    if (HasLeadingPictures(tail, keyIndex))
                        return Printf("the keyframe at %.2f s opens a group whose pictures need earlier ones "
                            "(open GOP)", Seconds(key, tb));
                    if (!tail[keyIndex].idr)
                        return Printf("the keyframe at %.2f s is no IDR picture (open GOP)", Seconds(key, tb));
                    // copyTo_ stays kNone here; the copy is ended by the arrival of this keyframe.
                    // It may equal copyFrom_, and then no picture is copied.
                    tailKey_ = key;
                }
            } else {
                copyTo_ = endPts_;
            }
        }
    }
    return {};
}

// A negative id keeps the encoder's own parameter set ids. globalHeader puts the headers into
// extradata, from which the H.264 sets are read below. The caller owns the result, and a failure
// throws after the partly built encoder is freed.
std::unique_ptr<TSmartCut::TEncoder> TSmartCut::OpenEncoder(int parameterSetId, bool globalHeader)
{
    const AVCodecParameters* par = video_->codecpar;
    // libx264 is asked for by name because the options set below are its own.
    const AVCodec* codec = par->codec_id == AV_CODEC_ID_H264 ? ff::avcodec_find_encoder_by_name("libx264")
                                                             : ff::avcodec_find_encoder(par->codec_id);
    if (!codec)
        throw EngineException(Printf("No encoder for %s", ff::avcodec_get_name(par->codec_id)));
    auto encoder = std::make_unique<TEncoder>();
    AVCodecContext* ctx = encoder->ctx = ff::avcodec_alloc_context3(codec);
    if (!ctx)
        throw EngineException("av_mallocz fail");
    AVRational rate = ff::av_guess_frame_rate(request_.input, video_, nullptr);
    if (rate.num <= 0 || rate.den <= 0)
        rate = AVRational{25, 1};
    ctx->width = par->width;
    ctx->height = par->height;
    ctx->pix_fmt = AVPixelFormat(par->format);
    ctx->sample_aspect_ratio = par->sample_aspect_ratio;
    ctx->color_range = par->color_range;
    ctx->color_primaries = par->color_primaries;
    ctx->color_trc = par->color_trc;
    ctx->colorspace = par->color_space;
    ctx->chroma_sample_location = par->chroma_location;
    ctx->framerate = rate;
    // One tick is one picture, which fits the running numbers that DecodePacket gives the frames.
    ctx->time_base = av_inv_q(rate);
    ctx->bit_rate = bitRate_;
    // Without B-frames the packets come out in the order the pictures went in. ReceivePackets
    // relies on it when it gives the n-th packet the n-th time and sets dts equal to pts.
    ctx->max_b_frames = 0;
    // A cut's end holds one keyframe, its first; a whole span re-encoded gets groups as usual.
    ctx->gop_size = mode_ == TMode::FullEncode ? std::max(1, int(av_q2d(rate) * 10)) : 600;
    if (par->codec_id == AV_CODEC_ID_H264) {
        ctx->level = par->level;
        ff::av_opt_set(ctx->priv_data, "profile", X264Profile(par->profile), 0);
        ff::av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
        if (parameterSetId >= 0)
            ff::av_opt_set(ctx->priv_data, "x264-params", Printf("sps-id=%d", parameterSetId).c_str(), 0);
    } else if (par->codec_id == AV_CODEC_ID_MPEG2VIDEO) {
        if (par->profile >= 0)
            ctx->profile = par->profile;
        if (par->level >= 0)
            ctx->level = par->level;
    } else if (par->codec_id == AV_CODEC_ID_MPEG4) {
        ctx->codec_tag = par->codec_tag;
    }
    if (globalHeader)
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int err;
    {
        // Codecs are opened under the shared lock, here and in StartSegment.
        std::lock_guard lock(CodecLock());
        err = ff::avcodec_open2(ctx, codec, nullptr);
    }
    if (err < 0)
        throw EngineException(Printf("Cannot open the %s encoder for the cut: %s", codec->name, ErrorText(err).c_str()));
    if (par->codec_id == AV_CODEC_ID_H264 && ctx->extradata) {
        // The sets are kept without start codes, since they are written with a length or a start
        // code depending on the source's form.
        for (const auto& [nal, size] : AnnexBUnits(ctx->extradata, size_t(ctx->extradata_size))) {
            if (size && (nal[0] & 0x1f) == 7)
                encoder->sps.assign(nal, nal + size);
            if (size && (nal[0] & 0x1f) == 8)
                encoder->pps.assign(nal, nal + size);
        }
        if (encoder->sps.empty() || encoder->pps.empty())
            throw EngineException("The H.264 encoder gave no parameter sets");
    }
    return encoder;
}

void TSmartCut::OpenEncoders(AVCodecParameters* outVideo, const AVOutputFormat* format)
{
    const AVCodecParameters* par = video_->codecpar;
    const AVRational tb = video_->time_base;
    if (mode_ == TMode::FullEncode) {
        headEncoder_ = OpenEncoder(-1, format->flags & AVFMT_GLOBALHEADER);
        // Filling outVideo from the encoder overwrites the tag. The old one is put back when the
        // codec is the same and cleared otherwise.
        const uint32_t tag = outVideo->codec_tag;
        if (ff::avcodec_parameters_from_context(outVideo, headEncoder_->ctx) < 0)
            throw EngineException("av_mallocz fail");
        outVideo->codec_tag = par->codec_id == outVideo->codec_id ? tag : 0;
        Log(Printf("Re-encoding the clip from %.3f s to %.3f s with %s at %lld b/s", Seconds(startPts_, tb),
            Seconds(endPts_ == kNone ? startPts_ : endPts_, tb), headEncoder_->ctx->codec->name,
            static_cast<long long>(bitRate_)));
        return;
    }
    // Also true when copyFrom_ is kNone, the case in which the head encoder makes the whole clip.
    const bool head = copyFrom_ != startPts_;
    const bool tail = tailKey_ != kNone;
    if (par->codec_id == AV_CODEC_ID_H264) {
        // Parameter sets of ids the source does not use, so both kinds of pictures decode.
        TAvcConfig config;
        std::set<unsigned> used;
        // SPS and PPS ids go into one set, because one number is handed to the encoder. With only
        // 0 in use the head gets 1 and the tail 2.
        if (lengthPrefixed_) {
            ParseAvcConfig(par->extradata, size_t(par->extradata_size), config);
            for (const auto& sps : config.sps)
                used.insert(ParameterSetId(sps.data(), sps.size()));
            for (const auto& pps : config.pps)
                used.insert(ParameterSetId(pps.data(), pps.size()));
        } else {
            used.insert(0);
        }
        std::vector<int> free;
        for (int id = 1; id < 32 && free.size() < 2; ++id)
            if (!used.count(unsigned(id)))
                free.push_back(id);
        if (head)
            headEncoder_ = OpenEncoder(free[0], true);
        if (tail)
            tailEncoder_ = OpenEncoder(free[1], true);
        if (lengthPrefixed_) {
            // Adds the sets of the encoders that were opened to those of the source; a pointer is
            // null for an end that is not encoded again.
            for (TEncoder* e : {headEncoder_.get(), tailEncoder_.get()})
                if (e) {
                    config.sps.push_back(e->sps);
                    config.pps.push_back(e->pps);
                }
            const std::vector<uint8_t> merged = WriteAvcConfig(config);
            ff::av_freep(&outVideo->extradata);
            // FFmpeg wants zeroed padding behind extradata, which av_mallocz supplies;
            // extradata_size leaves it out.
            outVideo->extradata = static_cast<uint8_t*>(ff::av_mallocz(merged.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!outVideo->extradata)
                throw EngineException("av_mallocz fail");
            std::memcpy(outVideo->extradata, merged.data(), merged.size());
            outVideo->extradata_size = int(merged.size());
        }
    } else {
        if (head)
            headEncoder_ = OpenEncoder(-1, false);
        if (tail)
            tailEncoder_ = OpenEncoder(-1, false);
        if (par->codec_id == AV_CODEC_ID_MPEG4 && par->extradata_size > 0) {
            // The copied pictures are read with the source's stream header: ours must say the same.
            auto probe = OpenEncoder(-1, true);
            const std::vector<uint8_t> ours = VolHeader(probe->ctx->extradata, size_t(probe->ctx->extradata_size));
            const std::vector<uint8_t> theirs = VolHeader(par->extradata, size_t(par->extradata_size));
            if (ours.empty() || ours != theirs) {
                headEncoder_.reset();
                tailEncoder_.reset();
                Log("Smart cut not possible: the encoder's MPEG-4 stream header differs from the source's");
                // The mode has to change before the call: OpenEncoders then takes its first
                // branch, which ends the recursion, and OpenEncoder uses the normal keyframe
                // distance.
                mode_ = TMode::FullEncode;
                copyFrom_ = kNone;
                tailKey_ = kNone;
                OpenEncoders(outVideo, format);
                return;
            }
        }
    }
}

// Prepares the re-encoding of the pictures from `from` to `to`, both included; `to` may be kNone.
// The decoder is new, so the first packet given to DecodePacket has to be a keyframe. The encoder
// is borrowed and has to live until FinishSegment.
void TSmartCut::StartSegment(TEncoder* encoder, int64_t from, int64_t to)
{
    current_ = encoder;
    segFrom_ = from;
    segTo_ = to;
    segPts_.clear();
    for (AVPacket*& p : segOut_)
        ff::av_packet_free(&p);
    segOut_.clear();
    ff::avcodec_free_context(&decoder_);
    const AVCodec* codec = ff::avcodec_find_decoder(video_->codecpar->codec_id);
    if (!codec)
        throw EngineException("No decoder for the video");
    decoder_ = ff::avcodec_alloc_context3(codec);
    if (!decoder_ || ff::avcodec_parameters_to_context(decoder_, video_->codecpar) < 0)
        throw EngineException("av_mallocz fail");
    decoder_->pkt_timebase = video_->time_base;
    std::lock_guard lock(CodecLock());
    if (ff::avcodec_open2(decoder_, codec, nullptr) < 0)
        throw EngineException("Cannot open the video decoder for the cut");
}

// Decodes one packet and passes on the pictures inside the segment; a null packet drains the
// decoder.
void TSmartCut::DecodePacket(const AVPacket* pkt)
{
    int err = ff::avcodec_send_packet(decoder_, pkt);
    if (err < 0 && err != AVERROR_EOF)
        throw EngineException("Video decoding failed in the cut");
    FrameGuard guard{ff::av_frame_alloc()};
    if (!guard.frame)
        throw EngineException("av_mallocz fail");
    while ((err = ff::avcodec_receive_frame(decoder_, guard.frame)) >= 0) {
        AVFrame* frame = guard.frame;
        const int64_t pts = frame->best_effort_timestamp;
        // Pictures ahead of the segment are decoded just because later ones refer to them.
        // Example: with a keyframe at 0 and a start at 7200, the pictures at 0 and 3600 are
        // dropped and 7200 becomes number 0. Repeated or falling times are dropped too.
        if (pts != AV_NOPTS_VALUE && pts >= segFrom_ && pts <= segTo_ && (segPts_.empty() || pts > segPts_.back())) {
            segPts_.push_back(pts);
            // The encoder sees running numbers, while the real times wait in segPts_; uneven
            // spacing in the source thus survives.
            frame->pts = int64_t(segPts_.size() - 1);
            // The first picture has to stand alone, as nothing before it can be referred to. For
            // the rest the source's picture type is cleared so that the encoder chooses.
            frame->pict_type = segPts_.size() == 1 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
            if (ff::avcodec_send_frame(current_->ctx, frame) < 0)
                throw EngineException("Video encoding failed in the cut");
            ReceivePackets(false);
        }
        ff::av_frame_unref(frame);
    }
    if (err != AVERROR(EAGAIN) && err != AVERROR_EOF)
        throw EngineException("Video decoding failed in the cut");
}

void TSmartCut::FinishSegment(std::vector<AVPacket*>& out)
{
    // The order matters: the decoder gives up its delayed pictures first, which still go to the
    // encoder, and only then is the encoder told that no more will come.
    DecodePacket(nullptr);
    if (ff::avcodec_send_frame(current_->ctx, nullptr) < 0)
        throw EngineException("Video encoding failed in the cut");
    ReceivePackets(true);
    // `out` has to be empty on entry, since its old content would land in segOut_.
    out.swap(segOut_);
    // With one packet missing, later ones would already have been given the times of the wrong
    // pictures.
    if (out.size() != segPts_.size())
        throw EngineException("The encoder dropped pictures of the cut");
    ff::avcodec_free_context(&decoder_);
}

// Takes the packets that are ready and turns them into the form of the output. EAGAIN means "feed
// me more" while pictures still come, but is an error once the encoder is being drained.
void TSmartCut::ReceivePackets(bool draining)
{
    while (true) {
        AVPacket* pkt = ff::av_packet_alloc();
        if (!pkt)
            throw EngineException("av_mallocz fail");
        const int err = ff::avcodec_receive_packet(current_->ctx, pkt);
        if (err < 0) {
            ff::av_packet_free(&pkt);
            if (err == AVERROR_EOF || (err == AVERROR(EAGAIN) && !draining))
                return;
            throw EngineException("Video encoding failed in the cut");
        }
        const size_t n = segOut_.size();
        if (n >= segPts_.size()) {
            ff::av_packet_free(&pkt);
            throw EngineException("The encoder gave more pictures than it was given");
        }
        // Matches packets to pictures by position. The encoder's own timestamps are just picture
        // numbers and are thrown away.
        pkt->pts = pkt->dts = segPts_[n];
        pkt->duration = frameDuration_;
        // A full encode skips this: its outVideo was filled from the encoder, so the packets
        // already fit their header.
        if (video_->codecpar->codec_id == AV_CODEC_ID_H264 && mode_ == TMode::Smart) {
            // Our pictures in the source's form: length-prefixed, or Annex B with the parameter
            // sets in front of the first.
            std::vector<uint8_t> data;
            auto append = [&](const uint8_t* nal, size_t size) {
                if (lengthPrefixed_) {
                    // The length is written high byte first: 300 in four bytes is 00 00 01 2C.
                    for (int i = nalLengthSize_ - 1; i >= 0; --i)
                        data.push_back(uint8_t(size >> (8 * i)));
                } else {
                    data.insert(data.end(), {0, 0, 0, 1});
                }
                data.insert(data.end(), nal, nal + size);
            };
            if (!lengthPrefixed_ && current_->first) {
                append(current_->sps.data(), current_->sps.size());
                append(current_->pps.data(), current_->pps.size());
            }
            // The encoder's SPS and PPS are left out of the packets: they are in the merged
            // extradata, or were put in front of the first packet above.
            for (const auto& [nal, size] : AnnexBUnits(pkt->data, size_t(pkt->size)))
                if (size && (nal[0] & 0x1f) != 7 && (nal[0] & 0x1f) != 8)
                    append(nal, size);
            AVPacket* converted = ff::av_packet_alloc();
            if (!converted || ff::av_new_packet(converted, int(data.size())) < 0) {
                ff::av_packet_free(&converted);
                ff::av_packet_free(&pkt);
                throw EngineException("av_mallocz fail");
            }
            std::memcpy(converted->data, data.data(), data.size());
            // Carries the times, duration and side data over to the new packet, so the times have
            // to be set before this.
            ff::av_packet_copy_props(converted, pkt);
            converted->flags = pkt->flags;
            ff::av_packet_free(&pkt);
            pkt = converted;
        }
        current_->first = false;
        segOut_.push_back(pkt);
    }
}

// Reads the input up to twice: once to find where the sound begins, then to write the clip.
// Prepare has to have run. When stop returns true it leaves at once, without flushing an open
// segment.
void TSmartCut::Run(const Writer& write, const std::function<bool()>& stop)
{
    const AVRational vtb = video_->time_base;
    // Zero of the output: the first picture, or the sound when its nearest frame starts earlier.
    const int64_t pictureStart = ff::av_rescale_q(startPts_, vtb, kMicro);
    // The end of the last picture and not its start, so that sound heard under that picture is
    // kept.
    const int64_t pictureEnd = endPts_ == kNone ? kNone : ff::av_rescale_q(endPts_ + frameDuration_, vtb, kMicro);
    int64_t zero = pictureStart;
    PacketGuard guard{ff::av_packet_alloc()};
    if (!guard.pkt)
        throw EngineException("av_mallocz fail");
    AVPacket* pkt = guard.pkt;
    auto takesSound = [&](const AVPacket* p, int64_t* at) {
        if (p->pts == AV_NOPTS_VALUE)
            return false;
        const int64_t from = ff::av_rescale_q(p->pts, audio_->time_base, kMicro);
        // A sound frame belongs to the clip when its middle does. Example: a frame at 990000
        // lasting 21333 has its middle at 1000666 and is taken for a clip that starts at 1000000.
        const int64_t mid = from + ff::av_rescale_q(p->duration, audio_->time_base, kMicro) / 2;
        *at = from;
        return mid >= pictureStart && (pictureEnd == kNone || mid < pictureEnd);
    };
    if (audio_) {
        SeekBefore(startPts_);
        int64_t earliest = kNone;
        while (ReadPacket(pkt)) {
            int64_t at = 0;
            const bool isAudio = pkt->stream_index == audio_->index;
            if (isAudio && takesSound(pkt, &at))
                earliest = std::min(earliest, at);
            // One second of sound past the first picture is enough to have met the earliest frame
            // that counts.
            const bool past = isAudio && pkt->pts != AV_NOPTS_VALUE &&
                ff::av_rescale_q(pkt->pts, audio_->time_base, kMicro) > pictureStart + 1000000;
            ff::av_packet_unref(pkt);
            if (past)
                break;
        }
        if (earliest != kNone)
            zero = std::min(zero, earliest);
    }

    enum class Phase { Before, Head, Copy, Tail, Done } phase = Phase::Before;
    bool soundDone = !audio_;
    std::vector<AVPacket*> encoded;
    // Frees packets still in the list when the writer throws halfway through a segment.
    struct Free {
        std::vector<AVPacket*>& list;
        ~Free() { for (AVPacket*& p : list) ff::av_packet_free(&p); }
    } freeEncoded{encoded};
    // Moves the packet's times so that the clip starts at zero. Sound and pictures use the same
    // zero, rescaled to their own time base, which keeps them in step.
    auto emit = [&](AVPacket* p, bool video, int64_t dtsShift) {
        const AVRational tb = video ? vtb : audio_->time_base;
        const int64_t offset = ff::av_rescale_q(zero, kMicro, tb);
        if (p->pts != AV_NOPTS_VALUE)
            p->pts -= offset;
        if (p->dts != AV_NOPTS_VALUE)
            p->dts -= offset + dtsShift;
        write(p, video);
    };
    auto flushSegment = [&](bool isHead) {
        FinishSegment(encoded);
        int64_t shift = 0;
        // Copied pictures can have a dts well before their pts. Example: the last head packet is
        // at 7200 and the copy starts with dts 3600; the shift is 3601, so the head ends at 3599.
        // The whole head gets the same shift and its pts are untouched.
        if (isHead && copyFrom_ != kNone && !encoded.empty())
            shift = std::max<int64_t>(0, encoded.back()->dts - dtsAtCopy_ + 1);
        (isHead ? headFrames_ : tailFrames_) += int64_t(encoded.size());
        for (AVPacket*& p : encoded) {
            emit(p, true, shift);
            ff::av_packet_free(&p);
        }
        encoded.clear();
    };
    const bool encodesHead = mode_ == TMode::FullEncode || copyFrom_ != startPts_;
    // A re-encoded end reads on past the next keyframe while pictures shown before it follow it
    // (an open group), so that every picture of the span is decoded.
    int64_t closingKey = kNone;
    // Tells when no more pictures up to the limit can follow. Example with limit 10: a keyframe at
    // 12 is noted but still decoded, pictures at 10 and 11 behind it are decoded too, and the next
    // one at 15 closes.
    auto Closes = [](bool key, int64_t pts, int64_t limit, int64_t& closing) {
        if (closing == kNone) {
            if (key && pts > limit)
                closing = pts;
            return false;
        }
        return key || pts > closing;
    };
    // The search for the first sound moved the read position, so the input is sought again.
    SeekBefore(keyBefore_);
    bool more = true;
    // Sound and pictures are not stored exactly side by side, so reading goes on until both have
    // reached their end.
    while (phase != Phase::Done || !soundDone) {
        if (stop && stop())
            return;
        more = ReadPacket(pkt);
        if (!more)
            break;
        if (audio_ && pkt->stream_index == audio_->index) {
            int64_t at = 0;
            if (!soundDone && takesSound(pkt, &at))
                emit(pkt, false, 0);
            else if (pictureEnd != kNone && at >= pictureEnd)
                soundDone = true;
            ff::av_packet_unref(pkt);
            continue;
        }
        const bool key = pkt->flags & AV_PKT_FLAG_KEY;
        const int64_t pts = pkt->pts;
        if (phase == Phase::Before) {
            // The seek lands early; pictures are ignored until the exact keyframe that Prepare
            // chose.
            if (!(key && pts == keyBefore_)) {
                ff::av_packet_unref(pkt);
                continue;
            }
            if (encodesHead) {
                // The segment includes its last time, hence copyFrom_ - 1: the keyframe itself is
                // copied. An open end is kNone and loses in std::min.
                StartSegment(headEncoder_.get(), startPts_,
                    copyFrom_ == kNone ? endPts_ : std::min(endPts_, copyFrom_ - 1));
                phase = Phase::Head;
            } else {
                phase = Phase::Copy;
            }
        }
        // The phases are tested one after another without else, because a packet can end one phase
        // and belong to the next: the keyframe that closes the head is also the first to be copied
        // or the first of the tail.
        if (phase == Phase::Head) {
            if (copyFrom_ != kNone && key && pts == copyFrom_) {
                flushSegment(true);
                phase = Phase::Copy;
            } else if (copyFrom_ == kNone && endPts_ != kNone && Closes(key, pts, endPts_, closingKey)) {
                flushSegment(true);
                phase = Phase::Done;
            } else {
                DecodePacket(pkt);
            }
        }
        if (phase == Phase::Copy) {
            if (tailKey_ != kNone && key && pts == tailKey_) {
                StartSegment(tailEncoder_.get(), tailKey_, endPts_);
                phase = Phase::Tail;
            } else if (copyTo_ != kNone && key && pts > copyTo_) {
                phase = Phase::Done;
            } else if (pts != AV_NOPTS_VALUE && pts >= copyFrom_ && (copyTo_ == kNone || pts <= copyTo_)) {
                // Pictures shown before the first copied keyframe or after copyTo_ do not get
                // here; they are skipped without ending the copy.
                ++copiedFrames_;
                emit(pkt, true, 0);
            }
        }
        if (phase == Phase::Tail) {
            // The limit is the tail's own keyframe: it was the last one up to endPts_, so the next
            // keyframe lies past the end. Later pictures decoded meanwhile are dropped by
            // DecodePacket.
            if (Closes(key, pts, tailKey_, closingKey)) {
                flushSegment(false);
                phase = Phase::Done;
            } else {
                DecodePacket(pkt);
            }
        }
        ff::av_packet_unref(pkt);
    }
    // The input ended before a closing keyframe came, as happens with a clip that runs to the end
    // of the stream. The open segment still has to be drained and written.
    if (phase == Phase::Head)
        flushSegment(true);
    else if (phase == Phase::Tail)
        flushSegment(false);
    if (mode_ == TMode::Smart)
        Log(Printf("Smart cut: re-encoded %lld frames at the start and %lld at the end, copied %lld",
            static_cast<long long>(headFrames_), static_cast<long long>(tailFrames_),
            static_cast<long long>(copiedFrames_)));
}
