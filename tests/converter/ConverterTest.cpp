// The converter component: run state and guards, event order in threaded runs, stop and pause at
// any moment (also inside the pipelined run's stages), a failing output, the 20-file limit,
// ExtraOptions groups, the frame hook and the progress report.
// Fixtures are tiny clips made by the ffmpeg tool; outputs are checked with ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "Bitmap.h"
#include "Converter.h"
#include "Dispatcher.h"
#include "EngineLog.h"
#include "FileSizeLimit.h"
#include "LibraryLoader.h"
#include "PreviewWindow.h"
#include "Fixture.h"
#include "Probe.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using testsupport::DecodeRaw;
using testsupport::MakeMedia;
using testsupport::StreamValue;

class ConverterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(TLibraryLoader::Instance().LoadSet(ConverterLibraries)) << TLibraryLoader::Instance().LastError();
        folder_ = testsupport::TempFolder("converter");
        // Two seconds of 25 fps video with sound, and a solid blue clip for pixel checks.
        ASSERT_TRUE(MakeMedia((folder_ / "clip.avi").string(),
            testsupport::TestClipInputs("160x120", "25", 2) + " -c:v mpeg4 -q:v 3 -c:a mp2 -shortest"));
        ASSERT_TRUE(MakeMedia((folder_ / "blue.avi").string(),
            "-f lavfi -i color=c=blue:size=64x48:rate=25:duration=1 -c:v mpeg4 -q:v 2"));
        // Grey rising by two luma steps a frame, losslessly stored: a picture tells its frame number.
        ASSERT_TRUE(MakeMedia((folder_ / "ramp.avi").string(), testsupport::Ffmpeg().Words("-f lavfi -i")
            .Arg("color=c=black:size=64x48:rate=25:duration=4,geq=lum=16+2*N:cb=128:cr=128").Words("-c:v ffv1")));
        // A longer clip so that a stop lands mid-run.
        ASSERT_TRUE(MakeMedia((folder_ / "long.avi").string(),
            "-f lavfi -i testsrc2=size=320x240:rate=25:duration=20 -c:v mpeg4 -q:v 5"));
    }
    static void TearDownTestSuite() { fs::remove_all(folder_); }

    static fs::path In(const char* name) { return folder_ / name; }
    fs::path Out(const std::string& name) const { return folder_ / (testName() + "_" + name); }
    static std::string testName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

    // Pumps the main-thread queue until pred holds or time runs out.
    template <class Pred>
    static bool PumpUntil(Pred pred, std::chrono::milliseconds limit = 60s)
    {
        auto& dispatcher = static_cast<QueueDispatcher&>(Dispatcher::Current());
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            dispatcher.PumpFor(10);
        }
        return true;
    }

    int AddJob(TConverter& converter, const fs::path& input, const fs::path& output, TOutputOptions options = {})
    {
        const int task = converter.AddTask(input.string());
        EXPECT_GE(task, 0) << converter.LastFailure();
        EXPECT_TRUE(converter.SetOutputFile(task, output.string(), &options)) << converter.LastFailure();
        return task;
    }

    static fs::path folder_;
};

fs::path ConverterTest::folder_;

struct Terminations {
    std::vector<TTerminateInfo> list;
    std::atomic<bool> allDone{false};
    void Attach(TConverter& converter)
    {
        converter.OnTerminate = [this](TCustomConverter*, const TTerminateInfo& info) {
            list.push_back(info);
            if (info.Task == -1)
                allDone = true;
        };
    }
};

}  // namespace

TEST(ConverterProperties, ProgressIntervalHasAFloorOf100)
{
    TConverter converter;
    EXPECT_EQ(converter.ProgressInterval(), 500);
    converter.SetProgressInterval(50);
    EXPECT_EQ(converter.ProgressInterval(), 100);
    converter.SetProgressInterval(101);
    EXPECT_EQ(converter.ProgressInterval(), 101);
}

TEST_F(ConverterTest, ThreeTasksEndInOrderThenAllDoneAndTheGuardHolds)
{
    Terminations ends;  // outlives the converter, whose last deliveries may still reach it
    TConverter converter;
    ends.Attach(converter);
    TOutputOptions options;
    options.VideoCodec = "mpeg4";
    for (int i = 0; i < 3; ++i)
        AddJob(converter, In("clip.avi"), Out(std::to_string(i) + ".avi"), options);
    converter.StartTask(1);
    ASSERT_TRUE(PumpUntil([&] { return ends.allDone.load(); }));
    ASSERT_EQ(ends.list.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ends.list[size_t(i)].Task, i);
        EXPECT_TRUE(ends.list[size_t(i)].Completed) << ends.list[size_t(i)].FailureText;
        EXPECT_FALSE(ends.list[size_t(i)].Failed);
    }
    EXPECT_EQ(ends.list[3].Task, -1);
    EXPECT_EQ(StreamValue(Out("2.avi").string(), "v:0", "codec_name"), "mpeg4");

    try {
        converter.StartTask(1);
        FAIL() << "a second StartTask must be refused";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Cannot StartTask while working.");
    }
    EXPECT_THROW(converter.AddTask(In("clip.avi").string()), std::exception);
    converter.ClearTasks();
    EXPECT_EQ(converter.NumberOfTasks(), 0);
    EXPECT_GE(converter.AddTask(In("clip.avi").string()), 0);
}

