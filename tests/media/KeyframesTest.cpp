// Keyframe times read from the packets against ffprobe's decoded keyframes, files that cannot be
// read, the look-ups a cut makes and the per-file cache.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "Fixtures.h"
#include "Keyframes.h"
#include "Probe.h"

namespace fs = std::filesystem;

namespace {

// ffprobe's keyframes of the first video stream, in µs from the file's start.
std::vector<long long> ProbedKeyframes(const std::string& path)
{
    // With -skip_frame nokey ffprobe's decoder discards the other frames, so the answer holds key
    // frames alone. Both time entries are asked for because the loop below falls back to the
    // second when a frame has no pts_time.
    const testsupport::Json answer = testsupport::ProbeJson(path,
        "-select_streams v:0 -skip_frame nokey -show_entries frame=pts_time,best_effort_timestamp_time:format=start_time");
    const long long start = fixtures::Microseconds(answer["format"]["start_time"].Text());
    std::vector<long long> times;
    for (const testsupport::Json& frame : answer["frames"].Items()) {
        std::string time = frame["pts_time"].Text();
        if (time.empty() || time == "N/A")
            time = frame["best_effort_timestamp_time"].Text();
        // Container times count from the file's own start: with a start_time of 1.400000, a key
        // frame at 1.800000 becomes 400000. A missing start_time arrives as LLONG_MIN and counts
        // as 0, since subtracting it would overflow.
        times.push_back(fixtures::Microseconds(time) - (start == LLONG_MIN ? 0 : start));
    }
    std::sort(times.begin(), times.end());
    return times;
}

// Three seconds at 25 pictures per second make 75 pictures, so -g 12 puts key frames at pictures
// 0, 12, 24 and so on to 72. The trailing space is needed because each test appends its own
// options directly.
const std::string kPictures = "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=sample_rate=48000 -t 3 ";

}  // namespace

