// The copy-join decision on a table of member and profile combinations: joined by copying, with
// the members that differ re-encoded first, or converted as a whole.
#include <gtest/gtest.h>

#include <functional>

#include "JoinDecision.h"

namespace {

// Checks DecideJoin against tables of small deviations from a baseline that can be joined by
// copying. Member and Profile build matching descriptions; a case's change function alters three
// fresh members, the target or both, and DecideJoin then sees the result. The expected reason text
// says which outcome applies, and the other fields of the decision are checked against it. The
// second test does the same for files with several sound and subtitle tracks, where the decision
// also says whether more than the usual tracks are carried over.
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

// The target agrees with Member field by field, so a case that changes nothing is joined as it is.
// A size, frame rate, sample rate or channel count of 0 means that the profile keeps the source's
// value; cases set 0 to let members be compared with each other instead of with a fixed value.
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

// One row of the table. The reason is the full expected text, so a change of wording in DecideJoin
// has to be repeated here.
struct Case {
    const char* name;
    // Gets the vector itself, not single members, because some cases also change its length: one
    // adds a fourth member and one cuts it down to a single member.
    std::function<void(std::vector<TJoinSource>&, TJoinTarget&)> change;
    const char* reason;
    // Indexes count from 0 while the reason text counts members from 1, so {2} goes with "member
    // 3". Rows that copy everything or convert everything leave this empty.
    std::vector<size_t> reencoded = {};
};

}  // namespace

// Two kinds of difference are kept apart. If the profile demands a value that the members lack, as
// with 320x180 against 640x360, the whole group is converted. If some members still fit and others
// deviate, the deviating ones are re-encoded to match the first fitting one.
TEST(JoinDecision, CopiesWhatTheProfileWritesAndReencodesOnlyTheMembersThatDiffer)
{
    // The reference is not simply the first member. With the profile's sample rate at 0 and member
    // 1 at 48000, members 2 and 3 still share 44100, so member 2 becomes the reference and index 0
    // is re-encoded. A rate of 30000/1001 is about 29.97003 and must still count as equal to the
    // decimal 29.97.
    const Case cases[] = {
        {"all match", [](auto&, auto&) {}, "Joined without re-encoding"},
        {"profile keeps source values", [](auto&, TJoinTarget& t) { t.width = t.height = 0; t.frameRate = 0; t.sampleRate = 0; t.channels = 0; },
            "Joined without re-encoding"},
        {"29.97 written as a decimal", [](auto& m, TJoinTarget& t) { for (auto& s : m) { s.frameRateNum = 30000; s.frameRateDen = 1001; } t.frameRate = 29.97; },
            "Joined without re-encoding"},
        {"size differs from profile", [](auto&, TJoinTarget& t) { t.width = 320; t.height = 180; }, "Converted: sizes differ"},
        {"members differ in size, profile keeps", [](auto& m, TJoinTarget& t) { t.width = t.height = 0; m[2].width = 320; },
            "Re-encoded to match member 1: member 3 (size differs); joined without re-encoding", {2}},
        {"video codec", [](auto&, TJoinTarget& t) { t.videoCodec = "mpeg4"; }, "Converted: video codecs differ"},
        {"one member's video codec", [](auto& m, auto&) { m[1].videoCodec = "hevc"; },
            "Re-encoded to match member 1: member 2 (video codec differs); joined without re-encoding", {1}},
        {"frame rate", [](auto&, TJoinTarget& t) { t.frameRate = 30; }, "Converted: frame rates differ"},
        {"members' frame rates", [](auto& m, TJoinTarget& t) { t.frameRate = 0; m[1].frameRateNum = 30; },
            "Re-encoded to match member 1: member 2 (frame rate differs); joined without re-encoding", {1}},
        {"unknown frame rate", [](auto& m, TJoinTarget& t) { t.frameRate = 0; for (auto& s : m) s.frameRateNum = 0; }, "Converted: frame rates differ"},
        {"pixel format", [](auto& m, auto&) { m[2].pixelFormat = 4; },
            "Re-encoded to match member 1: member 3 (pixel format differs); joined without re-encoding", {2}},
        {"audio codec", [](auto&, TJoinTarget& t) { t.audioCodec = "mp3"; }, "Converted: audio codecs differ"},
        {"sample rate", [](auto&, TJoinTarget& t) { t.sampleRate = 48000; }, "Converted: sample rates differ"},
        {"members' sample rates", [](auto& m, TJoinTarget& t) { t.sampleRate = 0; m[0].sampleRate = 48000; },
            "Re-encoded to match member 2: member 1 (sample rate differs); joined without re-encoding", {0}},
        {"channels", [](auto&, TJoinTarget& t) { t.channels = 1; }, "Converted: channel layouts differ"},
        {"layouts of equal count", [](auto& m, TJoinTarget& t) { t.channels = 0; m[1].channelLayout = "downmix"; },
            "Re-encoded to match member 1: member 2 (channel layout differs); joined without re-encoding", {1}},
        // A phone clip and a screen recording: the odd one out is re-encoded, named in the log.
        {"two sizes, the larger shared", [](auto& m, auto&) { m[0].width = 1280; m[0].height = 720; m[0].name = "screen.mp4"; },
            "Re-encoded to match member 2: screen.mp4 (size differs); joined without re-encoding", {0}},
        {"two members off the profile",
            [](auto& m, TJoinTarget& t) { m.push_back(m[0]); m[1].frameRateNum = 30; m[3].audioCodec = "mp3"; t.frameRate = 0; },
            "Re-encoded to match member 1: member 2 (frame rate differs), member 4 (audio codec differs); joined without re-encoding", {1, 3}},
        {"members that match each other but not the profile", [](auto& m, TJoinTarget& t) { t.frameRate = 0; m[0].frameRateNum = 30; m[1].frameRateNum = 30; },
            "Re-encoded to match member 1: member 3 (frame rate differs); joined without re-encoding", {2}},
        {"a member cut between key frames", [](auto& m, auto&) { m[1].startsBetweenKeys = true; },
            "Re-encoded to match member 1: member 2 (starts between key frames); joined without re-encoding", {1}},
        {"every member cut between key frames", [](auto& m, auto&) { for (auto& s : m) s.startsBetweenKeys = true; },
            "Converted: members start between key frames"},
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
        // Members and target are rebuilt for each row, so no change leaks into the next. Three
        // members let one deviate while two still agree, which gives the decision a majority to
        // match.
        std::vector<TJoinSource> members{Member(), Member(), Member()};
        TJoinTarget target = Profile();
        c.change(members, target);
        const TJoinDecision decision = DecideJoin(members, target);
        EXPECT_EQ(decision.reason, c.reason) << c.name;
        // Copying is expected for "Joined" and for "Re-encoded" alike, because after re-encoding
        // the odd members the join itself is still a copy. Only reasons that begin with
        // "Converted" rule it out.
        EXPECT_EQ(decision.copy, !decision.reason.starts_with("Converted")) << c.name;
        // Compares order as well as content: for four members with the second and fourth
        // deviating, the list must be {1, 3}.
        EXPECT_EQ(decision.reencode, c.reencoded) << c.name;
    }
}