// A run fed by its caller: a task added while another runs starts when asked, a started task
// cannot be changed, and the run ends only once it is closed and every task has ended.
TEST_F(ConverterTest, AnOpenRunTakesTasksWhileRunningAndEndsOnceClosed)
{
    Terminations ends;  // outlives the converter, whose last deliveries may still reach it
    TConverter converter;
    ends.Attach(converter);
    const int first = AddJob(converter, In("long.avi"), Out("first.avi"));
    converter.OpenRun();
    EXPECT_TRUE(converter.RunOpen());
    EXPECT_THROW(converter.StartTask(1), std::exception);
    converter.RunOne(first);
    EXPECT_THROW(converter.RunOne(first), std::exception);  // started already
    EXPECT_THROW(converter.SetOutputFile(first, Out("again.avi").string()), std::exception);

    // Added and started while the first one runs; one added and taken back changes nothing.
    const int second = AddJob(converter, In("clip.avi"), Out("second.avi"));
    EXPECT_EQ(second, 1);
    const int extra = converter.AddTask(In("clip.avi").string());
    EXPECT_THROW(converter.RemoveTask(first), std::exception);
    converter.RemoveTask(extra);
    EXPECT_EQ(converter.NumberOfTasks(), 2);
    converter.RunOne(second);
    ASSERT_TRUE(PumpUntil([&] { return !ends.list.empty(); }));
    EXPECT_EQ(ends.list[0].Task, second);  // the short one ends first: both ran at once
    // Every task has ended but the run is open: no end of the run until it is closed.
    ASSERT_TRUE(PumpUntil([&] { return ends.list.size() >= 2; }));
    for (int i = 0; i < 20; ++i)
        static_cast<QueueDispatcher&>(Dispatcher::Current()).PumpFor(10);
    EXPECT_FALSE(ends.allDone.load());
    EXPECT_TRUE(converter.RunInProgress());

    // A task added last and never started ends as stopped when the run is stopped.
    const int never = AddJob(converter, In("clip.avi"), Out("never.avi"));
    converter.StopAll(true);
    EXPECT_FALSE(converter.RunOpen());
    EXPECT_THROW(converter.AddTask(In("clip.avi").string()), std::exception);
    ASSERT_TRUE(PumpUntil([&] { return ends.allDone.load(); }));
    ASSERT_EQ(ends.list.size(), 4u);
    EXPECT_EQ(ends.list[2].Task, never);
    EXPECT_FALSE(ends.list[2].Completed);
    EXPECT_EQ(ends.list[3].Task, -1);
    EXPECT_EQ(ends.list[1].Task, first);
    EXPECT_TRUE(ends.list[0].Completed && ends.list[1].Completed) << ends.list[1].FailureText;
    EXPECT_EQ(StreamValue(Out("first.avi").string(), "v:0", "codec_name"), "mpeg4");
    EXPECT_FALSE(fs::exists(Out("never.avi")));

    // Closed with nothing running, a run ends at once.
    converter.ClearTasks();
    Terminations empty;
    TConverter idle;
    empty.Attach(idle);
    idle.OpenRun();
    idle.CloseRun();
    ASSERT_TRUE(PumpUntil([&] { return empty.allDone.load(); }));
    EXPECT_EQ(empty.list.size(), 1u);
}

TEST_F(ConverterTest, StopWithoutWaitDuringTheFirstOfThreeTasks)
{
    Terminations ends;  // outlives the converter, whose last deliveries may still reach it
    TConverter converter;
    ends.Attach(converter);
    std::atomic<int> progress{0};
    converter.SetProgressInterval(100);
    converter.OnProgress = [&](TCustomConverter*, const TProgressInfo*) { ++progress; };
    for (int i = 0; i < 3; ++i)
        AddJob(converter, In("long.avi"), Out(std::to_string(i) + ".avi"));
    converter.StartTask(1);
    EXPECT_THROW(converter.ClearTasks(), std::exception);  // still working
    ASSERT_TRUE(PumpUntil([&] { return progress > 0; }));
    converter.StopAll(false);
    ASSERT_TRUE(PumpUntil([&] { return ends.allDone.load(); }));
    ASSERT_EQ(ends.list.size(), 4u);
    std::vector<int> order;
    for (const auto& end : ends.list) {
        order.push_back(end.Task);
        if (end.Task >= 0) {
            EXPECT_FALSE(end.Completed) << end.Task;
            EXPECT_FALSE(end.Failed) << end.Task << " " << end.FailureText;
        }
    }
    EXPECT_EQ(order.back(), -1);
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<int>{-1, 0, 1, 2}));
    converter.ClearTasks();
}

TEST_F(ConverterTest, StopAllWithWaitAtEveryStage)
{
    enum Stage { BeforeStart, Running, Paused };
    for (Stage stage : {BeforeStart, Running, Paused}) {
        SCOPED_TRACE(int(stage));
        Terminations ends;
        TConverter converter;
        ends.Attach(converter);
        std::atomic<int> progress{0};
        converter.SetProgressInterval(100);
        converter.OnProgress = [&](TCustomConverter*, const TProgressInfo*) { ++progress; };
        AddJob(converter, In("long.avi"), Out("a.avi"));
        AddJob(converter, In("long.avi"), Out("b.avi"));
        if (stage != BeforeStart) {
            converter.StartTask(1);
            ASSERT_TRUE(PumpUntil([&] { return progress > 0; }));
            if (stage == Paused) {
                converter.PauseAll();
                converter.PauseAll();
            }
        }
        converter.StopAll(true);
        ASSERT_TRUE(PumpUntil([&] { return ends.allDone.load(); }));
        EXPECT_EQ(ends.list.size(), 3u);
        EXPECT_EQ(ends.list.back().Task, -1);
    }
}

