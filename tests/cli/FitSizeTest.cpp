// Fit to size: the rate arithmetic as tables, the order of the passes with a stand-in encoder, and
// real encodes through clipwright-cli that must never come out over the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "FitToSize.h"
#include "Fixture.h"
#include "Probe.h"
#include "Tool.h"

namespace fs = std::filesystem;

TEST(FitArithmetic, SizeTexts)
{
    const std::pair<const char*, int64_t> cases[] = {
        {"25M", 25000000}, {"25MB", 25000000}, {"25mb", 25000000}, {"4G", 4000000000}, {"800k", 800000},
        {"1500000", 1500000}, {"1.5M", 1500000}, {"0", 0}, {"M", 0}, {"-5M", 0}, {"25X", 0}, {"", 0}, {"25 M", 0},
    };
    for (auto [text, bytes] : cases)
        EXPECT_EQ(ParseSizeText(text), bytes) << text;
}

TEST(FitArithmetic, SoundShareIsLoweredOnlyForSmallTargets)
{
    struct Case {
        int64_t profile, total, want;
    };
    const Case cases[] = {
        {128000, 4000000, 128000},  // plenty: the profile's own
        {192000, 800000, 160000},   // a fifth of 800k is 160k
        {128000, 400000, 64000},    // a fifth is 80k: the step below it
        {128000, 100000, 32000},    // tiny: never below speech
        {24000, 50000, 24000},      // already below the floor: kept
        {0, 1000000, 0},            // no sound
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitAudioBitrate(c.profile, c.total), c.want) << c.profile << " of " << c.total;
}

TEST(FitArithmetic, BudgetLeavesMarginOverheadAndSound)
{
    // 25 MB for 60 s of 1280x720 at 30 fps with 128k sound.
    const TFitBudget b = PlanFitBudget(25000000, 60, 128000, true, 1280, 720, 30, ".mp4");
    EXPECT_EQ(b.audioBitrate, 128000);
    const double total = double(b.videoBitrate + b.audioBitrate) * 60 / 8 + ContainerOverheadBytes(".mp4", 60, 30, true);
    EXPECT_LT(total, 25000000 * (1 - FitMargin) + 8);
    EXPECT_GT(total, 25000000 * (1 - FitMargin) - 8);
    EXPECT_FALSE(b.belowFloor);
    EXPECT_NEAR(b.bitsPerPixel, double(b.videoBitrate) / (1280.0 * 720 * 30), 1e-9);

    // Overheads grow with length and packets, and differ by container.
    EXPECT_GT(ContainerOverheadBytes(".avi", 60, 30, true), ContainerOverheadBytes(".mp4", 60, 30, true));
    EXPECT_GT(ContainerOverheadBytes(".mkv", 120, 30, true), ContainerOverheadBytes(".mkv", 60, 30, true));

    struct FloorCase {
        int64_t target;
        double seconds;
        int width, height;
        bool below;
    };
    const FloorCase floors[] = {
        {8000000, 600, 1920, 1080, true},   // 8 MB for ten minutes of 1080p
        {8000000, 600, 320, 180, false},    // fine at a small picture
        {100000, 60, 640, 360, true},       // nothing left after the sound
        {8000000, 60, 0, 0, false},         // picture unknown: only "nothing left" counts
    };
    for (const FloorCase& c : floors)
        EXPECT_EQ(PlanFitBudget(c.target, c.seconds, 128000, true, c.width, c.height, 30, ".mp4").belowFloor, c.below)
            << c.target << " " << c.width;
    EXPECT_TRUE(PlanFitBudget(100000, 60, 128000, true, 640, 360, 30, ".mp4").videoBitrate == 0);
}