TEST(JoinDecision, MembersOfOneTrackLayoutJoinTrackByTrackAndAMissingTrackIsNamed)
{
    const struct {
        const char* name;
        std::function<void(std::vector<TJoinSource>&)> change;
        const char* reason;
        // Expected to be true only for the row whose members all have two sound tracks and a
        // subtitle. It stays false for one sound track each and for every converted row.
        bool allTracks;
    } cases[] = {
        {"one sound track each", [](auto&) {}, "Joined without re-encoding", false},
        {"two sound tracks and a subtitle each", [](auto&) {}, "Joined without re-encoding", true},
        {"second member without the second sound track", [](auto& m) { m[1].audioTracks = 1; },
            "Converted: track layouts differ (b.mkv has no audio track 2)", false},
        {"third member without the subtitle", [](auto& m) { m[2].subtitleTracks = 0; },
            "Converted: track layouts differ (c.mkv has no subtitle track 1)", false},
        {"first member without the subtitle", [](auto& m) { m[0].subtitleTracks = 0; },
            "Converted: track layouts differ (a.mkv has no subtitle track 1)", false},
    };
    for (const auto& c : cases) {
        std::vector<TJoinSource> members{Member(), Member(), Member()};
        TJoinTarget target = Profile();
        // The members get the same container below; otherwise the differing containers would be a
        // reason to convert before track layouts matter.
        target.container = ".mkv";
        // The row's name selects its setup, so renaming the first row here or in the table alone
        // would give it two sound tracks. The std::string makes this a comparison of text instead
        // of pointers.
        const bool many = std::string(c.name) != "one sound track each";
        for (size_t i = 0; i < members.size(); ++i) {
            members[i].container = ".mkv";
            // Index 0 gives "a.mkv", 1 gives "b.mkv" and 2 gives "c.mkv", the names that the
            // expected reasons quote.
            members[i].name = std::string(1, char('a' + i)) + ".mkv";
            members[i].audioTracks = many ? 2 : 1;
            members[i].subtitleTracks = many ? 1 : 0;
        }
        // Runs after the track counts are filled in, since the loop above would otherwise
        // overwrite the track that a row takes away.
        c.change(members);
        const TJoinDecision decision = DecideJoin(members, target);
        // The file that lacks a track is named even when it is the first one, so the first member
        // is not taken as the standard. Track numbers count from 1: a member left with one sound
        // track out of two has "no audio track 2".
        EXPECT_EQ(decision.reason, c.reason) << c.name;
        EXPECT_EQ(decision.allTracks, c.allTracks) << c.name;
    }
}
