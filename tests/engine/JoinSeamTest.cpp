// Joins measured at their seams: inputs that start at a seek point and inputs of different
// frame rates, with flash-and-beep clips whose events fall on the seams. Where the ffmpeg tool
// has the same work (its concat filter), our offsets are held against its.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "AvSync.h"
#include "EngineTestSupport.h"

using namespace enginetest;
using testsupport::MakeSyncClip;
using testsupport::MeasureSync;
using testsupport::SyncMeasurement;

namespace {

class JoinSeamTest : public FixtureSuite<JoinSeamTest> {
public:
    static constexpr const char* FolderName = "joinseam";
    static void MakeInputs()
    {
        // Key frames two seconds apart, so a seek to 1.3 s or 2.3 s lands well before its point.
        ASSERT_TRUE(MakeSyncClip(Avi(), {.seconds = 6, .codecs = "-c:v mpeg4 -q:v 2 -g 50 -c:a mp2"}));
        ASSERT_TRUE(MakeSyncClip(Mp4(), {.seconds = 6, .codecs = "-c:v libx264 -g 50 -c:a aac"}));
        // A flash and a beep on each clip's first picture, so every seam carries an event.
        ASSERT_TRUE(MakeSyncClip(Rate25(), {.rate = "25", .seconds = 4, .firstEvent = 0,
                                               .codecs = "-c:v mpeg4 -q:v 2 -c:a mp2"}));
        ASSERT_TRUE(MakeSyncClip(Rate30(), {.rate = "30", .seconds = 4, .firstEvent = 0,
                                               .codecs = "-c:v mpeg4 -q:v 2 -c:a mp2"}));
        // Parts cut by copying from a flash on every second: with key frames every second each
        // part starts on one; every two seconds, the parts from 1 s and 7 s carry a second of
        // pictures before their start that only their edit lists hide. A part ends just short of
        // the next flash, so that the pictures it copies past its end (in decoding order) carry
        // none and the next part's flash is the one at the seam.
        for (const char* keys : {"25", "50"}) {
            const std::string source = Out(std::string("long_g") + keys + ".mp4");
            ASSERT_TRUE(MakeSyncClip(source, {.seconds = 12,
                .codecs = std::string("-c:v libx264 -bf 2 -sc_threshold 0 -g ") + keys + " -c:a aac"}));
            for (const char* from : {"1", "4", "7"})
                ASSERT_TRUE(MakeMedia(CopiedPart(keys, from),
                    Ffmpeg().Words("-ss").Arg(from).Words("-i").Arg(source).Words("-t 2.9 -c copy")));
        }
    }
    static std::string CopiedPart(const std::string& keys, const std::string& from)
    {
        return Out("part_g" + keys + "_" + from + ".mp4");
    }
    static std::string Avi() { return Out("seek.avi"); }
    static std::string Mp4() { return Out("seek.mp4"); }
    static std::string Rate25() { return Out("rate25.avi"); }
    static std::string Rate30() { return Out("rate30.avi"); }
};

std::vector<std::string> PcmOutput(std::vector<std::string> arguments)
{
    arguments.insert(arguments.end(), {"-vcodec", "mpeg4", "-acodec", "pcm_s16le"});
    return arguments;
}

// Presentation times of a file's pictures, in order of display.
std::vector<double> PictureTimes(const std::string& file)
{
    const testsupport::Json answer = ProbeJson(file, "-select_streams v:0 -show_entries packet=pts_time");
    std::vector<double> times;
    for (const testsupport::Json& packet : answer["packets"].Items())
        if (packet["pts_time"].Text() != "N/A")
            times.push_back(packet["pts_time"].Number());
    std::sort(times.begin(), times.end());
    return times;
}

int DecodedPictures(const std::string& file)
{
    return std::stoi(Probe(file, true).Stream("video").at("nb_read_frames"));
}

// What the ffmpeg tool says, at warning level, while decoding the whole file.
std::string DecodeWarnings(const std::string& file)
{
    const testsupport::ToolRun run =
        testsupport::Command("ffmpeg").Words("-nostdin -hide_banner -v warning -i").Arg(file).Words("-f null -").Run();
    return run.Ok() ? run.err : "ffmpeg failed: " + run.err;
}

double SoundSeconds(const std::string& file)
{
    return double(DecodeRaw(file, "-map 0:a -f s16le -ac 1 -ar 48000").size()) / 2 / 48000;
}

double PictureSeconds(const std::string& file)
{
    const std::vector<double> times = PacketTimes(file, "video");
    return times.size() < 2 ? 0 : times.back() + (times.back() - times.front()) / double(times.size() - 1);
}

}  // namespace

