// Inputs that real files bring and tidy fixtures do not: time bases with large denominators,
// variable-rate phone video, rates that are only claimed. Each conversion is set against the
// ffmpeg tool doing the same work.
#include <gtest/gtest.h>

#include <cmath>

#include "AvSync.h"
#include "EngineTestSupport.h"

using namespace enginetest;

namespace {

class HardInputTest : public FixtureSuite<HardInputTest> {
public:
    static constexpr const char* FolderName = "hardinput";
    static void MakeInputs()
    {
        // An AVI whose time base is 66667/1000000: fifteen pictures a second, written as microseconds.
        ASSERT_TRUE(MakeMedia(OddAvi(), "-f lavfi -i testsrc2=size=64x48:rate=1000000/66667:duration=1 -c:v cinepak"));
        // Phone-like variable rate: pictures jitter by up to 6 ms on a 1/90000 clock, so the library
        // finds no rate but the clock's (90000/1) and only the average tells the real one.
        ASSERT_TRUE(MakeMedia(PhoneMp4(),
            "-f lavfi -i testsrc2=size=64x48:rate=30:duration=2 "
            "-vf settb=1/90000,setpts='(N/30+0.006*sin(N*N*1.3))/TB' -fps_mode vfr -enc_time_base 1/90000 "
            "-c:v libx264 -bf 0 -video_track_timescale 90000"));
        // Two pictures a second apart in files whose only rate is their millisecond clock.
        ASSERT_TRUE(MakeMedia(TwoWmv(), "-f lavfi -i testsrc2=size=84x33:rate=1:duration=2 -c:v wmv2"));
        ASSERT_TRUE(MakeMedia(TwoMkv(), "-f lavfi -i testsrc2=size=84x33:rate=1:duration=2 -c:v ffv1"));
        // Flash and beep once a second, the sound in WMA frames of 46 ms.
        ASSERT_TRUE(testsupport::MakeSyncClip(SyncWmv(), {.seconds = 5, .codecs = "-c:v wmv2 -c:a wmav2 -ar 22050"}));
    }
    static std::string SyncWmv() { return Out("sync.wmv"); }
    static std::string OddAvi() { return Out("odd.avi"); }
    static std::string PhoneMp4() { return Out("phone.mp4"); }
    static std::string TwoWmv() { return Out("two.wmv"); }
    static std::string TwoMkv() { return Out("two.mkv"); }
};

struct Counted {
    int frames = -1;
    double seconds = -1;
    std::string rate;
};

Counted Count(const std::string& file)
{
    ProbedFile p = Probe(file, true);
    Counted c;
    const auto video = p.Stream("video");
    if (video.count("nb_read_frames") && video.at("nb_read_frames") != "N/A")
        c.frames = std::stoi(video.at("nb_read_frames"));
    if (p.format.count("duration") && p.format.at("duration") != "N/A")
        c.seconds = std::stod(p.format.at("duration"));
    if (video.count("r_frame_rate"))
        c.rate = video.at("r_frame_rate");
    return c;
}

// The ffmpeg tool's output for the same input, codec and size; frames -1 when it refuses.
Counted ToolCount(const std::string& input, const std::string& options, const std::string& output)
{
    const testsupport::ToolRun run = Ffmpeg().Words("-i").Arg(input).Words(options).Words("-an").Arg(output).Run();
    return run.Ok() ? Count(output) : Counted{};
}

struct EncoderCase {
    const char* codec;
    const char* extension;
    const char* size;  // "" keeps the input's
};

// The encoders that limit their rate or time base, each in a container it is written to.
const EncoderCase kLimitedEncoders[] = {
    {"mpeg4", "avi", ""},
    {"h263", "3gp", "176x144"},
    {"h263p", "avi", ""},
    {"flv", "flv", ""},
    {"wmv1", "asf", ""},
    {"wmv2", "wmv", ""},
    {"mpeg1video", "mpg", ""},
    {"mpeg2video", "mpg", ""},
};

}  // namespace

