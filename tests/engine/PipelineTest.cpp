// The pipelined run against the single loop: every output decodes to the same frames (the ffmpeg
// tool's framemd5 of every stream) for the engine's end-to-end conversions, a join of three
// inputs, record start and length, frame-rate and sound synchronisation, a clip stored sideways,
// and a frame hook that paints on the pictures; and the lower priority of the stages that feed an
// encoder running threads of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include "EngineTestSupport.h"

using namespace enginetest;

namespace {

class PipelineTest : public FixtureSuite<PipelineTest> {
public:
    static constexpr const char* FolderName = "pipeline";
    static void MakeInputs()
    {
        MakeMedia(In(), "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -f lavfi -i "
                        "sine=frequency=440:sample_rate=44100:duration=2 -ac 2 -c:v libx264 -pix_fmt yuv420p "
                        "-c:a aac -shortest");
        // Sound that starts 0.3 s after the picture: -async fills the gap.
        MakeMedia(Late(), "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -itsoffset 0.3 -f lavfi -i "
                          "sine=duration=1.7 -map 0:v -map 1:a -c:v mpeg4 -c:a pcm_s16le");
        // A phone's clip stored sideways: its display matrix turns it upright.
        MakeMedia(Turned(), "-f lavfi -i testsrc2=size=160x96:rate=25:duration=1 -c:v libx264 -pix_fmt yuv420p "
                            "-metadata:s:v:0 rotate=90");
        for (int i = 0; i < 3; ++i)
            MakeMedia(Part(i), "-f lavfi -i testsrc" + std::string(i == 1 ? "" : "2") +
                                   "=size=96x64:rate=25:duration=" + std::to_string(1 + i) +
                                   " -f lavfi -i sine=frequency=" + std::to_string(300 + 200 * i) +
                                   ":duration=" + std::to_string(1 + i) + " -c:v mpeg4 -c:a mp2 -shortest");
    }
    static std::string In() { return Out("in.mp4"); }
    static std::string Late() { return Out("late.avi"); }
    static std::string Turned() { return Out("turned.mp4"); }
    static std::string Part(int i) { return Out("part" + std::to_string(i) + ".avi"); }
};

// Paints a band whose place depends on the picture number, so order and numbering show.
class PaintingTask : public TCustomTask {
protected:
    bool HasFrameHook() const override { return true; }
    void HookFrame(AVFrame* frame, int64_t frameNo, int64_t, const PictureTurn&) override
    {
        ASSERT_TRUE(PrivatePicture(frame, true));
        const int row = int(frameNo * 7 % (frame->height - 8));
        for (int y = row; y < row + 8; ++y)
            std::memset(frame->data[0] + ptrdiff_t(y) * frame->linesize[0], 255, size_t(frame->width));
    }
};

// Niceness of a thread of this process: the 19th field of its stat line.
int ThreadNiceness(const std::string& statFile)
{
    std::ifstream in(statFile);
    std::string line;
    std::getline(in, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 19 && fields >> field; ++i) {}
    return std::stoi(field);
}

// Notes the niceness of the stage that runs the hook, and how many threads of the process are
// that nice, while the run is in full flow.
class PriorityTask : public TCustomTask {
public:
    int hookNiceness = -100;
    int threadsAsNice = 0;

protected:
    bool HasFrameHook() const override { return true; }
    void HookFrame(AVFrame*, int64_t frameNo, int64_t, const PictureTurn&) override
    {
        if (frameNo != 10)
            return;
        hookNiceness = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        for (const auto& thread : std::filesystem::directory_iterator("/proc/self/task"))
            threadsAsNice += ThreadNiceness(thread.path().string() + "/stat") == hookNiceness;
    }
};

// The decoded frames of every stream, one checksum line each (without the tool's header lines).
std::string FrameChecksums(const std::string& file)
{
    const auto run = Ffmpeg().Arg("-i").Arg(file).Words("-map 0 -f framemd5 -").Run();
    EXPECT_TRUE(run.Ok()) << run.err;
    std::string lines;
    size_t start = 0;
    while (start < run.out.size()) {
        size_t end = run.out.find('\n', start);
        if (end == std::string::npos)
            end = run.out.size();
        if (run.out[start] != '#')
            lines += run.out.substr(start, end - start + 1);
        start = end + 1;
    }
    return lines;
}

struct IdentityCase {
    const char* name;                    // of the output file
    std::vector<std::string> arguments;
    bool painted = false;                // through PaintingTask
};

}  // namespace