TEST_F(ConverterTest, StopWithWaitWhileTheWorkerWaitsForTheMainThread)
{
    Terminations ends;  // outlives the converter, whose last deliveries may still reach it
    TConverter converter;
    ends.Attach(converter);
    std::atomic<int> progress{0};
    converter.SetProgressInterval(100);
    converter.OnProgress = [&](TCustomConverter*, const TProgressInfo*) { ++progress; };
    AddJob(converter, In("long.avi"), Out("a.avi"));
    // Progress is posted, but a log line still waits for the main thread to show it.
    std::atomic<int> logged{0};
    TEngineLogger::Instance().SetOnLog([&](const void*, unsigned long, TLogLevel, const std::string&) { ++logged; });
    converter.StartTask(1);
    // Not pumping: the worker blocks inside its first log line.
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(logged, 0);
    EXPECT_EQ(progress, 0);
    converter.StopAll(true);
    EXPECT_GE(logged, 1);
    ASSERT_TRUE(PumpUntil([&] { return ends.allDone.load(); }));
    TEngineLogger::Instance().SetOnLog(nullptr);
    Dispatcher::Current().Pump();  // library lines posted to the handler above run while it lives
    EXPECT_GE(progress, 1);
    EXPECT_FALSE(ends.list.front().Completed);
}

TEST_F(ConverterTest, AConverterGoingAwayMidBatchStartsNoFurtherTask)
{
    const std::string old = "the user's earlier file";
    testsupport::WriteFile(Out("b.avi").string(), old);
    Terminations ends;
    {
        TConverter converter;
        ends.Attach(converter);
        std::atomic<int> hooked{0};
        converter.OnCustomHook = [&](TCustomConverter*, PHookInfo) { ++hooked; };
        TOutputOptions options;
        options.HookFrames = true;
        AddJob(converter, In("long.avi"), Out("a.avi"), options);
        AddJob(converter, In("long.avi"), Out("b.avi"), options);
        converter.StartTask(1);
        ASSERT_TRUE(PumpUntil([&] { return hooked > 0; }));
    }
    // The first task was stopped; the second never ran, so the file it would replace stays. Both
    // ended (in either order), then the run.
    ASSERT_EQ(ends.list.size(), 3u);
    EXPECT_EQ(ends.list[2].Task, -1);
    std::vector<int> order;
    for (size_t i = 0; i < 2; ++i) {
        order.push_back(ends.list[i].Task);
        EXPECT_FALSE(ends.list[i].Completed || ends.list[i].Failed) << ends.list[i].FailureText;
    }
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    EXPECT_TRUE(fs::exists(Out("a.avi")));
    EXPECT_TRUE(testsupport::ReadFile(Out("b.avi").string()) == old) << "replaced by a task that never should have run";
}

TEST_F(ConverterTest, HandlersAreSetOnlyWhileNothingRuns)
{
    Terminations ends;
    TConverter converter;
    ends.Attach(converter);
    std::atomic<int> progress{0};
    converter.SetProgressInterval(100);
    converter.OnProgress = [&](TCustomConverter*, const TProgressInfo*) { ++progress; };
    AddJob(converter, In("long.avi"), Out("a.avi"));
    converter.StartTask(1);
    ASSERT_TRUE(PumpUntil([&] { return progress > 0; }));
    try {
        converter.OnProgress = nullptr;
        FAIL() << "a handler must not change while a worker may call it";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Cannot set OnProgress while working.");
    }
    EXPECT_THROW(converter.OnCustomHook = nullptr, std::exception);
    const int before = progress;
    ASSERT_TRUE(PumpUntil([&] { return progress > before; }));  // the old handler still runs
    converter.StopAll(true);
    ASSERT_TRUE(PumpUntil([&] { return ends.allDone.load(); }));
    EXPECT_FALSE(converter.RunInProgress());
    converter.OnProgress = nullptr;
    converter.OnTerminate = nullptr;
    EXPECT_FALSE(converter.OnProgress);
}

TEST_F(ConverterTest, AFailedTaskDoesNotStopTheBatch)
{
    Terminations ends;  // outlives the converter, whose last deliveries may still reach it
    TConverter converter;
    ends.Attach(converter);
    ASSERT_GE(converter.AddTask(In("clip.avi").string()), 0);  // no output
    AddJob(converter, In("clip.avi"), Out("b.avi"));
    converter.StartTask(1);
    ASSERT_TRUE(PumpUntil([&] { return ends.allDone.load(); }));
    ASSERT_EQ(ends.list.size(), 3u);
    EXPECT_TRUE(ends.list[0].Failed);
    EXPECT_EQ(ends.list[0].FailureText, "At least one output file must be specified");
    EXPECT_TRUE(ends.list[1].Completed);
}

TEST_F(ConverterTest, OutputsTakeTheirNamesOnlyWhenTheirTasksEnd)
{
    const fs::path folder = Out("files");
    fs::create_directories(folder);
    auto names = [&] {
        std::vector<std::string> list;
        for (const auto& item : fs::directory_iterator(folder))
            list.push_back(item.path().filename().string());
        std::sort(list.begin(), list.end());
        return list;
    };
    const std::string old = "the user's earlier file";
    testsupport::WriteFile((folder / "failed.avi").string(), old);
    testsupport::WriteFile((folder / "stopped.avi").string(), old);

    Terminations ends;
    TConverter converter;
    ends.Attach(converter);
    std::atomic<int> progress{0};
    converter.SetProgressInterval(100);
    converter.OnProgress = [&](TCustomConverter*, const TProgressInfo*) { ++progress; };
    TOutputOptions badMap;
    badMap.ExtraOptions = "map=0.7\n";
    AddJob(converter, In("long.avi"), folder / "failed.avi", badMap);
    AddJob(converter, In("long.avi"), folder / "stopped.avi");
    AddJob(converter, In("long.avi"), folder / "never.avi");
    converter.StartTask(1);
    ASSERT_TRUE(PumpUntil([&] { return progress > 0; }));
    // Mid-run the earlier file is untouched; the new one grows under a hidden name beside it.
    EXPECT_EQ(testsupport::ReadFile((folder / "stopped.avi").string()), old);
    EXPECT_EQ(testsupport::ReadFile((folder / "failed.avi").string()), old);
    EXPECT_FALSE(fs::exists(folder / "never.avi"));
    converter.StopAll(true);
    ASSERT_TRUE(PumpUntil([&] { return ends.allDone.load(); }));
    ASSERT_EQ(ends.list.size(), 4u);
    EXPECT_TRUE(ends.list[0].Failed);

    // Failed: the earlier file stays. Stopped: a finished, readable file. Never started: nothing.
    EXPECT_EQ(names(), (std::vector<std::string>{"failed.avi", "stopped.avi"}));
    EXPECT_EQ(testsupport::ReadFile((folder / "failed.avi").string()), old);
    EXPECT_EQ(StreamValue((folder / "stopped.avi").string(), "v:0", "codec_name"), "mpeg4");
    EXPECT_GT(std::stod(StreamValue((folder / "stopped.avi").string(), "v:0", "nb_frames")), 0);
}

