// Subtitles burned into the picture ("-burnsubs"): a picture at a cue's time differs from the same
// conversion without burning inside the cue's rectangle and nowhere else, a clip shifts burned
// cues as it shifts kept ones, a file name never changes the filters, and bad tracks fail clearly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "EngineTestSupport.h"

using namespace enginetest;

namespace {

// Cues at 1 to 2 s and 3 to 4.5 s.
const char* const kSrt =
    "1\n00:00:01,000 --> 00:00:02,000\nBURNED LINE\n\n"
    "2\n00:00:03,000 --> 00:00:04,500\nSECOND LINE\n";

class BurnInTest : public FixtureSuite<BurnInTest> {
public:
    static constexpr const char* FolderName = "burn";
    static void MakeInputs()
    {
        const std::string f = Folder() + "/";
        testsupport::WriteFile(f + "plain.srt", kSrt);
        testsupport::WriteFile(AwkwardSrt(), kSrt);
        // A flat grey picture: anything drawn on it shows, and nothing else changes between runs.
        MakeMedia(Mkv(), Ffmpeg()
                             .Words("-f lavfi -i color=c=gray:s=320x240:r=25:d=5 -i")
                             .Arg(f + "plain.srt")
                             .Words("-map 0 -map 1 -c:v ffv1 -c:s srt"));
        // Stored sideways (240x320) with a display matrix that turns it upright (320x240).
        MakeMedia(Out("sideways.mkv"), Ffmpeg()
                                           .Words("-f lavfi -i color=c=gray:s=240x320:r=25:d=3 -i")
                                           .Arg(f + "plain.srt")
                                           .Words("-map 0 -map 1 -c:v mpeg4 -q:v 2 -c:s srt"));
        MakeMedia(Sideways(), Ffmpeg()
                                  .Arg("-i")
                                  .Arg(Out("sideways.mkv"))
                                  .Words("-c:v copy -c:s mov_text -metadata:s:v:0 rotate=90"));
        // A DVD-style program stream with a picture subtitle at 1 s and 3 s of the subtitle's clock.
        testsupport::WriteFile(f + "d.sub", DvdSubtitleSector(90000) + DvdSubtitleSector(3 * 90000));
        testsupport::WriteFile(f + "d.idx",
            "# VobSub index file, v7 (do not modify this line!)\nsize: 160x120\n"
            "palette: 000000, ffffff, 808080, ff0000, 00ff00, 0000ff, ffff00, ff00ff, 00ffff, 101010, 202020, "
            "303030, 404040, 505050, 606060, 707070\nid: en, index: 0\n"
            "timestamp: 00:00:01:000, filepos: 000000000\ntimestamp: 00:00:03:000, filepos: 000000800\n");
        // The same cues 40 s later, in a longer film: a clip near its end.
        testsupport::WriteFile(f + "long.sub", DvdSubtitleSector(41 * 90000) + DvdSubtitleSector(43 * 90000));
        testsupport::WriteFile(f + "long.idx",
            "# VobSub index file, v7 (do not modify this line!)\nsize: 160x120\n"
            "palette: 000000, ffffff, 808080, ff0000, 00ff00, 0000ff, ffff00, ff00ff, 00ffff, 101010, 202020, "
            "303030, 404040, 505050, 606060, 707070\nid: en, index: 0\n"
            "timestamp: 00:00:41:000, filepos: 000000000\ntimestamp: 00:00:43:000, filepos: 000000800\n");
        MakeMedia(LongPs(), Ffmpeg()
                                .Words("-f lavfi -i color=c=gray:s=160x120:r=25:d=45 -f lavfi -i sine=d=45 -i")
                                .Arg(f + "long.idx")
                                .Words("-map 0 -map 1 -map 2 -c:v mpeg2video -q:v 2 -c:a mp2 -c:s copy -f vob"));
        MakeMedia(Ps(), Ffmpeg()
                            .Words("-f lavfi -i color=c=gray:s=160x120:r=25:d=5 -f lavfi -i sine=d=5 -i")
                            .Arg(f + "d.idx")
                            .Words("-map 0 -map 1 -map 2 -c:v mpeg2video -q:v 2 -c:a mp2 -c:s copy -f vob"));
    }
    static std::string Mkv() { return Out("in.mkv"); }
    static std::string Ps() { return Out("in.vob"); }
    static std::string Sideways() { return Out("sideways.mp4"); }
    static std::string LongPs() { return Out("long.vob"); }
    // Characters the filter graph's own syntax uses, and a colon that could read as a protocol.
    static std::string AwkwardSrt() { return Out("it's [a]: b,c;d=e\\f%g.srt"); }
};

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    bool Contains(const Rect& r) const
    {
        return r.left >= left && r.top >= top && r.right <= right && r.bottom <= bottom;
    }
};