TEST(FitArithmetic, RetryAndSmallerPicture)
{
    struct Case {
        int64_t rate, target, measured, other;
        int64_t atMost, atLeast;
    };
    const Case cases[] = {
        {1000000, 10000000, 11000000, 1000000, 890000, 860000},  // 10 % over: video 8.88/10 of its share
        {1000000, 10000000, 10050000, 0, 980000, 960000},         // just over: a few percent lower
        {1000000, 10000000, 40000000, 0, 333334, 333333},         // wild: never below a third at once
        {1000000, 10000000, 500, 1000, 900000, 900000},           // nothing measured for the video
        {1000000, 10000000, 8000000, 0, 1236000, 1234000},        // 20 % under: up by the ratio
        {1000000, 10000000, 1000000, 0, 2000000, 2000000},        // far under: at most twice at once
    };
    for (const Case& c : cases) {
        const int64_t next = RetryVideoBitrate(c.rate, c.target, c.measured, c.other);
        EXPECT_LE(next, c.atMost) << c.measured;
        EXPECT_GE(next, c.atLeast) << c.measured;
        if (c.measured > c.other)
            EXPECT_EQ(next < c.rate, c.measured > c.target) << c.measured;
    }
    // 300 kbit/s is too little for 1080p at 30 fps: a picture with FitBitsPerPixelComfort.
    const auto [w, h] = SizeForRate(1920, 1080, 30, 300000);
    EXPECT_EQ(w % 2 + h % 2, 0);
    EXPECT_NEAR(double(w) / h, 16.0 / 9.0, 0.02);
    EXPECT_NEAR(300000.0 / (double(w) * h * 30), FitBitsPerPixelComfort, 0.005);
    EXPECT_EQ(SizeForRate(640, 360, 30, 4000000), std::make_pair(640, 360));

    for (const char* two : {"libx264", "libvpx-vp9", "mpeg4", "mpeg2video", "wmv2"})
        EXPECT_TRUE(SupportsTwoPass(two)) << two;
    for (const char* one : {"libsvtav1", "libx265", "mjpeg", ""})
        EXPECT_FALSE(SupportsTwoPass(one)) << one;

    // Two frames' worth of an MPEG-family log, one second long: fixed bits plus texture at q 31.
    const std::string log = "in:0 out:0 type:1 q:236 itex:62000 ptex:0 mv:0 misc:400 fcode:1 bcode:1 mc-var:0 "
                            "var:0 icount:0 skipcount:0 hbits:0;\n"
                            "in:1 out:1 type:2 q:472 itex:0 ptex:31000 mv:2000 misc:300 fcode:1 bcode:1 mc-var:0 "
                            "var:0 icount:0 skipcount:0 hbits:0;\n";
    EXPECT_EQ(LowestSecondPassRate(log, 1.0), 62000 * 2 / 31 + 400 + 31000 * 4 / 31 + 2000 + 300);
    EXPECT_EQ(LowestSecondPassRate(log, 2.0), (62000 * 2 / 31 + 400 + 31000 * 4 / 31 + 2000 + 300) / 2);
    EXPECT_EQ(LowestSecondPassRate("#options\nx264 stats", 1.0), 0);  // another encoder's log
    EXPECT_EQ(LowestSecondPassRate("", 1.0), 0);
}

namespace {

// A stand-in encoder: writes a file of rate * seconds / 8 bytes times its own error, plus the
// container's overhead.
struct FakeEncoder {
    double seconds = 10;
    double error = 1.0;         // how far the first full encode lands from the asked rate
    double laterError = 1.0;    // and the ones after it
    std::vector<TFitPass> passes;
    bool failSecond = false;

    TFitPassResult operator()(const TFitPass& pass)
    {
        passes.push_back(pass);
        TFitPassResult result;
        if (failSecond && passes.size() == 2) {
            result.failure = "encoder broke";
            return result;
        }
        const int fullEncodes = int(std::count_if(passes.begin(), passes.end(), [](const TFitPass& p) { return p.twoPassStep != 1; }));
        const double factor = fullEncodes <= 1 ? error : laterError;
        const double bytes = (double(pass.output.VideoBitrate) + (pass.output.NoAudio ? 0 : pass.output.AudioBitrate)) *
            seconds / 8 * factor + double(ContainerOverheadBytes(".mp4", seconds, 30, !pass.output.NoAudio));
        std::ofstream(pass.outputFile, std::ios::binary) << std::string(size_t(bytes), 'x');
        result.completed = true;
        result.outputUs = int64_t(seconds * 1e6);
        return result;
    }
};

}  // namespace