TEST_F(ConverterTest, InputLimitAndOpenFailures)
{
    TConverter converter;
    EXPECT_EQ(converter.AddTask((folder_ / "missing.avi").string()), -1);
    EXPECT_FALSE(converter.LastFailure().empty());
    EXPECT_EQ(converter.NumberOfTasks(), 0);

    const int task = converter.AddTask(In("blue.avi").string());
    ASSERT_EQ(task, 0);
    for (int i = 1; i < MaxFilesPerTask; ++i)
        ASSERT_TRUE(converter.AddInputFile(task, In("blue.avi").string())) << i << converter.LastFailure();
    EXPECT_FALSE(converter.AddInputFile(task, In("blue.avi").string()));
    EXPECT_EQ(converter.LastFailure(), "max input files 20 reached");
}

TEST_F(ConverterTest, ExtraOptionsReachTheirSteps)
{
    TConverter converter;
    TInputOptions input;
    input.ExtraOptions = "vn=1";
    const int audioOnly = converter.AddTask(In("clip.avi").string(), &input);
    ASSERT_GE(audioOnly, 0) << converter.LastFailure();
    ASSERT_TRUE(converter.SetOutputFile(audioOnly, Out("audio.mp3").string())) << converter.LastFailure();

    TOutputOptions output;
    output.ExtraOptions = "croptop=8<CRLF>cropbottom=8";
    AddJob(converter, In("clip.avi"), Out("cropped.avi"), output);
    TOutputOptions stored;
    converter.ReadOutputOptions(1, 0, stored);
    EXPECT_EQ(stored.ExtraOptions, output.ExtraOptions);

    converter.StartTask(0);
    EXPECT_TRUE(converter.AllDone());
    const testsupport::ProbedFile mp3 = testsupport::Probe(Out("audio.mp3").string());
    ASSERT_EQ(mp3.streams.size(), 1u);
    EXPECT_EQ(mp3.streams[0].at("codec_type"), "audio");
    EXPECT_EQ(StreamValue(Out("cropped.avi").string(), "v:0", "width"), "160");
    EXPECT_EQ(StreamValue(Out("cropped.avi").string(), "v:0", "height"), "104");
}

TEST_F(ConverterTest, HookDrawsOnFramesUnlessWriteBackIsOff)
{
    for (bool writeBack : {true, false}) {
        SCOPED_TRACE(writeBack);
        TConverter converter;
        std::atomic<int> calls{0};
        converter.OnCustomHook = [&](TCustomConverter*, PHookInfo info) {
            ++calls;
            EXPECT_EQ(info->Picture->Width(), 64);
            EXPECT_EQ(info->FrameNo, calls.load());
            info->Picture->Fill(0, 0, 255);  // red
            info->WriteBack = writeBack;
        };
        TOutputOptions options;
        options.HookFrames = true;
        options.VideoCodec = "mpeg4";
        options.ExtraOptions = "qscale=1";
        const fs::path output = Out(writeBack ? "red.avi" : "blue.avi");
        AddJob(converter, In("blue.avi"), output, options);
        converter.StartTask(0);
        EXPECT_EQ(calls, 25);
        const std::string pixel = DecodeRaw(output.string(), "-frames:v 1 -vf crop=2:2:32:24 -f rawvideo -pix_fmt rgb24");
        ASSERT_EQ(pixel.size(), 12u);
        const int r = (unsigned char)pixel[0], b = (unsigned char)pixel[2];
        if (writeBack)
            EXPECT_TRUE(r > 200 && b < 60) << r << " " << b;
        else
            EXPECT_TRUE(b > 200 && r < 60) << r << " " << b;
    }
}

TEST_F(ConverterTest, HookDrawsOnTheUprightPictureOfAPhoneVideo)
{
    // 64 x 48 blue stored with a display matrix the ffmpeg tool shows a quarter turned: the hook
    // gets it 48 x 64 and a red band along its top row stays along the output's top row.
    ASSERT_TRUE(MakeMedia(Out("plain.mp4").string(), testsupport::Ffmpeg().Words("-i").Arg(In("blue.avi").string())
        .Words("-c:v libx264 -qp 0")));
    // The tool writes the matrix only when it copies the stream.
    ASSERT_TRUE(MakeMedia(Out("turned.mp4").string(), testsupport::Ffmpeg().Words("-i").Arg(Out("plain.mp4").string())
        .Words("-c copy -metadata:s:v:0 rotate=90")));
    TConverter converter;
    std::atomic<int> sideways{0};
    converter.OnCustomHook = [&](TCustomConverter*, PHookInfo info) {
        if (info->Picture->Width() != 48 || info->Picture->Height() != 64)
            ++sideways;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < info->Picture->Width(); ++x) {
                std::uint8_t* pixel = info->Picture->ScanLine(y) + 3 * x;
                pixel[0] = 0;
                pixel[2] = 255;
            }
        info->WriteBack = true;
    };
    TOutputOptions options;
    options.HookFrames = true;
    options.VideoCodec = "mpeg4";
    options.ExtraOptions = "qscale=1";
    AddJob(converter, Out("turned.mp4"), Out("upright.avi"), options);
    converter.StartTask(0);
    EXPECT_EQ(sideways, 0);
    EXPECT_EQ(StreamValue(Out("upright.avi").string(), "v:0", "width"), "48");
    EXPECT_EQ(StreamValue(Out("upright.avi").string(), "v:0", "height"), "64");
    // Top row red, left column below it still blue.
    const std::string top = DecodeRaw(Out("upright.avi").string(), "-frames:v 1 -vf crop=2:2:20:2 -f rawvideo -pix_fmt rgb24");
    const std::string left = DecodeRaw(Out("upright.avi").string(), "-frames:v 1 -vf crop=2:2:2:40 -f rawvideo -pix_fmt rgb24");
    ASSERT_EQ(top.size(), 12u);
    ASSERT_EQ(left.size(), 12u);
    EXPECT_TRUE(std::uint8_t(top[0]) > 200 && std::uint8_t(top[2]) < 60);
    EXPECT_TRUE(std::uint8_t(left[2]) > 200 && std::uint8_t(left[0]) < 60);
}