TEST_F(JoinSeamTest, EveryInputCutsSoundAndPictureAtItsSeekPoint)
{
    // Each input is 6 s with events at 1..5 s: the second from 1.3 s, the third from 2.3 s. Each
    // starts with its first picture from the seek point on (1.32 s, 2.32 s), so the joined whole
    // has 5 + 4 + 3 events at 1..5, 6.68..9.68 and 11.36..13.36 s, and lasts 6 + 4.68 + 3.68 s.
    const std::vector<double> expected = {1, 2, 3, 4, 5, 6.68, 7.68, 8.68, 9.68, 11.36, 12.36, 13.36};
    for (const std::string& input : {Avi(), Mp4()}) {
        const SyncMeasurement own = MeasureSync(input);
        ASSERT_EQ(own.error, "") << input;
        ASSERT_FALSE(own.events.empty()) << input;
        for (const char* pipeline : {"1", "0"}) {
            const std::string out = Out("seekjoin_" + std::string(pipeline) + "_" +
                std::filesystem::path(input).extension().string().substr(1) + ".avi");
            std::vector<std::string> arguments = PcmOutput(
                {"-i", input, "-ss", "1.3", "-i", input, "-ss", "2.3", "-i", input, "-pipeline", pipeline, "-join"});
            arguments.push_back(out);
            const TaskResult r = Convert(arguments);
            ASSERT_TRUE(r.completed) << out << ": " << r.error << r.failure;
            const SyncMeasurement m = MeasureSync(out);
            ASSERT_EQ(m.error, "") << out;
            // No extra beat from the sound between a key frame and its seek point.
            EXPECT_EQ(m.beeps.size(), m.flashes.size()) << out << "\n" << m.Describe();
            ASSERT_EQ(m.events.size(), expected.size()) << out << "\n" << m.Describe();
            for (size_t i = 0; i < expected.size(); ++i) {
                EXPECT_NEAR(m.events[i].flash, expected[i], 0.041) << out << " event " << i << "\n" << m.Describe();
                // AVI gives its sound a few ms off after a seek (the ffmpeg tool's seek has the same).
                EXPECT_NEAR(m.events[i].offsetMs, own.events.front().offsetMs, 10.0)
                    << out << " event " << i << "\n" << m.Describe();
            }
            EXPECT_NEAR(SoundSeconds(out), 14.36, 0.05) << out;
            EXPECT_NEAR(PictureSeconds(out), 14.36, 0.05) << out;
        }
    }
}

TEST_F(JoinSeamTest, InputsOfOtherRatesJoinInStepAtEverySeam)
{
    // Events on every whole second of 4 s parts, so each seam carries one. The ffmpeg tool's concat
    // filter does the same join as the bound: within 20 ms, or no more than 10 ms worse than it.
    struct RateCase {
        std::string name;
        std::vector<std::string> parts;
        const char* rate;
    };
    const RateCase cases[] = {
        {"25_30_25", {Rate25(), Rate30(), Rate25()}, "25"},
        {"30_25", {Rate30(), Rate25()}, "30"},
    };
    for (const RateCase& c : cases) {
        for (const char* pipeline : {"1", "0"}) {
            const std::string out = Out("rates_" + c.name + "_" + pipeline + ".avi");
            const std::string tool = Out("rates_" + c.name + "_tool.avi");
            std::vector<std::string> arguments;
            testsupport::Command ffmpeg = Ffmpeg();
            std::string graph;
            for (size_t i = 0; i < c.parts.size(); ++i) {
                arguments.insert(arguments.end(), {"-i", c.parts[i]});
                ffmpeg.Words("-i").Arg(c.parts[i]);
                graph += "[" + std::to_string(i) + ":v][" + std::to_string(i) + ":a]";
            }
            graph += "concat=n=" + std::to_string(c.parts.size()) + ":v=1:a=1[v][a]";
            arguments = PcmOutput(arguments);
            arguments.insert(arguments.end(), {"-r", c.rate, "-pipeline", pipeline, "-join", out});
            const TaskResult r = Convert(arguments);
            ASSERT_TRUE(r.completed) << out << ": " << r.error << r.failure;
            ASSERT_TRUE(MakeMedia(tool, ffmpeg.Words("-filter_complex").Arg(graph)
                                            .Words("-map [v] -map [a] -c:v mpeg4 -q:v 2 -c:a pcm_s16le -r")
                                            .Arg(c.rate)));
            const SyncMeasurement got = MeasureSync(out), want = MeasureSync(tool);
            ASSERT_EQ(got.error, "") << out;
            ASSERT_EQ(want.error, "") << tool;
            ASSERT_EQ(got.events.size(), 4 * c.parts.size()) << out << "\n" << got.Describe();
            ASSERT_EQ(got.events.size(), want.events.size()) << out << "\n" << got.Describe() << want.Describe();
            for (size_t i = 0; i < got.events.size(); ++i) {
                EXPECT_NEAR(got.events[i].flash, want.events[i].flash, 0.001) << out << " event " << i;
                const double bound = std::max(20.0, std::abs(want.events[i].offsetMs) + 10.0);
                EXPECT_LE(std::abs(got.events[i].offsetMs), bound)
                    << out << " event " << i << "\n" << got.Describe() << "the tool:\n" << want.Describe();
                // No step at a seam: the event on it is as far off as the next one of its part.
                if (i % 4 == 0) {
                    EXPECT_NEAR(got.events[i].offsetMs, got.events[i + 1].offsetMs, 3.0)
                        << out << " seam event " << i << "\n" << got.Describe();
                }
            }
            const double length = 4.0 * double(c.parts.size());
            EXPECT_NEAR(SoundSeconds(out), length, 0.05) << out;
            EXPECT_NEAR(PictureSeconds(out), length, 0.05) << out;
        }
    }
}

