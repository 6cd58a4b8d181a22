// End-to-end conversions of small fixtures, checked with ffprobe: the per-format rules the job
// builder hands to the engine, crop and pad, record start and length, frame-rate sync, volume,
// copy, join, targets and presets.
#include <gtest/gtest.h>

#include <filesystem>

#include <cmath>

#include "EngineTestSupport.h"
#include "LibraryLoader.h"

using namespace enginetest;

namespace {

// Conversions run in-process through Convert, or on a TCustomTask directly, and the written files
// are then read back with Probe, PacketTimes or DecodeRaw, so the checks look at the file itself
// as well as at the returned result. Most expected numbers come from the shared source clip, while
// the tests on joining and on the end of the sound make inputs of their own. A test names its
// files through Out in one common folder, so a new test needs file names that no other test
// writes.
class ConversionTest : public FixtureSuite<ConversionTest> {
public:
    static constexpr const char* FolderName = "conversion";
    static void MakeInputs()
    {
        // Expected values elsewhere rest on these settings: 2 s at 25 frames per second is 50
        // pictures of 320x240, with 44100 Hz stereo sound. Changing the size, rate or length here
        // breaks the crop, clip, sync and seek tests.
        MakeMedia(In(), "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -f lavfi -i "
                        "sine=frequency=440:sample_rate=44100:duration=2 -ac 2 -c:v libx264 -pix_fmt yuv420p "
                        "-c:a aac -shortest");
    }
    static std::string In() { return Out("in.mp4"); }
};

// The two codec fields treat null differently: a null video codec demands that the output has no
// video stream, while a null audio codec only skips the codec name check.
struct FormatCase {
    std::vector<std::string> options;
    const char* file;
    const char* videoCodec;
    const char* audioCodec;
    const char* check;        // extra "stream.key=value" to check, or empty
};

// What the job builder passes for each extension (codec mapping and extension rules included).
const FormatCase kFormats[] = {
    {{"-ar", "22050"}, "flv.flv", "flv1", "mp3", "audio.sample_rate=22050"},
    {{"-acodec", "libfaac"}, "h264.mp4", "h264", "aac", "video.codec_tag_string=avc1"},
    {{"-vcodec", "mpeg4", "-vtag", "DIVX"}, "divx.avi", "mpeg4", "mp3", "video.codec_tag_string=DIVX"},
    {{"-vcodec", "wmv2", "-acodec", "wmav2"}, "wmv.wmv", "wmv2", "wmav2", ""},
    {{"-vcodec", "libx264", "-vpre", "libx264-default"}, "mkv.mkv", "h264", "vorbis", ""},
    {{"-vcodec", "mpeg1video"}, "mpg1.mpg", "mpeg1video", "mp2", ""},
    {{"-vcodec", "mpeg2video"}, "mpg2.mpg", "mpeg2video", "mp2", ""},
    {{"-s", "176x144", "-ac", "1", "-ar", "8000", "-ab", "12200"}, "h263.3gp", "h263", nullptr,
        "audio.sample_rate=8000"},
    {{"-vcodec", "rv10"}, "clip_rv10.rm", "rv10", "ac3", ""},
    {{"-vcodec", "rv20"}, "clip_rv20.rm", "rv20", "ac3", ""},
    {{"-ar", "22050"}, "flash.swf", "flv1", "mp3", "audio.sample_rate=22050"},
    {{"-f", "psp", "-acodec", "libfaac"}, "psp.mp4", "h264", "aac", ""},
    {{"-vn", "1", "-acodec", "wmav2"}, "audio.wma", nullptr, "wmav2", ""},
    // Full-range pictures, which the encoder asks for, from a limited-range source.
    {{"-vcodec", "mjpeg"}, "mjpeg.avi", "mjpeg", "mp3", "video.pix_fmt=yuvj420p"},
    {{"-vcodec", "mjpeg", "-strict", "-1"}, "mjpeg_limited.avi", "mjpeg", "mp3", "video.pix_fmt=yuv420p"},
};

}  // namespace

