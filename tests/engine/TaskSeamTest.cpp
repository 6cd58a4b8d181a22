// The seams the converter component builds on: frame hook, post hooks (preview), pause point and
// stop flag, seen through a task subclass.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>

#include "EngineTestSupport.h"
#include "LibraryLoader.h"

using namespace enginetest;

namespace {

// Stands in for the converter component's task: the overrides record what the engine passes in or
// how often it calls, and the tests read the records after Run. A test sets hook and postHooks
// before Run, so either seam can be on without the other.
class SeamTask : public TCustomTask {
public:
    bool hook = false;
    bool postHooks = false;
    // Left at -1 no stop is asked for, because previews is raised from 0 before it is compared.
    int stopAtPreview = -1;                 // preview call count at which to ask for a stop
    std::vector<int64_t> hookFrames, hookTimes;
    int previews = 0;
    std::atomic<int> pauses{0};             // every stage of a pipelined run pauses

protected:
    void WaitWhilePaused() override { ++pauses; }
    bool HasFrameHook() const override { return hook; }
    void HookFrame(AVFrame* frame, int64_t frameNo, int64_t timeUs, const PictureTurn&) override
    {
        hookFrames.push_back(frameNo);
        hookTimes.push_back(timeUs);
        // Paint the top-left 16x16 block white, on a picture of our own.
        ASSERT_TRUE(PrivatePicture(frame, true));
        // Rows lie linesize[0] bytes apart, which can be more than the width, so each row's start
        // is worked out from it. 235 is white in limited-range luma.
        for (int y = 0; y < 16; ++y)
            std::memset(frame->data[0] + y * frame->linesize[0], 235, 16);
    }
    bool HasPostHooks() const override { return postHooks; }
    void PreviewFrame(const AVFrame*, int64_t, int64_t) override
    {
        if (++previews == stopAtPreview)
            RequestStop();
    }
};

class TaskSeamTest : public FixtureSuite<TaskSeamTest> {
public:
    static constexpr const char* FolderName = "seam";
    static void MakeInputs()
    {
        MakeMedia(In(), "-f lavfi -i testsrc2=size=64x48:rate=25:duration=1 -c:v mpeg4 -qscale:v 2");
        MakeMedia(Slow(), "-f lavfi -i color=c=blue:size=64x48:rate=1:duration=3 -c:v mpeg4");
    }
    static std::string In() { return Out("in.avi"); }
    static std::string Slow() { return Out("slow.avi"); }
};

}  // namespace

TEST_F(TaskSeamTest, HookSeesEveryDecodedFrameAndItsChangesAreEncoded)
{
    SeamTask task;
    task.hook = true;
    ASSERT_TRUE(task.OpenInput(In()));
    // Raw video is stored without loss, so the painted 235 can be compared exactly below.
    task.ApplyOption("vcodec", "rawvideo");
    ASSERT_EQ(task.OpenOutput(Out("hooked.avi"), false), 1);
    task.Run();
    ASSERT_TRUE(task.Completed()) << task.FailureText();
    ASSERT_EQ(task.hookFrames.size(), 25u);
    for (size_t i = 0; i < task.hookFrames.size(); ++i) {
        // Frame numbers count from 1 but times from 0: the entry at i = 24 is frame 25 at 960000
        // µs.
        EXPECT_EQ(task.hookFrames[i], int64_t(i + 1));
        EXPECT_NEAR(double(task.hookTimes[i]), i * 40000.0, 1000.0);
    }
    EXPECT_GE(task.pauses, 25);
    const std::string luma = DecodeRaw(Out("hooked.avi"), "-frames:v 1 -f rawvideo -pix_fmt yuv420p");
    ASSERT_GE(luma.size(), 64u * 48);
    EXPECT_EQ(uint8_t(luma[0]), 235);
    // The last painted pixel: the decoded rows are 64 bytes long without padding, so row 15,
    // column 15 is byte 975.
    EXPECT_EQ(uint8_t(luma[15 * 64 + 15]), 235);
}

TEST_F(TaskSeamTest, CopiedVideoRefusesHooks)
{
    struct {
        bool hook, postHooks;
        const char* failure;
    } cases[] = {
        {true, false, "-vcodec copy and CustomHook are incompatible (frames are not decoded)"},
        {false, true, "-vcodec copy and PostHooks are incompatible (frames are not decoded)"},
    };
    for (const auto& c : cases) {
        SeamTask task;
        task.hook = c.hook;
        task.postHooks = c.postHooks;
        ASSERT_TRUE(task.OpenInput(In()));
        task.ApplyOption("vcodec", "copy");
        ASSERT_EQ(task.OpenOutput(Out("copy.avi"), false), 1);
        task.Run();
        // The refusal comes from Run: OpenOutput has still returned 1 for the same settings.
        EXPECT_TRUE(task.Failed());
        EXPECT_EQ(task.FailureText(), c.failure);
    }
}

TEST_F(TaskSeamTest, StopTakesEffectBeforeTheNextDuplicate)
{
    // One picture a second into 25 a second: each picture is written 25 times.
    SeamTask task;
    task.stopAtPreview = 3;
    ASSERT_TRUE(task.OpenInput(Slow()));
    task.ApplyOption("r", "25");
    task.ApplyOption("vsync", "1");
    task.ApplyOption("vcodec", "mpeg4");
    ASSERT_EQ(task.OpenOutput(Out("dups.avi"), false), 1);
    task.Run();
    // A requested stop is a third outcome, neither completed nor failed.
    EXPECT_FALSE(task.Completed());
    EXPECT_FALSE(task.Failed());
    EXPECT_EQ(task.previews, 3);
    // The picture whose preview asked for the stop is still written, hence 3 and not 2. A stop
    // looked at only between source pictures would let all 25 copies through.
    EXPECT_EQ(Probe(Out("dups.avi"), true).Stream("video")["nb_read_frames"], "3");
}

TEST_F(TaskSeamTest, JoinWithOneInputIsANormalOutput)
{
    SeamTask task;
    ASSERT_TRUE(task.OpenInput(In()));
    EXPECT_EQ(task.OpenOutput(Out("single.avi"), true), 1);
    // The join flag passed as true has no effect with a single input, and a second output can
    // still be opened.
    EXPECT_FALSE(task.JoinMode());
    EXPECT_EQ(task.OpenOutput(Out("second.avi"), false), 2);
}