TEST_F(HardInputTest, KeptRatesOpenEveryEncoderWithLimits)
{
    for (const std::string& input : {OddAvi(), PhoneMp4()}) {
        const std::string stem = input == OddAvi() ? "odd_" : "phone_";
        for (const EncoderCase& c : kLimitedEncoders) {
            const std::string name = stem + c.codec;
            const std::string ours = Out(name + "." + c.extension), tool = Out(name + "_tool." + c.extension);
            std::vector<std::string> arguments = {"-i", input, "-vcodec", c.codec, "-an", "1"};
            std::string toolOptions = std::string("-c:v ") + c.codec;
            if (*c.size) {
                arguments.insert(arguments.end(), {"-s", c.size});
                toolOptions += std::string(" -s ") + c.size;
            }
            arguments.push_back(ours);
            const TaskResult r = Convert(arguments);
            ASSERT_TRUE(r.completed) << name << ": " << r.error << r.failure;
            const Counted got = Count(ours), want = ToolCount(input, toolOptions, tool);
            if (want.frames < 0) {
                // The tool refuses MPEG-1 at 15 pictures a second (outside its standard list): the
                // nearest standard rate, with the pictures repeated to fill it.
                EXPECT_EQ(std::string(c.codec), "mpeg1video") << name;
                EXPECT_EQ(got.rate, "24000/1001") << name;
                EXPECT_NEAR(got.seconds, 1.0, 0.1) << name;
                continue;
            }
            EXPECT_NEAR(got.frames, want.frames, 1) << name;
            EXPECT_EQ(got.rate, want.rate) << name;
            const double frame = got.frames > 0 ? got.seconds / got.frames : 0;
            EXPECT_NEAR(got.seconds, want.seconds, std::max(0.02 * want.seconds, frame)) << name;
        }
    }
}

TEST_F(HardInputTest, ClaimedRatesDoNotFillEverySlot)
{
    // Two pictures a second apart, in streams whose only rate is a 1000/1 clock: the ffmpeg tool
    // writes the two pictures into an AVI, and so do we, in every container that keeps times.
    for (const std::string& input : {TwoWmv(), TwoMkv()}) {
        const std::string stem = input == TwoWmv() ? "wmv_" : "mkv_";
        for (const char* extension : {"avi", "mp4", "asf"}) {
            const std::string name = stem + extension;
            const std::string ours = Out(name + "." + extension), tool = Out(name + "_tool." + extension);
            const TaskResult r = Convert({"-i", input, "-vcodec", "mpeg4", ours});
            ASSERT_TRUE(r.completed) << name << ": " << r.error << r.failure;
            EXPECT_EQ(r.dups, 0) << name;
            const Counted got = Count(ours), want = ToolCount(input, "-c:v mpeg4", tool);
            ASSERT_GE(want.frames, 2) << name;
            EXPECT_EQ(got.frames, 2) << name;
            if (std::string(extension) == "avi") {
                EXPECT_EQ(got.frames, want.frames) << name;
            }
            EXPECT_NEAR(got.seconds, want.seconds, 0.02 * want.seconds) << name;
        }
    }
}

TEST_F(HardInputTest, InputSeekStartsTheSoundWithThePicture)
{
    // The seek lands on a key frame before the point and the sound frame there reaches past it:
    // that frame keeps its samples from the point on, as the ffmpeg tool keeps them.
    for (const char* start : {"2.3", "2.26"}) {
        const std::string ours = Out(std::string("seek_") + start + ".avi");
        const std::string tool = Out(std::string("seek_") + start + "_tool.avi");
        const TaskResult r = Convert({"-ss", start, "-i", SyncWmv(), "-vcodec", "mpeg4", "-acodec", "pcm_s16le", ours});
        ASSERT_TRUE(r.completed) << start << ": " << r.error << r.failure;
        ASSERT_TRUE(MakeMedia(tool, Ffmpeg().Words("-ss").Arg(start).Words("-i").Arg(SyncWmv())
                                        .Words("-c:v mpeg4 -c:a pcm_s16le")));
        const testsupport::SyncMeasurement got = testsupport::MeasureSync(ours), want = testsupport::MeasureSync(tool);
        ASSERT_EQ(got.error, "") << start;
        ASSERT_EQ(want.error, "") << start;
        ASSERT_EQ(got.events.size(), want.events.size()) << start << "\n" << got.Describe() << want.Describe();
        for (size_t i = 0; i < got.events.size(); ++i) {
            EXPECT_NEAR(got.events[i].flash, want.events[i].flash, 0.001) << start;
            EXPECT_NEAR(got.events[i].offsetMs, want.events[i].offsetMs, 3.0) << start << "\n" << got.Describe()
                                                                              << want.Describe();
        }
        const std::string samples = DecodeRaw(ours, "-map 0:a -f s16le -ac 1 -ar 22050");
        const std::string toolSamples = DecodeRaw(tool, "-map 0:a -f s16le -ac 1 -ar 22050");
        EXPECT_NEAR(double(samples.size()) / 2 / 22050, double(toolSamples.size()) / 2 / 22050, 0.005) << start;
    }
}
