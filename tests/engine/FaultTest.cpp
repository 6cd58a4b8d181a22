// Bad input and faults: corrupted packets, unusable output folders, a full disk, unknown names,
// time stamps that jump back, and the stop flag. Nothing crashes, hangs or leaves a broken file.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "EngineTestSupport.h"
#include "LibraryLoader.h"

using namespace enginetest;
namespace fs = std::filesystem;

namespace {

// Provokes failures on purpose and checks how each run ends and what it leaves on disk. The tests
// share one clip, made once by MakeInputs; damage goes only into copies, so their order does not
// matter. Convert tells two kinds of failure apart: a refusal while opening leaves opened false
// with the reason in error, while a fault in Run sets failed and failure. ScratchMount supplies
// real full and read-only folders, which takes root, and the checks that depend on it are left out
// when mounting fails.
class FaultTest : public FixtureSuite<FaultTest> {
public:
    static constexpr const char* FolderName = "fault";
    static void MakeInputs()
    {
        // This gives 100 pictures with a key picture at least every 12, so damage to one picture
        // can spread no further than the next key picture.
        MakeMedia(In(), "-f lavfi -i testsrc2=size=64x48:rate=25:duration=4 -f lavfi -i sine=duration=4 -c:v mpeg4 "
                        "-g 12 -c:a mp2");
    }
    static std::string In() { return Out("in.avi"); }
};

// A small file system of its own (tmpfs), so that full and read-only folders are real.
class ScratchMount {
public:
    ScratchMount(const std::string& path, const char* options) : path_(path)
    {
        fs::create_directories(path);
        // Without root the mount is not even tried. Callers must ask Mounted() before they count
        // on the limits, since the path is then an ordinary folder.
        mounted_ = ::getuid() == 0 && ::mount("tmpfs", path.c_str(), "tmpfs", 0, options) == 0;
    }
    ~ScratchMount()
    {
        if (mounted_)
            ::umount(path_.c_str());
    }
    bool Mounted() const { return mounted_; }
    // Remounting changes the file system already in place, so this is for use only after Mounted()
    // has said yes.
    void MakeReadOnly() { ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr); }

private:
    std::string path_;
    bool mounted_ = false;
};

}  // namespace

namespace {

// Overwrites the middle of every third video packet's payload in the middle part of a file, so
// the decoder sees damaged pictures while the container stays readable.
void DamageVideoPackets(const std::string& file, unsigned seed)
{
    // Position and size come from ffprobe, so the damage lands in video payload and not in the
    // index or the sound.
    const testsupport::Json listing = ProbeJson(file, "-select_streams v:0 -show_entries packet=pos,size");
    std::vector<std::pair<long, long>> packets;  // size, position
    for (const testsupport::Json& packet : listing["packets"].Items())
        packets.emplace_back(std::stol(packet["size"].Text()), std::stol(packet["pos"].Text()));
    ASSERT_GT(packets.size(), 30u);
    // Opening for both reading and writing keeps the contents; writing alone would empty the file
    // first.
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    // A fixed seed makes the damage the same on every run.
    std::mt19937 random(seed);
    // Of 100 packets this picks 33, 36 and so on up to 63, eleven in all. The first and last
    // thirds stay whole.
    for (size_t i = packets.size() / 3; i < packets.size() * 2 / 3; i += 3) {
        const auto [size, pos] = packets[i];
        if (size < 40)
            continue;
        // A 400-byte packet loses its bytes 100 to 299, so its beginning and its end survive.
        out.seekp(std::streamoff(pos + size / 4));
        for (long k = 0; k < size / 2; ++k)
            out.put(char(random()));
    }
}

}  // namespace

TEST_F(FaultTest, CorruptedPacketsAreLoggedAndSkipped)
{
    const std::string damaged = Out("damaged.avi"), out = Out("repaired.avi");
    fs::copy_file(In(), damaged, fs::copy_options::overwrite_existing);
    DamageVideoPackets(damaged, 7);
    // Throws away what earlier tests logged, so that the message found below must come from this
    // run.
    TakeLogLines();
    const TaskResult r = Convert({"-i", damaged, "-vcodec", "mpeg4", "-acodec", "mp2", out});
    ASSERT_TRUE(r.completed) << r.error << r.failure;
    EXPECT_TRUE(LogContains(TakeLogLines(), "Error while decoding stream #0.0 (Video)"));
    const ProbedFile p = Probe(out, true);
    // Up to 19 of the 100 pictures may be lost to the damage, but the length must still be about
    // that of the source.
    EXPECT_GT(std::stoi(p.Stream("video")["nb_read_frames"]), 80);
    EXPECT_NEAR(std::stod(p.format.at("duration")), 4.0, 0.3);
}