TEST_F(ConverterTest, DisableHookStopsHookingThatTaskOnly)
{
    TConverter converter;
    std::vector<int> hookedTasks;
    converter.OnCustomHook = [&](TCustomConverter*, PHookInfo info) {
        hookedTasks.push_back(info->Task);
        info->DisableHook = true;
    };
    TOutputOptions options;
    options.HookFrames = true;
    AddJob(converter, In("blue.avi"), Out("a.avi"), options);
    AddJob(converter, In("blue.avi"), Out("b.avi"), options);
    converter.StartTask(0);
    EXPECT_EQ(hookedTasks, (std::vector<int>{0, 1}));
}

TEST_F(ConverterTest, AThrowingHookLeavesTheFrameAlone)
{
    TConverter converter;
    std::vector<std::string> logged;
    TEngineLogger::Instance().SetOnLog([&](const void*, unsigned long, TLogLevel, const std::string& text) {
        if (text.rfind("Error occurs OnCustomHook: ", 0) == 0)
            logged.push_back(text);
    });
    converter.OnCustomHook = [](TCustomConverter*, PHookInfo info) {
        info->Picture->Fill(0, 0, 255);
        throw std::runtime_error("painter broke");
    };
    TOutputOptions options;
    options.HookFrames = true;
    options.ExtraOptions = "qscale=1";
    AddJob(converter, In("blue.avi"), Out("a.avi"), options);
    converter.StartTask(0);
    TEngineLogger::Instance().SetOnLog(nullptr);
    ASSERT_EQ(logged.size(), 25u);
    EXPECT_EQ(logged.front(), "Error occurs OnCustomHook: painter broke");
    const std::string pixel = DecodeRaw(Out("a.avi").string(), "-frames:v 1 -vf crop=2:2:32:24 -f rawvideo -pix_fmt rgb24");
    ASSERT_EQ(pixel.size(), 12u);
    EXPECT_GT((unsigned char)pixel[2], 200);
}

TEST_F(ConverterTest, ProgressStartsWithTheFirstVideoFrameAndCopiedStreamsHaveNoQuantizer)
{
    TConverter converter;
    std::vector<TProgressInfo> reports;
    converter.SetProgressInterval(100);
    converter.OnProgress = [&](TCustomConverter*, const TProgressInfo* info) { reports.push_back(*info); };
    TOutputOptions options;
    options.VideoCodec = "copy";
    options.AudioCodec = "copy";
    AddJob(converter, In("long.avi"), Out("copy.avi"), options);
    converter.StartTask(0);
    ASSERT_FALSE(reports.empty());
    for (const TProgressInfo& report : reports) {
        EXPECT_GE(report.FrameNo, 1);
        EXPECT_FLOAT_EQ(report.Quantizer, -1.0f);
    }
    EXPECT_EQ(reports.back().InputIndex, -1);
    EXPECT_EQ(reports.back().FrameNo, 500);
}

namespace {

// Every event of a run in the order the handlers saw it, from whichever thread they ran in.
struct EventLog {
    struct Event {
        char kind;                  // 'p' progress, 'b' preview picture, 'e' end
        int task;
        TProgressInfo progress;
        TTerminateInfo end;
        int frameNo = 0;
        int grey = -1;              // centre pixel of the preview picture
        bool mainThread = false;
    };
    std::mutex mutex;
    std::vector<Event> events;
    std::atomic<int> lines[2] = {0, 0};  // progress lines, made in the tasks' threads
    std::atomic<bool> allDone{false};

