// The copy-join decision on a table of member and profile combinations.
#include <gtest/gtest.h>

#include <functional>

#include "JoinDecision.h"

namespace {

TJoinSource Member()
{
    TJoinSource m;
    m.container = ".mp4";
    m.hasVideo = true;
    m.videoCodec = "h264";
    m.width = 640;
    m.height = 360;
    m.pixelFormat = 0;
    m.frameRateNum = 25;
    m.frameRateDen = 1;
    m.hasAudio = true;
    m.audioCodec = "aac";
    m.sampleRate = 44100;
    m.channels = 2;
    m.channelLayout = "stereo";
    return m;
}

TJoinTarget Profile()
{
    TJoinTarget t;
    t.container = ".mp4";
    t.videoCodec = "h264";
    t.width = 640;
    t.height = 360;
    t.frameRate = 25;
    t.audioCodec = "aac";
    t.sampleRate = 44100;
    t.channels = 2;
    return t;
}

struct Case {
    const char* name;
    std::function<void(std::vector<TJoinSource>&, TJoinTarget&)> change;
    const char* reason;
};

}  // namespace

TEST(JoinDecision, CopiesOnlyWhenEveryMemberIsWhatTheProfileWrites)
{
    const Case cases[] = {
        {"all match", [](auto&, auto&) {}, "Joined without re-encoding"},
        {"profile keeps source values", [](auto&, TJoinTarget& t) { t.width = t.height = 0; t.frameRate = 0; t.sampleRate = 0; t.channels = 0; },
            "Joined without re-encoding"},
        {"29.97 written as a decimal", [](auto& m, TJoinTarget& t) { for (auto& s : m) { s.frameRateNum = 30000; s.frameRateDen = 1001; } t.frameRate = 29.97; },
            "Joined without re-encoding"},
        {"size differs from profile", [](auto&, TJoinTarget& t) { t.width = 320; t.height = 180; }, "Converted: sizes differ"},
        {"members differ in size, profile keeps", [](auto& m, TJoinTarget& t) { t.width = t.height = 0; m[2].width = 320; }, "Converted: sizes differ"},
        {"video codec", [](auto&, TJoinTarget& t) { t.videoCodec = "mpeg4"; }, "Converted: video codecs differ"},
        {"one member's video codec", [](auto& m, auto&) { m[1].videoCodec = "hevc"; }, "Converted: video codecs differ"},
        {"frame rate", [](auto&, TJoinTarget& t) { t.frameRate = 30; }, "Converted: frame rates differ"},
        {"members' frame rates", [](auto& m, TJoinTarget& t) { t.frameRate = 0; m[1].frameRateNum = 30; }, "Converted: frame rates differ"},
        {"unknown frame rate", [](auto& m, TJoinTarget& t) { t.frameRate = 0; for (auto& s : m) s.frameRateNum = 0; }, "Converted: frame rates differ"},
        {"pixel format", [](auto& m, auto&) { m[2].pixelFormat = 4; }, "Converted: pixel formats differ"},
        {"audio codec", [](auto&, TJoinTarget& t) { t.audioCodec = "mp3"; }, "Converted: audio codecs differ"},
        {"sample rate", [](auto&, TJoinTarget& t) { t.sampleRate = 48000; }, "Converted: sample rates differ"},
        {"members' sample rates", [](auto& m, TJoinTarget& t) { t.sampleRate = 0; m[0].sampleRate = 48000; }, "Converted: sample rates differ"},
        {"channels", [](auto&, TJoinTarget& t) { t.channels = 1; }, "Converted: channel layouts differ"},
        {"layouts of equal count", [](auto& m, TJoinTarget& t) { t.channels = 0; m[1].channelLayout = "downmix"; }, "Converted: channel layouts differ"},
        {"container", [](auto&, TJoinTarget& t) { t.container = ".mkv"; }, "Converted: containers differ"},
        {"one member without sound", [](auto& m, auto&) { m[1].hasAudio = false; }, "Converted: streams differ"},
        {"unreadable member", [](auto& m, auto&) { m[1].readable = false; }, "Converted: a member cannot be read"},
        {"effects", [](auto&, TJoinTarget& t) { t.changesPictures = true; }, "Converted: effects change the pictures"},
        {"volume", [](auto&, TJoinTarget& t) { t.changesSound = true; }, "Converted: the volume changes"},
        {"sound profile drops pictures", [](auto&, TJoinTarget& t) { t.video = false; t.videoCodec.clear(); }, "Converted: the profile drops the pictures"},
        {"sound-only members, sound profile",
            [](auto& m, TJoinTarget& t) { t.video = false; for (auto& s : m) s.hasVideo = false; t.videoCodec.clear(); },
            "Joined without re-encoding"},
        {"sound-only members ignore picture settings",
            [](auto& m, TJoinTarget& t) { for (auto& s : m) s.hasVideo = false; t.width = 1; },
            "Joined without re-encoding"},
        {"one member", [](auto& m, auto&) { m.resize(1); }, "Converted: fewer than two members"},
    };
    for (const Case& c : cases) {
        std::vector<TJoinSource> members{Member(), Member(), Member()};
        TJoinTarget target = Profile();
        c.change(members, target);
        const TJoinDecision decision = DecideJoin(members, target);
        EXPECT_EQ(decision.reason, c.reason) << c.name;
        EXPECT_EQ(decision.copy, decision.reason == JoinedByCopyText) << c.name;
    }
}