TEST(Keyframes, TimesEqualFfprobesKeyframes)
{
    fixtures::LoadLibraries();
    // Where given, -sc_threshold 0 stops the encoder from adding key frames at scene changes,
    // which keeps their distance at the -g value.
    const struct {
        const char* name;
        const char* options;
        const char* codec;
    } cases[] = {
        // B-frames: the keyframe's presentation time is not its decoding time.
        {"key_h264_bframes.mp4", "-c:v libx264 -g 12 -keyint_min 12 -sc_threshold 0 -bf 2 -c:a aac", "h264"},
        {"key_h264.mkv", "-c:v libx264 -g 15 -keyint_min 15 -sc_threshold 0 -c:a aac", "h264"},
        // The transport stream starts well after zero.
        {"key_mpeg2.ts", "-c:v mpeg2video -g 10 -c:a mp2", "mpeg2video"},
        {"key_mpeg4.avi", "-c:v mpeg4 -g 7 -c:a pcm_s16le", "mpeg4"},
        {"key_vp8.webm", "-c:v libvpx -g 9 -deadline realtime -c:a libvorbis", "vp8"},
        {"key_flv1.flv", "-c:v flv -g 20 -c:a libmp3lame -ar 22050", "flv1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = fixtures::Make(c.name, kPictures + c.options);
        const TKeyframeIndex index = ReadKeyframes(path);
        ASSERT_TRUE(index.ok) << index.error;
        EXPECT_EQ(index.codec, c.codec);
        EXPECT_GT(index.duration, 2900000);
        const std::vector<long long> expected = ProbedKeyframes(path);
        // More than two key frames are needed for the comparison to say something about the
        // distance between them; the longest distance here, -g 20, still gives four (pictures 0,
        // 20, 40 and 60).
        ASSERT_GT(expected.size(), 2u);
        ASSERT_EQ(index.times.size(), expected.size());
        // ffprobe prints the time and the start rounded to six decimals each, so their difference
        // can be a microsecond off; hence the tolerance of 2 µs.
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(double(index.times[i]), double(expected[i]), 2.0) << "keyframe " << i;
    }
}

TEST(Keyframes, FilesWithoutKeyframesGiveAClearError)
{
    fixtures::LoadLibraries();
    // The fixture folder is shared by the test processes, so the process number keeps this one's
    // bad files apart and lets it delete them at the end.
    const fs::path folder = fs::path(fixtures::Folder()) / ("keyframes_bad_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const auto file = [&folder](const char* name, const std::string& bytes) {
        const std::string path = (folder / name).string();
        fixtures::WriteFile(path, bytes);
        return path;
    };
    // The name and options match the H.264 Matroska case of the first test. Make keeps a file that
    // is already there, so whichever test runs first decides its content and the two must stay
    // alike.
    const std::string good = fixtures::ReadFile(fixtures::Make("key_h264.mkv", kPictures +
        "-c:v libx264 -g 15 -keyint_min 15 -sc_threshold 0 -c:a aac"));
    const struct {
        std::string path;
        const char* says;
    } cases[] = {
        {(folder / "missing.mp4").string(), "missing.mp4"},
        {file("empty.mp4", ""), "empty.mp4"},
        {file("noise.mp4", std::string(4096, '\x5a')), "noise.mp4"},
        {fixtures::Wav(), "no video stream"},
        // Only the header survives: the streams are known, no packet is there.
        {file("header_only.mkv", good.substr(0, 600)), "header_only.mkv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const TKeyframeIndex index = ReadKeyframes(c.path);
        EXPECT_FALSE(index.ok);
        EXPECT_FALSE(index.stopped);
        EXPECT_NE(index.error.find(c.says), std::string::npos) << index.error;
    }
    fs::remove_all(folder);
}

TEST(Keyframes, StopEndsTheReadWithAnError)
{
    fixtures::LoadLibraries();
    // The flag is already set before the call, so the outcome does not depend on timing.
    const std::atomic<bool> stop{true};
    const TKeyframeIndex index = ReadKeyframes(fixtures::Mp4(), &stop);
    EXPECT_FALSE(index.ok);
    EXPECT_TRUE(index.stopped);
    EXPECT_NE(index.error.find("stopped"), std::string::npos) << index.error;
}

TEST(Keyframes, LookUpsAroundACut)
{
    const std::vector<std::int64_t> times = {0, 480000, 960000, 1440000};
    // The two look-ups treat an exact hit differently: at 480000 the key frame itself is the one
    // at or before, while the one after is 960000. From the last key frame on there is none after,
    // which gives -1.
    const struct {
        std::int64_t time;
        std::int64_t atOrBefore;
        std::int64_t after;
    } cases[] = {
        {0, 0, 480000},
        {1, 0, 480000},
        {479999, 0, 480000},
        {480000, 480000, 960000},
        {1000000, 960000, 1440000},
        {1440000, 1440000, -1},
        {9000000, 1440000, -1},
        {-5, 0, 0},  // before the first keyframe: the cut cannot start earlier than it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(KeyframeAtOrBefore(times, c.time), c.atOrBefore);
        EXPECT_EQ(KeyframeAfter(times, c.time), c.after);
    }
    // An empty list gives -1 from both look-ups, unlike a time before the first key frame, which
    // gives that key frame.
    EXPECT_EQ(KeyframeAtOrBefore({}, 5), -1);
    EXPECT_EQ(KeyframeAfter({}, 5), -1);
}

TEST(Keyframes, SmartCutCodecs)
{
    for (const char* codec : {"h264", "hevc", "mpeg4", "mpeg2video", "vp8", "vp9"})
        EXPECT_TRUE(SmartCutCodec(codec)) << codec;
    // The name must match exactly: "H264" in capitals and the empty name are refused.
    for (const char* codec : {"flv1", "mjpeg", "theora", "av1", "wmv2", "", "H264"})
        EXPECT_FALSE(SmartCutCodec(codec)) << codec;
}

TEST(Keyframes, CacheKeepsAnIndexUntilTheFileChanges)
{
    fixtures::LoadLibraries();
    // This test overwrites its file, so it works on a copy of its own and leaves the shared
    // fixture as it is.
    const fs::path path = fs::path(fixtures::Folder()) / ("cached_" + std::to_string(::getpid()) + ".mp4");
    fs::copy_file(fixtures::Mp4(), path, fs::copy_options::overwrite_existing);
    TKeyframeCache cache;
    TKeyframeIndex found;
    EXPECT_FALSE(cache.Find(path.string(), found));
    const TKeyframeIndex read = ReadKeyframes(path.string());
    ASSERT_TRUE(read.ok) << read.error;
    cache.Store(path.string(), read);
    ASSERT_TRUE(cache.Find(path.string(), found));
    EXPECT_EQ(found.times, read.times);

    // Rewritten with other content: the old index is no longer the file's.
    fs::copy_file(fixtures::Avi(), path, fs::copy_options::overwrite_existing);
    // The path is the same as before, so the cache can notice the change only by looking at the
    // file.
    EXPECT_FALSE(cache.Find(path.string(), found));
    // A failed read is not kept.
    TKeyframeIndex failed;
    // The file has not changed since the rewrite, so only the failed state of this index can make
    // the next Find miss.
    cache.Store(path.string(), failed);
    EXPECT_FALSE(cache.Find(path.string(), found));
    fs::remove(path);
}