TEST_F(JoinSeamTest, CopyJoinKeepsOnlyTheShownPicturesOfPartsCutByCopying)
{
    // Each part holds three seconds from 1, 4 and 7 s, each starting with a flash. Copied with
    // what their edit lists hide, the pre-roll would play at the seams, squeezed into a few ms.
    struct PartCase {
        const char* keys;
        int leftOut;        // pictures of the parts that start between key frames, up to their next one
        size_t lostEvents;  // flashes among them
    };
    const PartCase cases[] = {{"25", 0, 0}, {"50", 2 * 25, 2}};
    const double frame = 0.04, audioFrame = 1024.0 / 48000 * 1000;
    for (const PartCase& c : cases) {
        std::vector<std::string> parts;
        int shown = 0;
        size_t events = 0;
        for (const char* from : {"1", "4", "7"}) {
            parts.push_back(CopiedPart(c.keys, from));
            shown += DecodedPictures(parts.back());
            events += MeasureSync(parts.back()).events.size();
        }
        const SyncMeasurement own = MeasureSync(parts.front());
        ASSERT_EQ(own.error, "");
        ASSERT_FALSE(own.events.empty());
        for (const char* pipeline : {"1", "0"}) {
            const std::string out = Out(std::string("copyjoin_g") + c.keys + "_" + pipeline + ".mp4");
            TakeLogLines();
            const TaskResult r = Convert({"-i", parts[0], "-i", parts[1], "-i", parts[2], "-vcodec", "copy",
                "-acodec", "copy", "-pipeline", pipeline, "-join", out});
            ASSERT_TRUE(r.completed) << out << ": " << r.error << r.failure;
            const std::vector<std::string> log = TakeLogLines();
            EXPECT_EQ(LogContains(log, "starts between key frames"), c.leftOut > 0) << out;

            const std::vector<double> pictures = PictureTimes(out);
            EXPECT_EQ(int(pictures.size()), shown - c.leftOut) << out;
            EXPECT_EQ(DecodedPictures(out), shown - c.leftOut) << out;
            for (size_t i = 1; i < pictures.size(); ++i)
                EXPECT_GE(pictures[i] - pictures[i - 1], frame - 0.001) << out << " picture " << i;
            EXPECT_EQ(DecodeWarnings(out), "") << out;

            // A flash on each part's first picture that is kept: the seams carry events.
            const SyncMeasurement m = MeasureSync(out);
            ASSERT_EQ(m.error, "") << out;
            EXPECT_EQ(m.events.size(), events - c.lostEvents) << out << "\n" << m.Describe();
            for (size_t i = 0; i < m.events.size(); ++i)
                EXPECT_NEAR(m.events[i].offsetMs, own.events.front().offsetMs, audioFrame)
                    << out << " event " << i << "\n" << m.Describe();
        }
    }
}
