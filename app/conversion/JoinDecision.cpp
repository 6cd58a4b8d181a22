// The copy-join decision: every member copied must already be what the profile would write, and
// all must agree with each other, or the joined file would not play through its seams. Members
// that differ from the others are re-encoded to their settings first (a smart join) when the
// others already are what the profile writes.
#include "JoinDecision.h"

#include <cmath>
#include <map>
#include <tuple>

namespace {

TJoinDecision Converted(const std::string& why)
{
    return {false, "Converted: " + why, {}, -1, false};
}

bool SameRate(const TJoinSource& a, const TJoinSource& b)
{
    return int64_t(a.frameRateNum) * b.frameRateDen == int64_t(b.frameRateNum) * a.frameRateDen;
}

// Why a member is not what the profile writes; empty when it is.
std::string Misfit(const TJoinSource& m, const TJoinTarget& target, bool video, bool audio)
{
    if (m.container != target.container)
        return "containers differ";
    if (video) {
        if (m.videoCodec != target.videoCodec)
            return "video codecs differ";
        if (target.width > 0 && (m.width != target.width || m.height != target.height))
            return "sizes differ";
        if (m.frameRateNum <= 0 || m.frameRateDen <= 0)
            return "frame rates differ";
        if (target.frameRate > 0 && std::fabs(double(m.frameRateNum) / m.frameRateDen - target.frameRate) > 0.01)
            return "frame rates differ";
        if (m.startsBetweenKeys)
            return "members start between key frames";
    }
    if (audio) {
        if (m.audioCodec != target.audioCodec)
            return "audio codecs differ";
        if (target.sampleRate > 0 && m.sampleRate != target.sampleRate)
            return "sample rates differ";
        if (target.channels > 0 && m.channels != target.channels)
            return "channel layouts differ";
    }
    return {};
}

// Why two members that both fit the profile cannot be copied into one file; empty when they can.
std::string Difference(const TJoinSource& m, const TJoinSource& model, bool video, bool audio)
{
    if (video) {
        if (m.videoCodec != model.videoCodec)
            return "video codecs differ";
        if (m.width != model.width || m.height != model.height)
            return "sizes differ";
        if (m.pixelFormat != model.pixelFormat)
            return "pixel formats differ";
        if (!SameRate(m, model))
            return "frame rates differ";
    }
    if (audio) {
        if (m.audioCodec != model.audioCodec)
            return "audio codecs differ";
        if (m.sampleRate != model.sampleRate)
            return "sample rates differ";
        if (m.channels != model.channels || m.channelLayout != model.channelLayout)
            return "channel layouts differ";
    }
    return {};
}

// The singular of a difference, for one member: "sizes differ" -> "size differs".
std::string OneDifference(const std::string& why)
{
    static const std::map<std::string, std::string> singular = {
        {"containers differ", "container differs"}, {"video codecs differ", "video codec differs"},
        {"sizes differ", "size differs"}, {"pixel formats differ", "pixel format differs"},
        {"frame rates differ", "frame rate differs"}, {"audio codecs differ", "audio codec differs"},
        {"sample rates differ", "sample rate differs"}, {"channel layouts differ", "channel layout differs"},
        {"members start between key frames", "starts between key frames"}};
    const auto found = singular.find(why);
    return found == singular.end() ? why : found->second;
}

// Why the group as a whole cannot be copied, in the order the user is told: pictures first, over
// every member, then sound.
std::string GroupDifference(const std::vector<TJoinSource>& members, const TJoinTarget& target, bool video, bool audio)
{
    const TJoinSource& first = members.front();
    for (const TJoinSource& m : members)
        if (m.container != target.container)
            return "containers differ";
    if (video) {
        for (const TJoinSource& m : members) {
            if (m.videoCodec != target.videoCodec || m.videoCodec != first.videoCodec)
                return "video codecs differ";
            if (m.width != first.width || m.height != first.height ||
                (target.width > 0 && (m.width != target.width || m.height != target.height)))
                return "sizes differ";
            if (m.pixelFormat != first.pixelFormat)
                return "pixel formats differ";
            if (m.frameRateNum <= 0 || m.frameRateDen <= 0 || !SameRate(m, first))
                return "frame rates differ";
            if (target.frameRate > 0 &&
                std::fabs(double(m.frameRateNum) / m.frameRateDen - target.frameRate) > 0.01)
                return "frame rates differ";
        }
    }
    if (audio) {
        for (const TJoinSource& m : members) {
            if (m.audioCodec != target.audioCodec || m.audioCodec != first.audioCodec)
                return "audio codecs differ";
            if (m.sampleRate != first.sampleRate || (target.sampleRate > 0 && m.sampleRate != target.sampleRate))
                return "sample rates differ";
            if (m.channels != first.channels || m.channelLayout != first.channelLayout ||
                (target.channels > 0 && m.channels != target.channels))
                return "channel layouts differ";
        }
    }
    for (const TJoinSource& m : members) {
        const std::string why = Misfit(m, target, video, audio);
        if (!why.empty())
            return why;
    }
    return {};
}

std::string MemberName(const std::vector<TJoinSource>& members, size_t i)
{
    return members[i].name.empty() ? "member " + std::to_string(i + 1) : members[i].name;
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
    // A member without a stream the others have is converted with the whole group, where the
    // missing one can be made up.
    for (const TJoinSource& m : members)
        if (m.hasVideo != first.hasVideo || m.hasAudio != first.hasAudio)
            return Converted("streams differ");
    const bool audio = first.hasAudio;
    // Track by track: a member without a track the first has (or with one more) cannot be copied
    // beside it; the log says which track is missing where.
    for (size_t i = 1; i < members.size(); ++i) {
        const TJoinSource& m = members[i];
        for (const auto& [kind, mine, firsts] : {std::tuple{"audio", m.audioTracks, first.audioTracks},
                 std::tuple{"subtitle", m.subtitleTracks, first.subtitleTracks}}) {
            if (mine < firsts)
                return Converted(std::string("track layouts differ (") + MemberName(members, i) + " has no " + kind +
                    " track " + std::to_string(mine + 1) + ")");
            if (mine > firsts)
                return Converted(std::string("track layouts differ (") + MemberName(members, 0) + " has no " + kind +
                    " track " + std::to_string(firsts + 1) + ")");
        }
    }

    // The model: of the members that are what the profile writes, the settings most share
    // (the first such member on a tie). The others are re-encoded to them.
    std::vector<std::string> misfits;
    int model = -1, modelCount = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        misfits.push_back(Misfit(members[i], target, video, audio));
        if (!misfits.back().empty())
            continue;
        int count = 0;
        for (size_t j = 0; j < members.size(); ++j)
            count += Misfit(members[j], target, video, audio).empty() &&
                Difference(members[j], members[i], video, audio).empty();
        if (count > modelCount) {
            model = int(i);
            modelCount = count;
        }
    }
    if (model < 0)
        return Converted(GroupDifference(members, target, video, audio));

    TJoinDecision decision{true, JoinedByCopyText, {}, model, first.audioTracks > 1 || first.subtitleTracks > 0};
    std::string list;
    for (size_t i = 0; i < members.size(); ++i) {
        std::string why = misfits[i];
        if (why.empty())
            why = Difference(members[i], members[size_t(model)], video, audio);
        if (why.empty())
            continue;
        decision.reencode.push_back(i);
        list += (list.empty() ? "" : ", ") + MemberName(members, i) + " (" + OneDifference(why) + ")";
    }
    if (!decision.reencode.empty())
        decision.reason = "Re-encoded to match " + MemberName(members, size_t(model)) + ": " + list +
            "; joined without re-encoding";
    return decision;
}