TEST_F(ConversionTest, FormatRulesReachTheOutput)
{
    for (const FormatCase& c : kFormats) {
        std::vector<std::string> args = {"-i", In()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(Out(c.file));
        const TaskResult r = Convert(args);
        // Opening is asserted apart from completion, so a refused option reports its error text
        // and a conversion that broke off reports its failure text.
        ASSERT_TRUE(r.opened) << c.file << ": " << r.error;
        ASSERT_TRUE(r.completed) << c.file << ": " << r.failure;
        const ProbedFile p = Probe(Out(c.file));
        if (c.videoCodec) {
            EXPECT_EQ(p.Stream("video")["codec_name"], c.videoCodec) << c.file;
        } else {
            EXPECT_TRUE(p.Stream("video").empty()) << c.file;
        }
        // There is no else branch here: h263.3gp has a null audio codec, yet its sound must still
        // exist for the sample rate and channel checks to pass.
        if (c.audioCodec) {
            EXPECT_EQ(p.Stream("audio")["codec_name"], c.audioCodec) << c.file;
        }
        // The field must be an empty string rather than null when there is nothing to check,
        // because a std::string cannot be built from a null pointer.
        std::string check = c.check;
        if (!check.empty()) {
            // Splits at the first dot and the first equals sign. For "audio.sample_rate=22050" dot
            // is 5 and eq is 17, giving stream "audio", the 11-character key "sample_rate" and
            // value "22050".
            const size_t dot = check.find('.'), eq = check.find('=');
            EXPECT_EQ(p.Stream(check.substr(0, dot))[check.substr(dot + 1, eq - dot - 1)], check.substr(eq + 1))
                << c.file;
        }
        if (std::string(c.file) == "h263.3gp") {
            EXPECT_EQ(p.Stream("video")["width"], "176");
            EXPECT_EQ(p.Stream("video")["height"], "144");
            EXPECT_EQ(p.Stream("audio")["channels"], "1");
        }
        // A container may report no duration, and std::stod would throw on "N/A", so the length is
        // compared only when there is a number.
        if (p.format.count("duration") && p.format.at("duration") != "N/A") {
            EXPECT_NEAR(std::stod(p.format.at("duration")), 2.0, 0.25) << c.file;
        }
    }
}

TEST_F(ConversionTest, CropAndPadGiveExactSizeAndPadColour)
{
    // 320x240 cropped by 20 lines top and bottom, scaled into 240x160, padded by 40 on every side
    // with pure red: the bars are red, the picture is 320x240.
    const std::string out = Out("croppad.avi");
    // The value 255 fills only the lowest byte, and the checks below expect red from it, so red is
    // the low byte of this option and not the high one as in RRGGBB notation.
    const TaskResult r = Convert({"-i", In(), "-croptop", "20", "-cropbottom", "20", "-s", "240x160", "-padtop", "40",
        "-padbottom", "40", "-padleft", "40", "-padright", "40", "-padcolor", "255", "-vcodec", "mpeg4", "-qscale",
        "2", out});
    ASSERT_TRUE(r.completed) << r.error << r.failure;
    const ProbedFile p = Probe(out);
    EXPECT_EQ(p.Stream("video")["width"], "320");
    EXPECT_EQ(p.Stream("video")["height"], "240");
    const std::vector<uint8_t> rgb = FirstPictureRgb(out);
    // The pixel lambda indexes without a bounds check, so the full three bytes per pixel must be
    // there first.
    ASSERT_EQ(rgb.size(), 320u * 240 * 3);
    // Points at the red byte, with green and blue after it. Pixel 5,5 starts at byte (5 * 320 + 5)
    // * 3 = 4815.
    auto pixel = [&](int x, int y) { return &rgb[(size_t(y) * 320 + x) * 3]; };
    // The picture covers x 40 to 279 and y 40 to 199, so these points lie in the bars: two
    // corners, then left, right, top and bottom. The limits of 230 and 25 leave room for lossy
    // coding and colour conversion.
    for (auto [x, y] : {std::pair{5, 5}, {315, 235}, {20, 120}, {300, 120}, {160, 20}, {160, 225}}) {
        EXPECT_GT(pixel(x, y)[0], 230) << x << "," << y;
        EXPECT_LT(pixel(x, y)[1], 25) << x << "," << y;
        EXPECT_LT(pixel(x, y)[2], 25) << x << "," << y;
    }
}

TEST_F(ConversionTest, CropWithoutScalingKeepsTheCroppedSize)
{
    const std::string out = Out("crop.avi");
    // 320 - 32 - 64 and 240 - 16 both leave 224.
    const TaskResult r = Convert({"-i", In(), "-cropleft", "32", "-cropright", "64", "-croptop", "16", "-vcodec",
        "mpeg4", out});
    ASSERT_TRUE(r.completed) << r.error << r.failure;
    const ProbedFile p = Probe(out);
    EXPECT_EQ(p.Stream("video")["width"], "224");
    EXPECT_EQ(p.Stream("video")["height"], "224");
}

TEST_F(ConversionTest, RecordStartAndLength)
{
    const std::string out = Out("record.avi");
    // Here -ss and -t follow the input and so belong to the output. One second at 25 frames per
    // second must give exactly 25 pictures.
    const TaskResult r = Convert({"-i", In(), "-ss", "0.5", "-t", "1", "-vcodec", "mpeg4", out});
    ASSERT_TRUE(r.completed) << r.error << r.failure;
    const ProbedFile p = Probe(out, true);
    EXPECT_EQ(p.Stream("video")["nb_read_frames"], "25");
    EXPECT_NEAR(std::stod(p.format.at("duration")), 1.0, 0.15);
    const auto times = PacketTimes(out, "video");
    ASSERT_FALSE(times.empty());
    EXPECT_NEAR(times.front(), 0.0, 0.05);  // the output starts at 0, not at 0.5
}

TEST_F(ConversionTest, ConstantRateSyncDuplicatesOneFrameInSix)
{
    const std::string out = Out("vsync.avi");
    // Raising 25 to 30 frames per second turns 50 source pictures into about 60, so about 10 are
    // repeats, one in six of the output, and none needs dropping.
    const TaskResult r = Convert({"-i", In(), "-vsync", "1", "-r", "30", "-vcodec", "mpeg4", out});
    ASSERT_TRUE(r.completed) << r.error << r.failure;
    const ProbedFile p = Probe(out, true);
    const int frames = std::stoi(p.Stream("video")["nb_read_frames"]);
    EXPECT_NEAR(frames, 60, 2);
    EXPECT_EQ(r.drops, 0);
    EXPECT_NEAR(r.dups, frames / 6, 2);
    EXPECT_EQ(p.Stream("video")["r_frame_rate"], "30/1");
}

TEST_F(ConversionTest, VolumeScalesTheSamples)
{
    // Returns the largest absolute sample after a mix down to mono.
    auto peak = [](const std::string& file) {
        const std::string text = DecodeRaw(file, "-f s16le -ac 1");
        int best = 0;
        // Joins two bytes, low one first. The int16_t cast restores the sign and the int cast lets
        // abs hold the extreme: bytes 00 80 become -32768, then 32768. Stopping at i + 1 keeps a
        // stray last byte from being read as half a sample.
        for (size_t i = 0; i + 1 < text.size(); i += 2)
            best = std::max(best, std::abs(int(int16_t(uint8_t(text[i]) | uint8_t(text[i + 1]) << 8))));
        return best;
    };
    const std::string full = Out("vol256.wav"), half = Out("vol128.wav");
    ASSERT_TRUE(Convert({"-i", In(), "-vn", "1", full}).completed);
    // The file made without -vol is the reference. Half the amplitude at 128 means that 256 stands
    // for unchanged volume.
    ASSERT_TRUE(Convert({"-i", In(), "-vn", "1", "-vol", "128", half}).completed);
    const int fullPeak = peak(full), halfPeak = peak(half);
    // Keeps the ratio below from dividing by zero or by a near-silent peak, where rounding would
    // outweigh the 0.02 tolerance.
    ASSERT_GT(fullPeak, 1000);
    EXPECT_NEAR(double(halfPeak) / fullPeak, 0.5, 0.02);
}

// The last sound frame of an encoder that takes a short one is not padded: the file is as long as
// the ffmpeg tool makes it (the sound's own length where the container says so), not a frame longer.
TEST_F(ConversionTest, SoundEndsWhereTheSourceDoes)
{
    const std::string wav = Out("mono8k.wav");
    // 3.3 s at 8000 Hz is 26400 samples, which fills neither a whole number of 1024-sample AAC
    // frames (25 and 800 over) nor of 576-sample MP3 frames (45 and 480 over), so both encoders
    // end on a short frame.
    MakeMedia(wav, "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=3.3 -ac 1");
    for (const char* name : {"mono8k.m4a", "mono8k.mp3"}) {
        const std::string ours = Out(std::string("ours_") + name), tool = Out(std::string("tool_") + name);
        ASSERT_TRUE(Convert({"-i", wav, ours}).completed) << name;
        ASSERT_TRUE(testsupport::Ffmpeg().Words("-i").Arg(wav).Arg(tool).Run().Ok()) << name;
        // Padding the AAC remainder of 800 samples to 1024 would add 28 ms, far above the 1 ms
        // allowed here.
        EXPECT_NEAR(std::stod(Probe(ours).format.at("duration")), std::stod(Probe(tool).format.at("duration")), 0.001)
            << name;
    }
}

TEST_F(ConversionTest, CopyModeKeepsStreamsAndPackets)
{
    const std::string out = Out("copy.mkv");
    const TaskResult r = Convert({"-i", In(), "-vcodec", "copy", "-acodec", "copy", out});
    ASSERT_TRUE(r.completed) << r.error << r.failure;
    const ProbedFile in = Probe(In(), true), p = Probe(out, true);
    EXPECT_EQ(p.Stream("video")["codec_name"], "h264");
    EXPECT_EQ(p.Stream("audio")["codec_name"], "aac");
    // Counts are compared with the source, not with constants. Video frames are counted by
    // decoding, so the copied packets must also still be decodable.
    EXPECT_EQ(p.Stream("video")["nb_read_frames"], in.Stream("video")["nb_read_frames"]);
    EXPECT_EQ(p.Stream("audio")["nb_read_packets"], in.Stream("audio")["nb_read_packets"]);
}

TEST_F(ConversionTest, JoinedInputsFollowEachOther)
{
    const std::string a = Out("join_a.avi"), b = Out("join_b.avi");
    // Both inputs share size, frame rate and codecs, because copy mode joins their packets without
    // re-encoding and one stream header has to fit both.
    MakeMedia(a, "-f lavfi -i testsrc2=size=64x48:rate=25:duration=10 -f lavfi -i sine=duration=10 -c:v mpeg4 "
                 "-c:a mp2");
    MakeMedia(b, "-f lavfi -i testsrc=size=64x48:rate=25:duration=10 -f lavfi -i sine=frequency=880:duration=10 "
                 "-c:v mpeg4 -c:a mp2");
    for (const char* mode : {"encode", "copy"}) {
        const std::string out = Out(std::string("joined_") + mode + ".avi");
        std::vector<std::string> args = {"-i", a, "-i", b};
        if (std::string(mode) == "copy")
            args.insert(args.end(), {"-vcodec", "copy", "-acodec", "copy"});
        args.insert(args.end(), {"-join", out});
        const TaskResult r = Convert(args);
        ASSERT_TRUE(r.completed) << mode << ": " << r.error << r.failure;
        const ProbedFile p = Probe(out, true);
        EXPECT_NEAR(std::stod(p.format.at("duration")), 20.0, 0.3) << mode;
        // Two inputs of 10 s at 25 frames per second make 500 pictures.
        EXPECT_NEAR(std::stoi(p.Stream("video")["nb_read_frames"]), 500, 2) << mode;
        for (const char* kind : {"video", "audio"}) {
            const auto times = PacketTimes(out, kind);
            // Starts at 1 so that a packet has a predecessor to compare with. If the second
            // input's times were not moved past the first's, they would fall back to near 0 at the
            // seam and fail here. Equal times are accepted.
            for (size_t i = 1; i < times.size(); ++i)
                ASSERT_GE(times[i], times[i - 1]) << mode << " " << kind << " packet " << i;
        }
    }
}

TEST_F(ConversionTest, JoinRefusesASecondOutput)
{
    // Uses the task directly, because the return values of OpenOutput are what is tested. Both
    // inputs are opened before the first output, and no conversion is run.
    TCustomTask task;
    ASSERT_TRUE(task.OpenInput(In()));
    ASSERT_TRUE(task.OpenInput(In()));
    EXPECT_EQ(task.OpenOutput(Out("join1.avi"), true), 2);
    EXPECT_TRUE(task.JoinMode());
    // This call passes false and is still refused: the first output put the task in join mode, and
    // that holds for later outputs.
    EXPECT_EQ(task.OpenOutput(Out("join2.avi"), false), -1);
    EXPECT_EQ(task.ErrorText(), "Cannot join more than one output file.");
}

TEST_F(ConversionTest, TargetPalDvd)
{
    const std::string out = Out("dvd.mpg");
    // No codec, size or rate is given, so the values below must come from the target alone. The
    // 320x240 picture and 44100 Hz sound of the source have to be converted to meet them.
    const TaskResult r = Convert({"-i", In(), "-target", "pal-dvd", out});
    ASSERT_TRUE(r.completed) << r.error << r.failure;
    const ProbedFile p = Probe(out);
    // These copies are const, so fields are read with at(), which throws on a missing one and so
    // fails the test.
    const auto video = p.Stream("video"), audio = p.Stream("audio");
    EXPECT_EQ(video.at("codec_name"), "mpeg2video");
    EXPECT_EQ(video.at("width"), "720");
    EXPECT_EQ(video.at("height"), "576");
    EXPECT_EQ(video.at("r_frame_rate"), "25/1");
    EXPECT_EQ(audio.at("codec_name"), "ac3");
    EXPECT_EQ(audio.at("sample_rate"), "48000");
    EXPECT_EQ(audio.at("bit_rate"), "448000");
}

TEST_F(ConversionTest, BuiltInPresetsReachTheEncoder)
{
    struct {
        std::vector<std::string> options;
        // The profile as ffprobe words it, which need not match the preset's name:
        // libx264-baseline is reported as "Constrained Baseline".
        const char* profile;
    } cases[] = {
        {{"-vcodec", "libx264", "-vpre", "libx264-baseline"}, "Constrained Baseline"},
        {{"-vcodec", "libx264", "-vpre", "main"}, "Main"},          // by codec prefix
        {{"-vcodec", "libx264", "-vpre", "default"}, "High"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string out = Out("preset" + std::to_string(n++) + ".mp4");
        std::vector<std::string> args = {"-i", In()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(out);
        const TaskResult r = Convert(args);
        ASSERT_TRUE(r.completed) << r.error << r.failure;
        EXPECT_EQ(Probe(out).Stream("video")["profile"], c.profile);
    }
}

TEST_F(ConversionTest, OutputWithoutVideoCodecGetsNoVideo)
{
    const std::string out = Out("sound.wav");
    // With no codec options, a WAV output takes the sound alone. The source's video must be left
    // out quietly, not make the conversion fail.
    const TaskResult r = Convert({"-i", In(), out});
    ASSERT_TRUE(r.completed) << r.error << r.failure;
    const ProbedFile p = Probe(out);
    EXPECT_TRUE(p.Stream("video").empty());
    EXPECT_EQ(p.Stream("audio")["codec_name"], "pcm_s16le");
}

TEST_F(ConversionTest, InputSeekKeepsSoundWithPicture)
{
    // The fixture has one key frame: the seek lands at 0 and decodes up to 1 s first.
    const std::string out = Out("seek.avi");
    // Here -ss comes before -i and so seeks the input, unlike the clip test where it follows. The
    // second decoded on the way to the start point must be discarded from both streams: keeping it
    // would give about 50 pictures and 2 s of sound.
    const TaskResult r = Convert({"-ss", "1", "-i", In(), "-vcodec", "mpeg4", "-acodec", "pcm_s16le", out});
    ASSERT_TRUE(r.completed) << r.error << r.failure;
    const ProbedFile p = Probe(out, true);
    EXPECT_NEAR(std::stoi(p.Stream("video")["nb_read_frames"]), 25, 1);
    const std::string samples = DecodeRaw(out, "-map 0:a -f s16le -ac 1 -ar 44100");
    // Two bytes per mono sample at 44100 Hz, so 88200 bytes make 1 s.
    EXPECT_NEAR(double(samples.size()) / 2 / 44100, 1.0, 0.06);
}