TEST(FitPasses, OrderRetriesAndNoOversizedFile)
{
    const std::string folder = testsupport::TempFolder("fit-passes");
    TFitJob job;
    job.outputFile = folder + "/out.mp4";
    job.output.ForcedFormat = "mp4";
    job.extension = ".mp4";
    job.targetBytes = 1000000;
    job.audioBitrate = 64000;
    job.videoCodec = "libx264";

    struct Case {
        const char* name;
        double error, laterError;
        bool ok;
        int passes;
    };
    const Case cases[] = {
        {"on target", 1.0, 1.0, true, 2},         // analysis and one encode
        {"8 % over, then right", 1.08, 1.0, true, 3},
        {"always 8 % over", 1.08, 1.08, true, 3},  // the ratio absorbs a steady error
        {"hopeless", 10.0, 10.0, false, 5},          // gives up after the retries, leaves nothing
        {"half, then right", 0.5, 1.0, true, 3},    // far under: encoded again higher
    };
    for (const Case& c : cases) {
        fs::remove(job.outputFile);
        FakeEncoder encoder;
        encoder.error = c.error;
        encoder.laterError = c.laterError;
        const TFitResult result = RunFitToSize(job, std::ref(encoder));
        EXPECT_EQ(result.ok, c.ok) << c.name << ": " << result.failure;
        // One more (upward) pass is allowed when a retry lands far under the target.
        EXPECT_GE(result.passes, c.passes) << c.name;
        EXPECT_LE(result.passes, c.passes + 1) << c.name;
        ASSERT_GE(encoder.passes.size(), 2u) << c.name;
        // The analysis pass: picture only, with its log; the encodes read that log.
        EXPECT_EQ(encoder.passes[0].twoPassStep, 1) << c.name;
        EXPECT_TRUE(encoder.passes[0].output.NoAudio) << c.name;
        EXPECT_NE(encoder.passes[0].output.ExtraOptions.find("pass=1"), std::string::npos) << c.name;
        EXPECT_NE(encoder.passes[1].output.ExtraOptions.find("pass=2"), std::string::npos) << c.name;
        const std::string log = encoder.passes[0].output.ExtraOptions.substr(
            encoder.passes[0].output.ExtraOptions.find("passlogfile="));
        EXPECT_FALSE(fs::exists(fs::path(log.substr(12, log.find('\r') - 12)).parent_path())) << "log folder left";
        // Every encode writes a hidden name; the target appears only within the size.
        for (size_t i = 1; i < encoder.passes.size(); ++i)
            EXPECT_NE(encoder.passes[i].outputFile, job.outputFile) << c.name;
        if (c.ok) {
            ASSERT_TRUE(fs::exists(job.outputFile)) << c.name;
            EXPECT_LE(int64_t(fs::file_size(job.outputFile)), job.targetBytes) << c.name;
            EXPECT_EQ(int64_t(fs::file_size(job.outputFile)), result.bytes) << c.name;
            for (size_t i = 2; i < encoder.passes.size(); ++i)
                EXPECT_NE(encoder.passes[i].output.VideoBitrate, encoder.passes[i - 1].output.VideoBitrate) << c.name;
        } else {
            EXPECT_FALSE(fs::exists(job.outputFile)) << c.name;
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), c.ok ? 1 : 0)
            << c.name << ": hidden files left";
    }

    // A failing encode fails the whole with its text and leaves nothing; a one-pass encoder
    // skips the analysis when the length is known.
    fs::remove(job.outputFile);
    FakeEncoder failing;
    failing.failSecond = true;
    TFitResult result = RunFitToSize(job, std::ref(failing));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failure, "encoder broke");
    EXPECT_TRUE(fs::is_empty(folder));
    job.videoCodec = "libsvtav1";
    job.durationUs = 10000000;
    FakeEncoder single;
    result = RunFitToSize(job, std::ref(single));
    EXPECT_TRUE(result.ok) << result.failure;
    ASSERT_EQ(single.passes.size(), 1u);
    EXPECT_EQ(single.passes[0].twoPassStep, 0);
    EXPECT_EQ(single.passes[0].output.ExtraOptions.find("pass="), std::string::npos);

    // Too small for the picture: refused before any encode, with a smaller size offered.
    fs::remove(job.outputFile);
    job.width = 1920;
    job.height = 1080;
    job.frameRate = 30;
    job.targetBytes = 300000;
    FakeEncoder unused;
    result = RunFitToSize(job, std::ref(unused));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.belowFloor);
    EXPECT_GT(result.suggestedWidth, 0);
    EXPECT_LT(result.suggestedWidth, 1920);
    EXPECT_TRUE(unused.passes.empty());
    job.allowBelowFloor = true;
    EXPECT_TRUE(RunFitToSize(job, std::ref(unused)).ok);
}

namespace {

class FitEncodeTest : public testsupport::FixtureSuite<FitEncodeTest> {
public:
    static constexpr const char* FolderName = "fit-encode";
    static void MakeInputs()
    {
        // Moving, detailed pictures: a rate that is off shows in the size.
        ASSERT_TRUE(testsupport::MakeMedia(In(), "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 "
            "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=4 -vf noise=alls=20:allf=t -c:v mpeg4 -q:v 2 "
            "-c:a pcm_s16le -shortest"));
    }
    static std::string In() { return Out("in.avi"); }
};

}  // namespace