TEST_F(FaultTest, DecodeErrorEndsTheRunOnlyWithXerror)
{
    const std::string damaged = Out("damaged_x.avi");
    fs::copy_file(In(), damaged, fs::copy_options::overwrite_existing);
    DamageVideoPackets(damaged, 11);
    const TaskResult r = Convert({"-i", damaged, "-xerror", "1", "-an", "1", "-vcodec", "mpeg4", Out("x.avi")});
    ASSERT_TRUE(r.opened) << r.error;
    EXPECT_TRUE(r.failed);
    // rfind with position 0 tests whether the text starts with the message; more detail may follow
    // it.
    EXPECT_EQ(r.failure.rfind("Error while decoding stream #0.0 (Video)", 0), 0u) << r.failure;
    EXPECT_FALSE(fs::exists(Out("x.avi")));  // no half-written file after a failure
}

TEST_F(FaultTest, UnusableOutputsSayWhy)
{
    const std::string locked = Out("locked");
    fs::create_directories(locked);
    // The folder can be listed and entered but not written to, so creating a file in it is refused
    // to ordinary users.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    ScratchMount mount(Out("readonly"), "size=1m");
    if (mount.Mounted())
        mount.MakeReadOnly();
    struct {
        std::string output;
        std::string reason;
        // False where this machine or user cannot produce the condition; the row is then skipped.
        bool runs;
    } cases[] = {
        {Out("no/such/folder/out.avi"), "No such file or directory", true},
        {locked + "/out.avi", "Permission denied", ::geteuid() != 0},  // root may write anywhere
        {Out("readonly/out.avi"), "Read-only file system", mount.Mounted()},
        {Out(std::string(300, 'n') + ".avi"), "File name too long", true},
    };
    for (const auto& c : cases) {
        if (!c.runs)
            continue;
        const TaskResult r = Convert({"-i", In(), c.output});
        EXPECT_FALSE(r.opened);
        EXPECT_EQ(r.error, "Could not open '" + c.output + "': " + c.reason);
    }
    fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(FaultTest, FullDiskFailsWithTheWriteError)
{
    // The sound alone outgrows this: 44100 samples of 2 bytes for 4 s are 352,800 bytes against
    // 196,608. The larger picture and finest quantizer fill it sooner.
    ScratchMount mount(Out("small"), "size=192k");
    if (!mount.Mounted())
        GTEST_SKIP() << "mounting a small file system needs root";
    const std::string out = Out("small/big.avi");
    const TaskResult r = Convert({"-i", In(), "-vcodec", "mpeg4", "-qscale", "1", "-s", "640x480", "-acodec",
        "pcm_s16le", out});
    // The output opens because its start still fits, so the error has to come from Run.
    ASSERT_TRUE(r.opened) << r.error;
    EXPECT_FALSE(r.completed);
    EXPECT_TRUE(r.failed);
    EXPECT_NE(r.failure.find("No space left on device"), std::string::npos) << r.failure;
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(FaultTest, UnknownNamesGiveTheirMessages)
{
    const std::string text = Out("hello.avi");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // conversion reads it.
    std::ofstream(text) << "this is not a media file, just some words\n";
    // The first half of an MP4 whose index comes last: a demuxer knows it, but its header is lost.
    const std::string full = Out("whole.mp4"), cut = Out("cut.mp4");
    ASSERT_TRUE(MakeMedia(full, "-f lavfi -i testsrc2=size=64x48:rate=25:duration=1 -c:v mpeg4"));
    fs::copy_file(full, cut, fs::copy_options::overwrite_existing);
    fs::resize_file(cut, fs::file_size(full) / 2);
    // Position decides the meaning: "-f" or "-vcodec" before "-i" applies to the input, after it
    // to the output. Rows about inputs need no output, as the refusal comes first.
    struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-i", In(), "-vcodec", "no_such_codec", Out("a.avi")}, "new_video_stream fail: Unknown encoder 'no_such_codec'"},
        {{"-i", In(), "-acodec", "mpeg4", Out("a.avi")}, "new_audio_stream fail: Invalid encoder type 'mpeg4'"},
        {{"-f", "no_such_format", "-i", In()}, "Unknown input format: \"no_such_format\""},
        {{"-i", In(), "-f", "no_such_format", Out("a.avi")},
            "Requested output format 'no_such_format' is not a suitable output format"},
        {{"-i", In(), Out("a.no_such_extension")},
            "Unable to find a suitable output format for '" + Out("a.no_such_extension") + "'"},
        {{"-i", Out("missing.avi")}, Out("missing.avi") + ": no such file or directory"},
        {{"-i", text}, text + ": Unknown format"},
        {{"-i", cut}, cut + ": Error while parsing header"},
        {{"-vcodec", "no_such_decoder", "-i", In()}, "Unknown decoder 'no_such_decoder'"},
    };
    for (const auto& c : cases) {
        const TaskResult r = Convert(c.args);
        EXPECT_FALSE(r.opened);
        EXPECT_EQ(r.error, c.message);
    }
}

// These arguments all pass the opening stage and are turned down only when Run compares the
// streams as a whole.
TEST_F(FaultTest, RunStartChecks)
{
    struct {
        std::vector<std::string> args;
        std::string failure;
    } cases[] = {
        {{"-i", In(), "-acodec", "copy", "-vol", "512", Out("v.avi")},
            "-acodec copy and -vol are incompatible (frames are not decoded)"},
        {{"-i", In(), "-map", "0.5", Out("m.avi")}, "Number of stream maps must match number of output streams"},
        {{"-i", In(), "-map", "0.0", "-map", "0.0", Out("m.avi")},
            "Codec type mismatch for mapping #0.0 (Video) -> #0.1 (Audio)"},
        {{"-i", In(), "-map", "0.0", "-map", "0.7", Out("m.avi")}, "Could not find input stream #0.7"},
        {{"-i", In()}, "At least one output file must be specified"},
    };
    for (const auto& c : cases) {
        const TaskResult r = Convert(c.args);
        ASSERT_TRUE(r.opened) << r.error;
        EXPECT_TRUE(r.failed);
        EXPECT_EQ(r.failure, c.failure);
    }
}

TEST_F(FaultTest, TimeStampJumpsDoNotStallTheOutput)
{
    // Two transport-stream pieces glued together: the clock jumps back 30 s, or forward 60 s.
    for (const char* offsets : {"30 0", "0 60"}) {
        const std::string first = std::string(offsets).substr(0, std::string(offsets).find(' '));
        const std::string second = std::string(offsets).substr(std::string(offsets).find(' ') + 1);
        const std::string a = Out("part_a.ts"), b = Out("part_b.ts"), joined = Out("jump.ts"), out = Out("jump.avi");
        ASSERT_TRUE(MakeMedia(a, "-f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -c:v mpeg2video "
                                 "-output_ts_offset " + first));
        ASSERT_TRUE(MakeMedia(b, "-f lavfi -i testsrc=size=64x48:rate=25:duration=2 -c:v mpeg2video "
                                 "-output_ts_offset " + second));
        // Transport streams are made of self-contained packets, so joining the bytes gives a
        // readable stream.
        ASSERT_TRUE(testsupport::WriteFile(joined, testsupport::ReadFile(a) + testsupport::ReadFile(b)));
        const TaskResult r = Convert({"-i", joined, "-vcodec", "mpeg4", out});
        ASSERT_TRUE(r.completed) << offsets << ": " << r.error << r.failure;
        const ProbedFile p = Probe(out, true);
        // Two pieces of 50 pictures make 100. Were the forward jump taken as real time, the gap of
        // 58 s would be filled with about 1450 repeats.
        EXPECT_NEAR(std::stoi(p.Stream("video")["nb_read_frames"]), 100, 3) << offsets;
        EXPECT_NEAR(std::stod(p.format.at("duration")), 4.0, 0.2) << offsets;
        // Right totals could still hide a step back, so each stamp must be later than the one
        // before.
        const auto times = PacketTimes(out, "video");
        for (size_t i = 1; i < times.size(); ++i)
            ASSERT_GT(times[i], times[i - 1]) << offsets << ": packet " << i;
    }
}

TEST_F(FaultTest, StopRequestEndsWithAPlayableFile)
{
    ASSERT_TRUE(TLibraryLoader::Instance().LoadSet(ConverterLibraries));
    const std::string out = Out("stopped.avi");
    TCustomTask task;
    ASSERT_TRUE(task.OpenInput(In()));
    ASSERT_EQ(task.OpenOutput(out, false), 1);
    // The test needs reports early and often, or the stop would come too late for the bound of 40
    // frames below.
    task.ProgressInterval = 0;
    int reports = 0;
    int lastFrame = 0;
    task.OnProgress = [&](const TProgressInfo& info, const std::string&) {
        ++reports;
        lastFrame = info.FrameNo;
        // This only asks: Run goes on to finish the file, so somewhat more than 10 frames may be
        // written.
        if (info.FrameNo >= 10)
            task.RequestStop();
    };
    bool ended = false;
    task.OnEnded = [&](TCustomTask&) { ended = true; };
    task.Run();
    EXPECT_TRUE(ended);
    // A stopped run is a third outcome, neither completed nor failed, yet OnEnded is still called.
    EXPECT_FALSE(task.Completed());
    EXPECT_FALSE(task.Failed());
    const ProbedFile p = Probe(out, true);
    const int frames = std::stoi(p.Stream("video")["nb_read_frames"]);
    EXPECT_GE(frames, 10);
    EXPECT_LT(frames, 40);
    EXPECT_GT(reports, 1);
    EXPECT_EQ(lastFrame, frames);  // the final report counts what was written
}
