// The copy-join decision: every member must already be what the profile would write, and all
// members must agree with each other, or the joined file would not play through its seams.
#include "JoinDecision.h"

#include <cmath>

namespace {

TJoinDecision Converted(const char* why)
{
    return {false, std::string("Converted: ") + why};
}

bool SameRate(const TJoinSource& a, const TJoinSource& b)
{
    return int64_t(a.frameRateNum) * b.frameRateDen == int64_t(b.frameRateNum) * a.frameRateDen;
}

}  // namespace

TJoinDecision DecideJoin(const std::vector<TJoinSource>& members, const TJoinTarget& target)
{
    if (members.size() < 2)
        return Converted("fewer than two members");
    for (const TJoinSource& m : members)
        if (!m.readable)
            return Converted("a member cannot be read");
    if (target.changesPictures)
        return Converted("effects change the pictures");
    if (target.changesSound)
        return Converted("the volume changes");

    const TJoinSource& first = members.front();
    // Without video in the profile, copying a member's video would put pictures in a sound file.
    const bool video = target.video && first.hasVideo;
    if (!target.video && first.hasVideo)
        return Converted("the profile drops the pictures");
    for (const TJoinSource& m : members) {
        if (m.container != target.container)
            return Converted("containers differ");
        if (m.hasVideo != first.hasVideo || m.hasAudio != first.hasAudio)
            return Converted("streams differ");
    }
    if (video) {
        for (const TJoinSource& m : members) {
            if (m.videoCodec != target.videoCodec || m.videoCodec != first.videoCodec)
                return Converted("video codecs differ");
            if (m.width != first.width || m.height != first.height ||
                (target.width > 0 && (m.width != target.width || m.height != target.height)))
                return Converted("sizes differ");
            if (m.pixelFormat != first.pixelFormat)
                return Converted("pixel formats differ");
            if (m.frameRateNum <= 0 || m.frameRateDen <= 0 || !SameRate(m, first))
                return Converted("frame rates differ");
            if (target.frameRate > 0 &&
                std::fabs(double(m.frameRateNum) / m.frameRateDen - target.frameRate) > 0.01)
                return Converted("frame rates differ");
        }
    }
    if (first.hasAudio) {
        for (const TJoinSource& m : members) {
            if (m.audioCodec != target.audioCodec || m.audioCodec != first.audioCodec)
                return Converted("audio codecs differ");
            if (m.sampleRate != first.sampleRate || (target.sampleRate > 0 && m.sampleRate != target.sampleRate))
                return Converted("sample rates differ");
            if (m.channels != first.channels || m.channelLayout != first.channelLayout ||
                (target.channels > 0 && m.channels != target.channels))
                return Converted("channel layouts differ");
        }
    }
    return {true, JoinedByCopyText};
}