TEST_F(FitEncodeTest, NeverOverTheTargetForTwoPassAndLegacyEncoders)
{
    struct Case {
        const char* name;
        const char* file;
        std::vector<std::string> options;
        int64_t target;
        const char* codec;
        int leastPercent;  // how close under the target the encoder must land
    };
    const Case cases[] = {
        {"x264", "x264.mp4", {"-vcodec", "libx264", "-acodec", "aac", "-ab", "96000"}, 300000, "h264", 85},
        {"VP9", "vp9.webm", {"-vcodec", "libvpx-vp9", "-acodec", "libopus", "-ab", "64000"}, 250000, "vp9", 85},
        {"MPEG-4", "mpeg4.avi", {"-vcodec", "mpeg4", "-acodec", "libmp3lame", "-ab", "64000"}, 300000, "mpeg4", 40},  // the libraries' MPEG-4 second pass undershoots
    };
    for (const Case& c : cases) {
        const std::string out = Out(c.file);
        std::vector<std::string> args{CLI_PATH, "-i", In()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"-fit", std::to_string(c.target), out});
        const testsupport::ToolRun run = testsupport::RunTool(args);
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
        ASSERT_TRUE(fs::exists(out)) << c.name;
        const int64_t size = int64_t(fs::file_size(out));
        EXPECT_LE(size, c.target) << c.name;
        EXPECT_GE(size, c.target * c.leastPercent / 100) << c.name << ": far under the target";
        EXPECT_EQ(testsupport::StreamValue(out, "v:0", "codec_name"), c.codec) << c.name;
        EXPECT_FALSE(testsupport::StreamValue(out, "a:0", "codec_name").empty()) << c.name;
        EXPECT_NEAR(testsupport::DurationOf(out), 4.0, 0.2) << c.name;
    }
    // Only the outputs are left: no hidden file, no pass log, no encoder's own log.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(Folder()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"in.avi", "mpeg4.avi", "vp9.webm", "x264.mp4"}));
    EXPECT_FALSE(fs::exists("x264_2pass.log"));
}

TEST_F(FitEncodeTest, CommandLinesThatCannotBeFittedAreRefused)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const std::string out = Out("refused.mp4");
    const Case cases[] = {
        {{"-i", In(), "-fit", "big", out}, 2, "Incorrect size for -fit"},
        {{"-i", In(), "-fit", "1M", "-crf", "20", out}, 2, "leave out -crf"},
        {{"-i", In(), "-fit", "1M", "-vn", out}, 2, "-fit aims a video"},
        {{"-i", In(), "-fit", "1M", out, "-fit", "1M", Out("second.mp4")}, 2, "exactly one output"},
        {{"-i", In(), "-fit", "20k", "-vcodec", "libx264", out}, 1, "too small"},
        // More than the sound, less than MPEG-4's coarsest quantiser spends on this noise: refused,
        // where the libraries' second pass would crash.
        {{"-i", In(), "-fit", "120k", "-vcodec", "mpeg4", "-ab", "32000", out}, 1, "below what mpeg4 can reach"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{CLI_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const testsupport::ToolRun run = testsupport::RunTool(args);
        EXPECT_EQ(run.status, c.status) << c.message << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(out)) << c.message;
    }
}

TEST_F(FitEncodeTest, ConstantQualityFromTheCommandLine)
{
    // Lower is better: RF 18 spends more than RF 36, and neither is held to a bit rate.
    int64_t sizes[2] = {};
    const char* crfs[] = {"18", "36"};
    for (int i = 0; i < 2; ++i) {
        const std::string out = Out(std::string("crf") + crfs[i] + ".webm");
        const testsupport::ToolRun run = testsupport::RunTool(
            {CLI_PATH, "-i", In(), "-vcodec", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-crf", crfs[i],
                "-an", out});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("bitrate parameter is set too low"), std::string::npos) << run.err;
        sizes[i] = int64_t(fs::file_size(out));
        fs::remove(out);
    }
    EXPECT_GT(sizes[0], 2 * sizes[1]);
    const testsupport::ToolRun bad = testsupport::RunTool({CLI_PATH, "-i", In(), "-crf", "99", Out("bad.mp4")});
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.err.find("crf must be from 0 to 63"), std::string::npos) << bad.err;
}