// The luma plane of the picture at seconds of a file, as the ffmpeg tool decodes it.
std::string LumaAt(const std::string& file, double seconds)
{
    return DecodeRaw(file, "-ss " + std::to_string(seconds) + " -frames:v 1 -f rawvideo -pix_fmt gray");
}

// The box around the pixels that differ by more than coding noise; empty (0 wide) when none does.
Rect DifferingBox(const std::string& a, const std::string& b, int width)
{
    Rect box{width, int(a.size()) / width, 0, 0};
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i]))) > 12) {
            const int x = int(i) % width, y = int(i) / width;
            box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
        }
    return box.right > box.left ? box : Rect{};
}

std::vector<std::string> WithBurn(std::vector<std::string> args, const std::string& burn)
{
    args.insert(args.end() - 1, {"-burnsubs", burn});
    return args;
}

}  // namespace

TEST_F(BurnInTest, CueDrawnInsideItsRectangleOnlyAndShiftedByAClip)
{
    struct Look {
        double seconds;  // of the output
        bool drawn;
    };
    struct Case {
        std::string name;
        std::string input;
        std::string burn;
        std::vector<std::string> options;  // before the output
        int width, height;                 // of the output
        Rect area;                         // where the cue may draw
        std::vector<Look> probes;
    };
    // Text sits low and central; the DVD box at 10,10 to 26,14 (with the overlay's chroma rounding).
    const Rect low{16, 150, 304, 240}, lowCropped{16, 90, 304, 160}, box{8, 8, 28, 16};
    const std::vector<Case> cases = {
        {"stream", Mkv(), "1", {}, 320, 240, low, {{0.5, false}, {1.5, true}, {2.5, false}, {3.5, true}}},
        // Output 0.2 and 0.8 are source 2.7 (between cues) and 3.3 (the second cue).
        {"stream.clip", Mkv(), "1", {"-ss", "2.5"}, 320, 240, low, {{0.2, false}, {0.8, true}}},
        {"file", Mkv(), AwkwardSrt(), {}, 320, 240, low, {{0.5, false}, {1.5, true}, {2.5, false}}},
        {"file.clip", Mkv(), AwkwardSrt(), {"-ss", "2.5"}, 320, 240, low, {{0.2, false}, {0.8, true}}},
        // Text is laid out in the picture left after the crop: above the bottom band cut away.
        {"stream.crop", Mkv(), "1", {"-croptop", "40", "-cropbottom", "40"}, 320, 160, lowCropped,
            {{0.5, false}, {1.5, true}}},
        // Laid out in the upright picture: low in it, not along a side of the stored one.
        {"stream.turned", Sideways(), "1", {}, 320, 240, low, {{0.5, false}, {1.5, true}}},
        {"pictures", Ps(), "2", {}, 160, 120, box, {{0.5, false}, {1.5, true}, {2.5, false}, {3.5, true}}},
        // Source 40.5 to 43.5 s: the first cue shows from 41 s, the second from 43 s.
        {"pictures.late", LongPs(), "2", {"-ss", "40.5", "-t", "3"}, 160, 120, box,
            {{0.2, false}, {1.0, true}, {2.0, false}, {2.8, true}}},
        {"pictures.clip", Ps(), "2", {"-ss", "2.5"}, 160, 120, box, {{0.2, false}, {1.0, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-i", c.input, "-tracks", "all", "-an", "1", "-vcodec", "ffv1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const std::string plain = Out(c.name + ".plain.mkv"), burned = Out(c.name + ".burned.mkv");
        args.push_back(plain);
        const TaskResult withoutBurn = Convert(args);
        ASSERT_TRUE(withoutBurn.completed) << withoutBurn.error << withoutBurn.failure;
        args.back() = burned;
        const TaskResult withBurn = Convert(WithBurn(args, c.burn));
        ASSERT_TRUE(withBurn.completed) << withBurn.error << withBurn.failure;

        // The burned track is in the picture and not kept beside it; the other subtitles are.
        const ProbedFile probed = Probe(burned);
        const bool burnsOwnStream = c.burn.size() == 1;
        EXPECT_EQ(probed.Stream("subtitle").empty(), burnsOwnStream);
        EXPECT_EQ(probed.Stream("video").at("width"), std::to_string(c.width));

        for (const auto& p : c.probes) {
            SCOPED_TRACE("at " + std::to_string(p.seconds) + " s");
            const std::string a = LumaAt(plain, p.seconds), b = LumaAt(burned, p.seconds);
            ASSERT_EQ(a.size(), size_t(c.width) * c.height);
            ASSERT_EQ(b.size(), a.size());
            const Rect d = DifferingBox(a, b, c.width);
            if (!p.drawn) {
                EXPECT_EQ(d.right, 0) << "drawn at " << d.left << "," << d.top << " to " << d.right << "," << d.bottom;
                continue;
            }
            EXPECT_GT(d.right, d.left);
            EXPECT_TRUE(c.area.Contains(d)) << d.left << "," << d.top << " to " << d.right << "," << d.bottom;
        }
    }
}

TEST_F(BurnInTest, BadTrackFailsNamingItAndLeavesNoOutput)
{
    testsupport::WriteFile(Out("garbage.srt"), std::string("\x00\x01\xFF\xFE binary \x00\x7F", 14));
    struct Case {
        const char* name;
        std::string burn;
        std::string message;  // part of the failure
    };
    const std::vector<Case> cases = {
        {"video stream", "0", "no subtitle stream #0.0"},
        {"past the streams", "7", "no subtitle stream #0.7"},
        {"missing file", Out("missing.srt"), "missing.srt"},
        {"not subtitles", Out("garbage.srt"), "garbage.srt"},
        {"copied picture", "1", "cannot be burned into a copied picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = Out(std::string("bad ") + c.name + ".mkv");
        const std::string codec = std::string(c.name) == "copied picture" ? "copy" : "ffv1";
        const TaskResult r = Convert({"-i", Mkv(), "-tracks", "all", "-vcodec", codec, "-burnsubs", c.burn, out});
        EXPECT_FALSE(r.completed);
        EXPECT_NE((r.error + r.failure).find(c.message), std::string::npos) << r.error << r.failure;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST_F(BurnInTest, FrameHookPaintsOverTheBurnedText)
{
    // The hook inverts luma: burned before it, the text comes out inverted with the picture;
    // burned after it, the text would stay as drawn. In one loop and in stages.
    for (const char* pipelined : {"1", "0"}) {
        SCOPED_TRACE(std::string("pipelined ") + pipelined);
        const std::string plain = Out(std::string("hook.plain") + pipelined + ".mkv");
        const std::string hooked = Out(std::string("hook.inverted") + pipelined + ".mkv");
        const std::vector<std::string> args = {"-i", Mkv(), "-an", "1", "-burnsubs", "1", "-vcodec", "ffv1",
            "-pix_fmt", "yuv420p", "-pipeline", pipelined};
        std::vector<std::string> a = args, b = args;
        a.push_back(plain);
        b.insert(b.end(), {"-vhook", INVERT_HOOK, hooked});
        const TaskResult ra = Convert(a), rb = Convert(b);
        ASSERT_TRUE(ra.completed) << ra.error << ra.failure;
        ASSERT_TRUE(rb.completed) << rb.error << rb.failure;
        std::string drawn = DecodeRaw(plain, "-ss 1.5 -frames:v 1 -f rawvideo -pix_fmt yuv420p");
        std::string inverted = DecodeRaw(hooked, "-ss 1.5 -frames:v 1 -f rawvideo -pix_fmt yuv420p");
        ASSERT_EQ(drawn.size(), 320u * 240 * 3 / 2);
        ASSERT_EQ(inverted.size(), drawn.size());
        int mismatches = 0, textPixels = 0;
        for (size_t i = 0; i < 320u * 240; ++i) {
            textPixels += std::abs(int(uint8_t(drawn[i])) - 128) > 40;
            mismatches += uint8_t(inverted[i]) != uint8_t(255 - uint8_t(drawn[i]));
        }
        EXPECT_GT(textPixels, 50);
        EXPECT_EQ(mismatches, 0);
    }
}