TEST_F(PipelineTest, OutputsDecodeToTheSameFramesAsTheSingleLoop)
{
    const std::string in = In();
    const std::vector<IdentityCase> cases = {
        {"flv.flv", {"-i", in, "-s", "160x120", "-ar", "22050"}},
        {"divx.avi", {"-i", in, "-vcodec", "mpeg4", "-vtag", "DIVX"}},
        {"wmv.wmv", {"-i", in, "-vcodec", "wmv2", "-acodec", "wmav2"}},
        {"mpeg2.mpg", {"-i", in, "-vcodec", "mpeg2video", "-acodec", "mp2"}},
        {"h263.3gp", {"-i", in, "-s", "176x144", "-ac", "1", "-ar", "8000", "-ab", "12200"}},
        {"x264.mkv", {"-i", in, "-vcodec", "libx264", "-vpre", "libx264-default"}},
        {"crop_pad.avi", {"-i", in, "-croptop", "20", "-cropbottom", "20", "-s", "240x160", "-padtop", "40",
                             "-padbottom", "40", "-vcodec", "mpeg4", "-acodec", "mp2"}},
        {"crop.avi", {"-i", in, "-cropleft", "32", "-cropright", "64", "-croptop", "16", "-vcodec", "rawvideo"}},
        {"filters.avi", {"-i", in, "-vfilters", "hflip", "-s", "160x120", "-vcodec", "mpeg4"}},
        {"record.avi", {"-i", in, "-ss", "0.5", "-t", "1", "-vcodec", "mpeg4", "-acodec", "mp2"}},
        {"seek.avi", {"-ss", "1", "-i", in, "-vcodec", "mpeg4", "-acodec", "pcm_s16le"}},
        {"vsync.avi", {"-i", in, "-vsync", "1", "-r", "30", "-vcodec", "mpeg4", "-acodec", "mp2"}},
        {"async.avi", {"-i", Late(), "-async", "1", "-vcodec", "mpeg4", "-acodec", "mp2"}},
        {"volume.wav", {"-i", in, "-vn", "1", "-vol", "128"}},
        {"copy.mkv", {"-i", in, "-vcodec", "copy", "-acodec", "copy"}},
        {"pal_dvd.mpg", {"-i", in, "-target", "pal-dvd"}},
        {"join.avi", {"-i", Part(0), "-i", Part(1), "-i", Part(2), "-vcodec", "mpeg4", "-acodec", "mp2", "-join"}},
        {"vhook.avi", {"-i", in, "-vhook", std::string(INVERT_HOOK) + " 0", "-vcodec", "mpeg4", "-acodec", "mp2"}},
        {"turned.avi", {"-i", Turned(), "-s", "96x160", "-vcodec", "mpeg4"}},
        {"painted.avi", {"-i", in, "-ss", "0.4", "-s", "160x120", "-vcodec", "mpeg4", "-acodec", "mp2"}, true},
    };
    for (const IdentityCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string outputs[2];
        for (int pipelined = 0; pipelined < 2; ++pipelined) {
            outputs[pipelined] = Out((pipelined ? "pipelined_" : "single_") + std::string(c.name));
            std::vector<std::string> arguments{"-pipeline", pipelined ? "1" : "0"};
            arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
            arguments.push_back(outputs[pipelined]);
            TCustomTask plain;
            PaintingTask painting;
            const TaskResult r = Convert(c.painted ? painting : plain, arguments);
            ASSERT_TRUE(r.completed) << r.error << r.failure;
        }
        const std::string single = FrameChecksums(outputs[0]);
        EXPECT_GT(single.size(), 100u);
        EXPECT_EQ(FrameChecksums(outputs[1]), single);
    }
}

// An encoder that threads itself keeps the cores busy; the stages feeding it step aside (their
// worker threads too) and fill its idle moments. A single-threaded encoder's feeders do not.
TEST_F(PipelineTest, StagesFeedingAThreadedEncoderRunNicer)
{
    const int niceness = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    if (niceness > 14)
        GTEST_SKIP() << "already running at niceness " << niceness;
    struct Case {
        const char* encoder;
        int steps;
    };
    for (const Case& c : {Case{"libx264", 5}, Case{"mpeg4", 0}}) {
        SCOPED_TRACE(c.encoder);
        PriorityTask task;
        const TaskResult r = Convert(task, {"-pipeline", "1", "-i", In(), "-an", "1", "-vcodec", c.encoder,
                                               Out(std::string("nice_") + c.encoder + ".mkv")});
        ASSERT_TRUE(r.completed) << r.error << r.failure;
        EXPECT_EQ(task.hookNiceness, niceness + c.steps);
        // The decoding stage and the picture stage, and the decoder's own frame threads where
        // it has them.
        if (c.steps) {
            EXPECT_GE(task.threadsAsNice, std::thread::hardware_concurrency() > 1 ? 3 : 2);
        }
    }
}