    void Add(Event event)
    {
        event.mainThread = Dispatcher::Current().IsMainThread();
        std::lock_guard lock(mutex);
        events.push_back(event);
    }
    std::vector<Event> Of(char kind, int task)
    {
        std::lock_guard lock(mutex);
        std::vector<Event> found;
        for (const Event& event : events)
            if (event.kind == kind && event.task == task)
                found.push_back(event);
        return found;
    }
    // Position of the last event of kind for task; -1 when none.
    int LastIndex(char kind, int task)
    {
        std::lock_guard lock(mutex);
        for (int i = int(events.size()) - 1; i >= 0; --i)
            if (events[size_t(i)].kind == kind && events[size_t(i)].task == task)
                return i;
        return -1;
    }
    void Attach(TConverter& converter)
    {
        converter.OnProgressLine = [this](TCustomConverter*, int task, const std::string&) { ++lines[task]; };
        converter.OnProgress = [this](TCustomConverter*, const TProgressInfo* info) {
            Add(Event{'p', info->Task, *info, {}});
        };
        converter.OnPreviewBitmap = [this](TCustomConverter*, const TPreviewInfo& info) {
            const Bitmap& picture = *info.Picture;
            const int grey = picture.ScanLine(picture.Height() / 2)[3 * (picture.Width() / 2)];
            Add(Event{'b', info.Task, {}, {}, info.FrameNo, grey});
        };
        converter.OnTerminate = [this](TCustomConverter*, const TTerminateInfo& info) {
            Add(Event{'e', info.Task, {}, info});
            if (info.Task == -1)
                allDone = true;
        };
    }
};

// Holds each picture a few milliseconds in the task's thread, so that a run makes several reports.
void SlowHook(TConverter& converter)
{
    converter.OnCustomHook = [](TCustomConverter*, PHookInfo info) {
        std::this_thread::sleep_for(4ms);
        info->WriteBack = false;
    };
}

// Waits without pumping the main thread's queue.
bool SleepUntil(const std::function<bool()>& pred, std::chrono::seconds limit = 60s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

}  // namespace

// Posted, two tasks at once run to their ends while the main thread does not pump; once it does,
// each task's newest record and picture arrive, and only those, before its end. Called in the
// reporting threads instead, every record arrives, also before the end. The tasks are cleared
// before the main thread pumps: the pictures delivered are copies of their own.
TEST_F(ConverterTest, ProgressAndPreviewsNeverWaitForTheMainThread)
{
    for (bool posted : {true, false}) {
        SCOPED_TRACE(posted);
        EventLog log;  // outlives the converter, whose last deliveries may still reach it
        TConverter converter;
        converter.TriggerEventInMainThread = posted;
        converter.SetProgressInterval(100);
        converter.SetPreviewBitmap(true);
        log.Attach(converter);
        SlowHook(converter);
        TOutputOptions options;
        options.HookFrames = true;
        AddJob(converter, In("ramp.avi"), Out(std::to_string(posted) + "a.avi"), options);
        AddJob(converter, In("ramp.avi"), Out(std::to_string(posted) + "b.avi"), options);
        converter.StartTask(2);
        ASSERT_TRUE(SleepUntil([&] { return converter.AllDone(); }));
        if (posted) {
            std::lock_guard lock(log.mutex);
            EXPECT_TRUE(log.events.empty());
        }
        converter.ClearTasks();
        ASSERT_TRUE(PumpUntil([&] { return log.allDone.load(); }));

        for (int task = 0; task < 2; ++task) {
            SCOPED_TRACE(task);
            const auto progress = log.Of('p', task);
            const auto previews = log.Of('b', task);
            const auto end = log.Of('e', task);
            ASSERT_EQ(end.size(), 1u);
            EXPECT_TRUE(end[0].end.Completed) << end[0].end.FailureText;
            EXPECT_GE(log.lines[task], 3);  // several records were made...
            // ...and posted, only the newest of them reached the main thread, the final one.
            EXPECT_EQ(progress.size(), posted ? 1u : size_t(log.lines[task]));
            ASSERT_FALSE(progress.empty());
            EXPECT_EQ(progress.back().progress.InputIndex, -1);
            EXPECT_EQ(progress.back().progress.FrameNo, 100);
            ASSERT_FALSE(previews.empty());
            if (posted) {
                EXPECT_EQ(previews.size(), 1u);
                EXPECT_GT(previews[0].frameNo, 50);  // a late picture, not the first one
            }
            for (const auto& preview : previews)  // the grey of picture n is 16 + 2 (n - 1) in luma
                EXPECT_NEAR(preview.grey, (2 * (preview.frameNo - 1)) * 255.0 / 219.0, 1.5) << preview.frameNo;
            for (const auto* events : {&progress, &previews})
                for (const auto& event : *events)
                    EXPECT_EQ(event.mainThread, posted);
            EXPECT_LT(log.LastIndex('p', task), log.LastIndex('e', task));
            EXPECT_LT(log.LastIndex('b', task), log.LastIndex('e', task));
        }
        EXPECT_EQ(log.LastIndex('e', -1), int(log.events.size()) - 1);
    }
}

namespace {

// A floating window that notes each picture it is shown, with the thread it was shown in.
struct NotingPreviewWindow : IPreviewWindow {
    struct Shown {
        int window, frameNo, grey;
        bool mainThread;
    };
    static inline std::vector<Shown> shown;
    static inline int made = 0;
    int index = made++;
    bool Show(const Bitmap& picture, int frameNo, const std::string&) override
    {
        shown.push_back({index, frameNo, picture.ScanLine(picture.Height() / 2)[3 * (picture.Width() / 2)],
            Dispatcher::Current().IsMainThread()});
        return true;
    }
};

}  // namespace

// The floating window belongs to the main thread too: a run ends without it, and then each task's
// window shows the newest picture, a copy. A picture whose task is gone makes no window.
TEST_F(ConverterTest, PreviewWindowPicturesArePostedToo)
{
    SetPreviewWindowFactory([] { return std::make_unique<NotingPreviewWindow>(); });
    for (bool clearFirst : {false, true}) {
        SCOPED_TRACE(clearFirst);
        NotingPreviewWindow::shown.clear();
        NotingPreviewWindow::made = 0;
        TConverter converter;
        converter.SetProgressInterval(100);
        converter.SetPreview(true);
        SlowHook(converter);
        TOutputOptions options;
        options.HookFrames = true;
        AddJob(converter, In("ramp.avi"), Out(std::to_string(clearFirst) + "a.avi"), options);
        AddJob(converter, In("ramp.avi"), Out(std::to_string(clearFirst) + "b.avi"), options);
        converter.StartTask(2);
        ASSERT_TRUE(SleepUntil([&] { return converter.AllDone(); }));
        EXPECT_EQ(NotingPreviewWindow::made, 0);
        if (clearFirst)
            converter.ClearTasks();
        Dispatcher::Current().Pump();
        if (clearFirst) {
            EXPECT_EQ(NotingPreviewWindow::made, 0);
            continue;
        }
        ASSERT_EQ(NotingPreviewWindow::made, 2);
        ASSERT_EQ(NotingPreviewWindow::shown.size(), 2u);
        for (const auto& shown : NotingPreviewWindow::shown) {
            EXPECT_TRUE(shown.mainThread);
            EXPECT_GT(shown.frameNo, 50);
            EXPECT_NEAR(shown.grey, (2 * (shown.frameNo - 1)) * 255.0 / 219.0, 1.5) << shown.frameNo;
        }
        EXPECT_NE(NotingPreviewWindow::shown[0].window, NotingPreviewWindow::shown[1].window);
    }
    SetPreviewWindowFactory(nullptr);
}

// A delivery still queued for the main thread when its converter or its handler has gone finds
// nobody.
TEST_F(ConverterTest, ReportsOnTheirWayFindNobodyOnceTheConverterOrHandlerIsGone)
{
    for (bool converterGone : {true, false}) {
        SCOPED_TRACE(converterGone);
        std::atomic<int> delivered{0};
        {
            TConverter converter;
            converter.SetProgressInterval(100);
            converter.SetPreviewBitmap(true);
            converter.OnProgress = [&](TCustomConverter*, const TProgressInfo*) { ++delivered; };
            converter.OnPreviewBitmap = [&](TCustomConverter*, const TPreviewInfo&) { ++delivered; };
            SlowHook(converter);
            TOutputOptions options;
            options.HookFrames = true;
            AddJob(converter, In("ramp.avi"), Out(std::to_string(converterGone) + ".avi"), options);
            converter.StartTask(1);
            ASSERT_TRUE(SleepUntil([&] { return converter.AllDone(); }));
            EXPECT_EQ(delivered, 0);
            if (!converterGone) {
                converter.OnProgress = nullptr;
                converter.OnPreviewBitmap = nullptr;
                Dispatcher::Current().Pump();
                EXPECT_EQ(delivered, 0);
            }
        }
        Dispatcher::Current().Pump();
        EXPECT_EQ(delivered, 0);
    }
}

TEST(ConverterPreview, CaptionIsTheTimeWithMilliseconds)
{
    EXPECT_EQ(PreviewCaption(3725500000), "01:02:05.500");
    EXPECT_EQ(PreviewCaption(0), "00:00:00.000");
    EXPECT_EQ(PreviewCaption(NoTimeValue), "N/A");
}

namespace {

// Stands in for the floating window: counts what it is shown and closes after `openFor` frames.
struct FakePreviewWindow : IPreviewWindow {
    static inline std::vector<int> shownPerWindow;
    static inline int openFor = 1000;
    int index;
    FakePreviewWindow() : index(int(shownPerWindow.size())) { shownPerWindow.push_back(0); }
    bool Show(const Bitmap& picture, int, const std::string& caption) override
    {
        EXPECT_EQ(picture.Width(), 320);
        EXPECT_EQ(caption.size(), 12u);
        return ++shownPerWindow[size_t(index)] < openFor;
    }
};

}  // namespace

TEST_F(ConverterTest, PreviewWindowUntilClosedAndEventsWinOverIt)
{
    FakePreviewWindow::shownPerWindow.clear();
    FakePreviewWindow::openFor = 2;
    SetPreviewWindowFactory([] { return std::make_unique<FakePreviewWindow>(); });
    {
        TConverter converter;
        converter.SetPreview(true);
        AddJob(converter, In("long.avi"), Out("a.avi"));
        AddJob(converter, In("long.avi"), Out("b.avi"));
        converter.StartTask(0);
        // Each task has its own window; closing it stops that task's previews only.
        EXPECT_EQ(FakePreviewWindow::shownPerWindow, (std::vector<int>{2, 2}));
    }
    {
        FakePreviewWindow::shownPerWindow.clear();
        TConverter converter;
        converter.SetPreview(true);
        converter.SetPreviewBitmap(true);
        int events = 0;
        int64_t lastTime = -1;
        converter.OnPreviewBitmap = [&](TCustomConverter*, const TPreviewInfo& info) {
            ++events;
            EXPECT_GT(info.TimeUs, lastTime);
            lastTime = info.TimeUs;
        };
        AddJob(converter, In("long.avi"), Out("c.avi"));
        converter.StartTask(0);
        EXPECT_GT(events, 0);
        EXPECT_TRUE(FakePreviewWindow::shownPerWindow.empty());
    }
    SetPreviewWindowFactory(nullptr);
}

// The pipelined run (the default) in a threaded batch: a pause holds the stage that runs the hook
// before its next picture, resume goes on to a whole output, a stop ends at once with a playable
// file, and a write error ends the task as failed with the single loop's text.
TEST_F(ConverterTest, PipelinedRunPausesBeforeTheNextPictureAndResumesToTheEnd)
{
    Terminations ends;  // outlives the converter, whose last deliveries may still reach it
    TConverter converter;
    ends.Attach(converter);
    std::atomic<int> hooked{0};
    converter.OnCustomHook = [&](TCustomConverter* self, PHookInfo info) {
        if (++hooked == 20)
            self->PauseAll();
        EXPECT_EQ(info->FrameNo, hooked.load());
    };
    TOutputOptions options;
    options.HookFrames = true;
    AddJob(converter, In("clip.avi"), Out("paused.avi"), options);
    converter.StartTask(1);
    ASSERT_TRUE(PumpUntil([&] { return hooked >= 20; }));
    // Nothing may move past the pause however long it lasts; a short look is enough to catch it.
    auto& dispatcher = static_cast<QueueDispatcher&>(Dispatcher::Current());
    for (int i = 0; i < 30; ++i)
        dispatcher.PumpFor(10);
    EXPECT_EQ(hooked, 20);
    EXPECT_FALSE(ends.allDone);
    converter.ResumeAll();
    ASSERT_TRUE(PumpUntil([&] { return ends.allDone.load(); }));
    ASSERT_EQ(ends.list.size(), 2u);
    EXPECT_TRUE(ends.list[0].Completed) << ends.list[0].FailureText;
    EXPECT_EQ(hooked, 50);
    const testsupport::ProbedFile paused = testsupport::Probe(Out("paused.avi").string(), true);
    EXPECT_EQ(paused.Stream("video")["nb_read_frames"], "50");
    EXPECT_NEAR(std::stod(paused.Stream("audio")["duration"]), 2.0, 0.1);
}

TEST_F(ConverterTest, PipelinedRunStopsWithinAPicture)
{
    Terminations ends;
    TConverter converter;
    ends.Attach(converter);
    std::atomic<int> hooked{0};
    converter.OnCustomHook = [&](TCustomConverter* self, PHookInfo) {
        if (++hooked == 15)
            self->StopAll(false);
    };
    TOutputOptions options;
    options.HookFrames = true;
    AddJob(converter, In("clip.avi"), Out("stopped.avi"), options);
    converter.StartTask(1);
    ASSERT_TRUE(PumpUntil([&] { return ends.allDone.load(); }));
    ASSERT_EQ(ends.list.size(), 2u);
    EXPECT_FALSE(ends.list[0].Completed);
    EXPECT_FALSE(ends.list[0].Failed) << ends.list[0].FailureText;
    // The stop came while picture 15 was hooked: it is not encoded, and no later one is seen;
    // the 14 before it were handed to the encoder and are all in the file.
    EXPECT_EQ(hooked, 15);
    EXPECT_EQ(testsupport::Probe(Out("stopped.avi").string(), true).Stream("video")["nb_read_frames"], "14");
}

TEST_F(ConverterTest, PipelinedRunFailsOnAWriteErrorLikeTheSingleLoop)
{
    // Files may grow to 300 kB: the output's next write fails mid-run with "File too large".
    std::string texts[2];
    for (int pipelined = 0; pipelined < 2; ++pipelined) {
        SCOPED_TRACE(pipelined);
        Terminations ends;
        TConverter converter;
        ends.Attach(converter);
        TOutputOptions options;
        options.VideoCodec = "mpeg4";
        options.ExtraOptions = std::string("qscale=1\npipeline=") + (pipelined ? "1" : "0") + "\n";
        const fs::path output = Out(std::to_string(pipelined) + ".avi");
        AddJob(converter, In("long.avi"), output, options);
        {
            testsupport::FileSizeLimit limit(300 * 1024);
            converter.StartTask(1);
            ASSERT_TRUE(PumpUntil([&] { return ends.allDone.load(); }));
        }
        ASSERT_EQ(ends.list.size(), 2u);
        EXPECT_TRUE(ends.list[0].Failed);
        EXPECT_FALSE(ends.list[0].Completed);
        texts[pipelined] = ends.list[0].FailureText;
        EXPECT_FALSE(fs::exists(output));
    }
    EXPECT_EQ(texts[0], "av_interleaved_write_frame(): File too large");
    EXPECT_EQ(texts[1], texts[0]);
}

TEST_F(ConverterTest, EachTaskLogsAtItsOwnLevel)
{
    // Three tasks side by side: one at error, one verbose, one without a level of its own, which
    // follows the process's (warning). Each says the same things; only its level decides what shows.
    TEngineLogger& logger = TEngineLogger::Instance();
    const TLogLevel processLevel = logger.LogLevel();
    logger.SetLogLevel(llWarning);
    std::mutex linesMutex;
    std::vector<std::string> lines;
    logger.SetTriggerEventInMainThread(false);
    logger.SetOnLog([&](const void*, unsigned long, TLogLevel, const std::string& text) {
        std::lock_guard lock(linesMutex);
        lines.push_back(text);
    });
    struct {
        const char* level;  // "" for none
        const char* output;
    } tasks[] = {{"error", "error.avi"}, {"verbose", "verbose.avi"}, {"", "process.avi"}};
    Terminations ends;
    TConverter converter;
    ends.Attach(converter);
    for (const auto& task : tasks) {
        TInputOptions input;
        if (*task.level)
            input.ExtraOptions = std::string("loglevel=") + task.level + "\n";
        const int index = converter.AddTask(In("clip.avi").string(), &input);
        ASSERT_GE(index, 0) << converter.LastFailure();
        TOutputOptions output;
        output.VideoCodec = "mpeg4";
        output.ExtraOptions = "sameq=1\n";  // a warning of the task's own
        ASSERT_TRUE(converter.SetOutputFile(index, Out(task.output).string(), &output)) << converter.LastFailure();
    }
    converter.StartTask(3);
    const bool done = PumpUntil([&] { return ends.allDone.load(); });
    logger.SetOnLog(nullptr);
    logger.SetTriggerEventInMainThread(true);
    const TLogLevel levelAfter = logger.LogLevel();
    logger.SetLogLevel(processLevel);
    ASSERT_TRUE(done);
    for (const TTerminateInfo& end : ends.list)
        EXPECT_TRUE(end.Task < 0 || end.Completed) << end.Task << ": " << end.FailureText;

    auto count = [&](const std::string& text) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    };
    // The task's own lines: a warning passes at warning and verbose, an info line only at verbose.
    EXPECT_EQ(count("Option sameq has no successor"), 2);
    EXPECT_EQ(count("Stream mapping:"), 1);
    // Library lines from the tasks' threads, from opening the input to closing the output: the
    // files' descriptions (info) and the output's statistics (verbose), only from the verbose task.
    EXPECT_EQ(count("Input #0"), 1);
    EXPECT_GE(count("verbose.avi"), 1);
    EXPECT_EQ(count("error.avi"), 0);
    EXPECT_EQ(count("process.avi"), 0);
    EXPECT_EQ(count("bytes written"), 1);
    // A task's level is its own: the process keeps the one it had.
    EXPECT_EQ(levelAfter, llWarning);
}
