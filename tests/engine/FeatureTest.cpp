// Options that act during the run: video hooks, two-pass logs, bit-stream filters, statistics
// lines, filter graphs, subtitles, stream maps, metadata and the limits that end a run.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "EngineException.h"
#include "EngineTestSupport.h"
#include "LibraryLoader.h"

using namespace enginetest;
namespace fs = std::filesystem;

namespace {

// Runs short conversions, each with a few options, and checks the finished file, the log or the
// progress reports. Where the outcome is enough, a test goes through Convert; where it needs
// callbacks or values of an open task, it drives TCustomTask itself: open the input, apply output
// options, open the output, set the callbacks, Run. The shared clip lasts 2 s at 25 pictures a
// second, hence the 50 frames and 2,000,000 microseconds in many checks. TMeeting, MeetingTask and
// FolderSwitch serve the test of default pass logs.
class FeatureTest : public FixtureSuite<FeatureTest> {
public:
    static constexpr const char* FolderName = "feature";
    static void MakeInputs()
    {
        MakeMedia(In(), "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f lavfi -i sine=duration=2 -ac 2 "
                        "-c:v libx264 -pix_fmt yuv420p -c:a aac");
    }
    static std::string In() { return Out("in.mp4"); }
};

using testsupport::ReadFile;

}  // namespace

TEST_F(FeatureTest, VideoHookModulesProcessEveryPicture)
{
    // Both outputs are uncompressed, so any difference between them comes from the hook and not
    // from an encoder.
    const std::string plain = Out("plain.avi"), hooked = Out("hooked.avi");
    ASSERT_TRUE(Convert({"-i", In(), "-vcodec", "rawvideo", "-pix_fmt", "yuv420p", plain}).completed);
    const TaskResult r = Convert({"-i", In(), "-vhook", std::string(INVERT_HOOK) + " 0", "-vcodec", "rawvideo",
        "-pix_fmt", "yuv420p", hooked});
    ASSERT_TRUE(r.completed) << r.error << r.failure;
    // Luma planes of the first pictures, as stored.
    std::string a = DecodeRaw(plain, "-frames:v 1 -f rawvideo -pix_fmt yuv420p");
    std::string b = DecodeRaw(hooked, "-frames:v 1 -f rawvideo -pix_fmt yuv420p");
    // 4:2:0 stores 19,200 luma bytes and half as many for colour, 28,800 in all. Luma comes first,
    // so the resize below leaves just that plane.
    ASSERT_EQ(a.size(), 160u * 120 * 3 / 2);
    ASSERT_EQ(b.size(), a.size());
    a.resize(160 * 120);
    // 997 is no multiple of the width of 160, so each step also moves 37 columns along. The 20
    // samples cover the whole picture instead of one column.
    for (size_t i = 0; i < a.size(); i += 997)
        EXPECT_EQ(uint8_t(b[i]), uint8_t(255 - uint8_t(a[i]))) << i;

    const std::string failure = "Failed to add video hook function: ";
    // A hook is loaded as soon as its option is applied, so these refusals need neither input nor
    // output. The message repeats the argument exactly as given.
    EXPECT_EQ(Convert({"-vhook", "/no/such/module.so"}).error, failure + "/no/such/module.so");
    EXPECT_EQ(Convert({"-vhook", std::string(INVERT_HOOK) + "|1|fail"}).error,
        failure + INVERT_HOOK + "|1|fail");
    // Only error is compared: the module is accepted, and that Run then has nothing to convert
    // does not matter here.
    EXPECT_EQ(Convert({"-vhook", PROCESS_ONLY_HOOK}).error, "");
    EXPECT_EQ(Convert({"-vhook", std::string(PROCESS_ONLY_HOOK) + " x"}).error,
        failure + PROCESS_ONLY_HOOK + " x");
    const TaskResult copy = Convert({"-i", In(), "-vhook", PROCESS_ONLY_HOOK, "-vcodec", "copy", Out("c.mkv")});
    EXPECT_EQ(copy.failure, "-vcodec copy and -vhook are incompatible (frames are not decoded)");
}

TEST_F(FeatureTest, TwoPassLogIsWrittenThenRead)
{
    // This is a prefix: the engine adds "-0.log", so both passes must be given the same one.
    const std::string log = Out("twopass");
    const TaskResult first = Convert({"-i", In(), "-an", "1", "-vcodec", "mpeg4", "-b", "200000", "-pass", "1",
        "-passlogfile", log, Out("pass1.avi")});
    ASSERT_TRUE(first.completed) << first.error << first.failure;
    const std::string stats = ReadFile(log + "-0.log");
    // The statistics of the first picture begin this way, which shows the log has contents and not
    // just a name.
    EXPECT_NE(stats.find("in:0 "), std::string::npos);
    const TaskResult second = Convert({"-i", In(), "-an", "1", "-vcodec", "mpeg4", "-b", "200000", "-pass", "2",
        "-passlogfile", log, Out("pass2.avi")});
    ASSERT_TRUE(second.completed) << second.error << second.failure;
    EXPECT_EQ(Probe(Out("pass2.avi"), true).Stream("video")["nb_read_frames"], "50");

    // The log is looked for when the run starts, so the complaint arrives in failure and not in
    // error.
    const TaskResult missing = Convert({"-i", In(), "-an", "1", "-vcodec", "mpeg4", "-pass", "2", "-passlogfile",
        Out("nolog"), Out("pass3.avi")});
    EXPECT_EQ(missing.failure, "Cannot read log file " + Out("nolog") + "-0.log for pass-2 encoding");
}

namespace {

// The task folders under a temporary folder, each with the names of the files in it.
std::map<std::string, std::vector<std::string>> TaskFolders(const std::string& temp)
{
    std::map<std::string, std::vector<std::string>> folders;
    for (const auto& item : fs::directory_iterator(temp)) {
        // Indexing creates the entry even when nothing is added to it, so an empty folder or a
        // stray file shows up too and makes the emptiness checks fail.
        std::vector<std::string>& files = folders[item.path().filename().string()];
        if (item.is_directory())
            for (const auto& file : fs::directory_iterator(item.path()))
                files.push_back(file.path().filename().string());
    }
    return folders;
}

// Tasks that meet at their first picture: each waits there (a while at most) until all have
// arrived, then looks at the temporary folder while every one of them is in the middle of its run.
struct TMeeting {
    std::mutex mutex;
    std::condition_variable arrived;
    // count is guarded by mutex. expected must be set before any task runs.
    int count = 0, expected = 0;
};

// Keeps a reference to the meeting, so the TMeeting must outlive the task. The public results are
// written on the thread that runs the task and may be read only after that run has ended or its
// thread was joined.
class MeetingTask : public TCustomTask {
public:
    MeetingTask(TMeeting& meeting, std::string temp) : meeting_(meeting), temp_(std::move(temp)) {}
    bool met = false;
    std::map<std::string, std::vector<std::string>> seen;  // task folders at the meeting
    fs::perms permissions = fs::perms::unknown;            // of the first of them
    std::string stopHow;                                    // "stop" or "fail" at the meeting

protected:
    bool HasFrameHook() const override { return true; }
    void HookFrame(AVFrame*, int64_t frameNo, int64_t, const PictureTurn&) override
    {
        // Only the first picture stops here. By then the encoder is open, so the pass log already
        // exists.
        if (frameNo != 1)
            return;
        {
            std::unique_lock lock(meeting_.mutex);
            ++meeting_.count;
            meeting_.arrived.notify_all();
            // Waiting releases the mutex so that the others can arrive; the last one finds the
            // count reached and does not wait. After 30 s the task goes on with met false, so a
            // partner that failed early cannot hang the test.
            met = meeting_.arrived.wait_for(lock, std::chrono::seconds(30),
                [&] { return meeting_.count >= meeting_.expected; });
            seen = TaskFolders(temp_);
            // The map is sorted by name, so this is the folder whose name comes first, not
            // necessarily the task's own.
            if (!seen.empty())
                permissions = fs::status(temp_ + "/" + seen.begin()->first).permissions();
        }
        // Acts after the lock is released. The exception leaves the hook into the engine, which
        // has to turn it into a failed run.
        if (stopHow == "stop")
            RequestStop();
        else if (stopHow == "fail")
            throw EngineException("the hook gives up");
    }

private:
    TMeeting& meeting_;
    std::string temp_;
};

// The process's temporary and working folders, for one test.
class FolderSwitch {
public:
    // Both settings belong to the whole process, so an object must be built before any thread
    // starts and destroyed after the last is joined. work should be an absolute path, as WorkFiles
    // opens it again after the working folder has moved.
    FolderSwitch(const std::string& temp, const std::string& work) : work_(work)
    {
        const char* old = std::getenv("TMPDIR");
        // Copied at once, because a later setenv may invalidate the pointer that getenv returned.
        oldTemp_ = old ? old : "";
        hadTemp_ = old != nullptr;
        oldWork_ = fs::current_path();
        fs::create_directories(temp);
        fs::create_directories(work);
        ::setenv("TMPDIR", temp.c_str(), 1);
        fs::current_path(work);
    }
    ~FolderSwitch()
    {
        fs::current_path(oldWork_);
        // A variable that was not set is removed again rather than left empty, as the two can mean
        // different things to a reader.
        if (hadTemp_)
            ::setenv("TMPDIR", oldTemp_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    // What stands in the working folder.
    std::vector<std::string> WorkFiles() const
    {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(work_))
            names.push_back(item.path().filename().string());
        return names;
    }

private:
    std::string work_, oldTemp_;
    fs::path oldWork_;
    bool hadTemp_ = false;
};

}  // namespace

TEST_F(FeatureTest, DefaultPassLogsAreEachTasksOwnAndGoWithIt)
{
    const std::string temp = Out("tmp"), work = Out("work");
    FolderSwitch folders(temp, work);
    const std::vector<std::string> pass1 = {"-i", In(), "-an", "1", "-vcodec", "mpeg4", "-b", "200000", "-pass", "1"};

    // Two first passes side by side, without -passlogfile: while both run, each has a log of its
    // own in a private folder of its own.
    TMeeting meeting;
    meeting.expected = 2;
    MeetingTask first(meeting, temp), second(meeting, temp);
    // Each thread writes its own element, and the join comes before either is read, so no lock is
    // needed.
    TaskResult results[2];
    std::thread other([&] {
        std::vector<std::string> arguments = pass1;
        arguments.push_back(Out("a.avi"));
        results[1] = Convert(second, arguments);
    });
    std::vector<std::string> arguments = pass1;
    arguments.push_back(Out("b.avi"));
    // One task runs on the test's own thread and the other beside it. Run one after the other, the
    // first would wait in vain for its partner.
    results[0] = Convert(first, arguments);
    other.join();
    for (const TaskResult& r : results)
        EXPECT_TRUE(r.completed) << r.error << r.failure;
    ASSERT_TRUE(first.met && second.met);
    // Both tasks must have seen the same two folders, which shows that the runs overlapped.
    EXPECT_EQ(first.seen, second.seen);
    ASSERT_EQ(first.seen.size(), 2u);
    for (const auto& [folder, files] : first.seen) {
        EXPECT_EQ(folder.rfind("clipwright-task-", 0), 0u) << folder;
        // The log has the same name in both folders, so only the separate folders keep the two
        // tasks from overwriting each other.
        EXPECT_EQ(files, std::vector<std::string>{"ffmpeg2pass-0.log"}) << folder;
    }
    EXPECT_EQ(first.permissions, fs::perms::owner_all);
    // Both ended: nothing of theirs is left, and nothing was written into the working folder.
    EXPECT_TRUE(TaskFolders(temp).empty());
    // Without this check, a log left in the current folder instead of the temporary one would go
    // unnoticed.
    EXPECT_TRUE(folders.WorkFiles().empty());
    EXPECT_EQ(Probe(Out("a.avi"), true).Stream("video")["nb_read_frames"], "50");

    // A second pass has no log of the first to find without a name for it: a clear refusal.
    arguments = {"-i", In(), "-an", "1", "-vcodec", "mpeg4", "-b", "200000", "-pass", "2", Out("c.avi")};
    const TaskResult secondPass = Convert(arguments);
    EXPECT_TRUE(secondPass.failed);
    EXPECT_EQ(secondPass.failure, "Pass-2 encoding needs the log of pass 1: give both passes the same -passlogfile");
    EXPECT_FALSE(fs::exists(Out("c.avi")));

    // A run stopped or failed in the middle leaves no folder behind either.
    for (const char* how : {"stop", "fail"}) {
        TMeeting alone;
        // With one expected, the wait is over as soon as the task arrives.
        alone.expected = 1;
        MeetingTask task(alone, temp);
        task.stopHow = how;
        arguments = pass1;
        arguments.push_back(Out(std::string(how) + ".avi"));
        const TaskResult r = Convert(task, arguments);
        // The folder was there in the middle of the run, so finding none below proves a removal
        // and not that it was never made.
        EXPECT_EQ(task.seen.size(), 1u) << how;
        EXPECT_FALSE(r.completed) << how;
        EXPECT_EQ(r.failed, std::string(how) == "fail") << how << ": " << r.failure;
        // The task object still exists here, so the folder must go when the run ends and not only
        // with the destructor.
        EXPECT_TRUE(TaskFolders(temp).empty()) << how;
    }
    EXPECT_TRUE(folders.WorkFiles().empty());
}

TEST_F(FeatureTest, BitstreamFiltersRewriteCopiedPackets)
{
    const std::string out = Out("annexb.h264");
    // Sound is left out because a raw H.264 file can hold only the video stream.
    const TaskResult r = Convert({"-i", In(), "-an", "1", "-vcodec", "copy", "-vbsf", "h264_mp4toannexb", out});
    ASSERT_TRUE(r.completed) << r.error << r.failure;
    const std::string data = ReadFile(out);
    ASSERT_GE(data.size(), 4u);
    // MP4 stores a length before each unit while a raw stream needs start codes, so without the
    // filter these four bytes would be a length.
    EXPECT_EQ(data.substr(0, 4), std::string("\0\0\0\1", 4));  // start code, not a length prefix
    EXPECT_EQ(Probe(out, true).Stream("video")["nb_read_frames"], "50");
}

TEST_F(FeatureTest, VstatsWritesOneLinePerFrame)
{
    const std::string stats = Out("stats.log");
    ASSERT_TRUE(Convert({"-i", In(), "-vcodec", "mpeg4", "-vstats_file", stats, Out("vstats.avi")}).completed);
    std::istringstream lines(ReadFile(stats));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_EQ(line.rfind("frame= ", 0), 0u) << line;
        EXPECT_NE(line.find(" f_size= "), std::string::npos) << line;
        EXPECT_NE(line.find(" type= "), std::string::npos) << line;
    }
    // The exact number catches both missing and doubled lines.
    EXPECT_EQ(count, 50);
}

TEST_F(FeatureTest, FilterGraphAndDeinterlace)
{
    // Sizes start from 160x120: padding of 10 above and below gives 140 lines, cropping 20 gives
    // 100. The filters combined with them here only flip, so the size shows that both options took
    // effect.
    struct {
        std::vector<std::string> options;
        const char* width;
        const char* height;
    } cases[] = {
        {{"-vfilters", "scale=80:60"}, "80", "60"},
        {{"-vfilters", "hflip", "-padtop", "10", "-padbottom", "10"}, "160", "140"},
        {{"-croptop", "20", "-vfilters", "vflip"}, "160", "100"},
        {{"-deinterlace", "1"}, "160", "120"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string out = Out("filtered" + std::to_string(n++) + ".avi");
        std::vector<std::string> args = {"-i", In()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"-vcodec", "mpeg4", out});
        const TaskResult r = Convert(args);
        ASSERT_TRUE(r.completed) << c.options[0] << ": " << r.error << r.failure;
        const ProbedFile p = Probe(out, true);
        EXPECT_EQ(p.Stream("video")["width"], c.width) << c.options[0];
        EXPECT_EQ(p.Stream("video")["height"], c.height) << c.options[0];
        EXPECT_EQ(p.Stream("video")["nb_read_frames"], "50") << c.options[0];
    }
    // The graph is built when the run starts, so a bad filter shows in failure. Only the beginning
    // is compared, as the rest depends on the filter library.
    EXPECT_NE(Convert({"-i", In(), "-vfilters", "no_such_filter", "-vcodec", "mpeg4", Out("bad.avi")})
                  .failure.rfind("Error opening filters: ", 0),
        std::string::npos);
}

TEST_F(FeatureTest, SubtitlesAreCopiedAndEncoded)
{
    const std::string srt = Out("subs.srt"), withSubs = Out("subs.mkv");
    std::ofstream(srt) << "1\n00:00:00,200 --> 00:00:00,900\nHello\n\n2\n00:00:01,000 --> 00:00:01,800\nWorld\n";
    // Both inputs are mapped in full, so the file carries video, sound and the two subtitles
    // written above.
    MakeMedia(withSubs, Ffmpeg().Words("-i").Arg(In()).Words("-i").Arg(srt).Words("-map 0 -map 1 -c:v copy -c:a copy -c:s srt"));
    // "copy" passes the packets through, while "ass" has them decoded and encoded again. Either
    // way two subtitles must remain two packets.
    for (const char* codec : {"copy", "ass"}) {
        const std::string out = Out(std::string("subs_") + codec + ".mkv");
        const TaskResult r = Convert({"-i", withSubs, "-vcodec", "copy", "-acodec", "copy", "-scodec", codec, out});
        ASSERT_TRUE(r.completed) << codec << ": " << r.error << r.failure;
        const ProbedFile p = Probe(out, true);
        EXPECT_EQ(p.Stream("subtitle")["codec_name"], std::string(codec) == "copy" ? "subrip" : "ass");
        EXPECT_EQ(p.Stream("subtitle")["nb_read_packets"], "2") << codec;
    }
    const TaskResult none = Convert({"-i", withSubs, "-vcodec", "copy", "-acodec", "copy", "-sn", "1", Out("nosubs.mkv")});
    ASSERT_TRUE(none.completed);
    EXPECT_TRUE(Probe(Out("nosubs.mkv")).Stream("subtitle").empty());
}

TEST_F(FeatureTest, StreamMapsAndMetadata)
{
    const std::string out = Out("mapped.mkv");
    const TaskResult r = Convert({"-i", In(), "-map", "0.1", "-map", "0.0", "-metadata", "title=Clip",
        "-metadata", "comment=made by a test", "-vcodec", "mpeg4", "-acodec", "mp2", "-vlang", "fin", out});
    ASSERT_TRUE(r.opened) << r.error;
    // Output stream 0 is video and 1 audio; the maps name audio first: a kind mismatch.
    EXPECT_EQ(r.failure, "Codec type mismatch for mapping #0.1 (Audio) -> #0.0 (Video)");

    const TaskResult ok = Convert({"-i", In(), "-map", "0.0", "-map", "0.1", "-metadata", "title=Clip",
        "-metadata", "comment=made by a test", "-vcodec", "mpeg4", "-acodec", "mp2", "-vlang", "fin", out});
    ASSERT_TRUE(ok.completed) << ok.error << ok.failure;
    const testsupport::Json tags = ProbeJson(out, "-show_entries format_tags=title,comment:stream_tags=language");
    EXPECT_EQ(tags["format"]["tags"]["title"].Text(), "Clip");
    EXPECT_EQ(tags["format"]["tags"]["COMMENT"].Text(), "made by a test");  // Matroska spells it so
    // Stream 0 is the video, the one that -vlang applies to.
    EXPECT_EQ(tags["streams"][0]["tags"]["language"].Text(), "fin");
}

TEST_F(FeatureTest, TheConvertedStreamSetsSizeAndFormat)
{
    // A large yuv420p picture first, then a small yuv444p one: the large one is converted, so
    // its size and format are the output's, whichever came last. A 4:3 picture with square pixels
    // keeps them.
    const std::string two = Out("two_videos.mkv");
    // The lossless codec takes both pixel formats as they are. The 16:9 shape on 64x48 means
    // pixels of 4:3, so the mapped case below also shows that a pixel shape other than square is
    // kept.
    ASSERT_TRUE(MakeMedia(two, "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -f lavfi -i "
                               "testsrc=size=64x48:rate=25:duration=1 -map 0 -map 1 -c:v ffv1 "
                               "-pix_fmt:0 yuv420p -pix_fmt:1 yuv444p -aspect:1 16:9"));
    const std::string out = Out("largest.mkv");
    const TaskResult r = Convert({"-i", two, "-vcodec", "ffv1", out});
    ASSERT_TRUE(r.completed) << r.error << r.failure;
    const auto video = Probe(out).Stream("video");
    EXPECT_EQ(video.at("width"), "320");
    EXPECT_EQ(video.at("height"), "240");
    EXPECT_EQ(video.at("pix_fmt"), "yuv420p");
    EXPECT_EQ(video.at("display_aspect_ratio"), "4:3");

    // Mapped by hand, the small one sets them.
    const std::string small = Out("mapped_small.mkv");
    // One map means one output stream, taken from the small picture although the larger one is
    // there.
    const TaskResult m = Convert({"-i", two, "-map", "0.1", "-vcodec", "ffv1", small});
    ASSERT_TRUE(m.completed) << m.error << m.failure;
    const auto mapped = Probe(small).Stream("video");
    EXPECT_EQ(mapped.at("width"), "64");
    EXPECT_EQ(mapped.at("pix_fmt"), "yuv444p");
    EXPECT_EQ(mapped.at("display_aspect_ratio"), "16:9");
}

TEST_F(FeatureTest, LimitsEndTheRun)
{
    TaskResult r = Convert({"-i", In(), "-vframes", "10", "-vcodec", "mpeg4", Out("vframes.avi")});
    ASSERT_TRUE(r.completed) << r.error << r.failure;
    EXPECT_EQ(Probe(Out("vframes.avi"), true).Stream("video")["nb_read_frames"], "10");

    // The limit ends the run but does not cut the file to the byte, so the size has a wide margin
    // over 30,000. Fewer than 50 frames shows that the run did end early.
    r = Convert({"-i", In(), "-fs", "30000", "-vcodec", "mpeg4", "-qscale", "2", Out("fs.avi")});
    ASSERT_TRUE(r.completed) << r.error << r.failure;
    EXPECT_LT(fs::file_size(Out("fs.avi")), 80000u);
    EXPECT_LT(std::stoi(Probe(Out("fs.avi"), true).Stream("video")["nb_read_frames"]), 50);

    const std::string shortAudio = Out("short.wav");
    MakeMedia(shortAudio, "-f lavfi -i sine=duration=0.5");
    // Half a second of sound lasts about 12 pictures. The bound of 40 allows for what is read
    // ahead and is still clearly below the full 50.
    r = Convert({"-i", In(), "-i", shortAudio, "-map", "0.0", "-map", "1.0", "-shortest", "1", "-vcodec", "mpeg4",
        Out("shortest.avi")});
    ASSERT_TRUE(r.completed) << r.error << r.failure;
    EXPECT_LT(std::stoi(Probe(Out("shortest.avi"), true).Stream("video")["nb_read_frames"]), 40);
}

TEST_F(FeatureTest, InputOffsetShiftsTheStream)
{
    const std::string out = Out("offset.mkv");
    // -itsoffset stands before "-i" because it belongs to the input that follows. With copied
    // packets the shift is seen directly in the stamps.
    const TaskResult r = Convert({"-itsoffset", "1", "-i", In(), "-vcodec", "copy", "-acodec", "copy", out});
    ASSERT_TRUE(r.completed) << r.error << r.failure;
    const auto times = PacketTimes(out, "audio");
    ASSERT_FALSE(times.empty());
    EXPECT_NEAR(times.front(), 1.0, 0.05);
}

TEST_F(FeatureTest, AudioSyncPadsAGap)
{
    // Audio that starts 1 s late gets a second of silence in front with async 1.
    const std::string late = Out("late.mkv");
    // The same clip is read twice: the picture from the first reading, the sound from the second,
    // which is moved by 1 s.
    MakeMedia(late, Ffmpeg().Words("-i").Arg(In()).Words("-itsoffset 1 -i").Arg(In()).Words("-map 0:v -map 1:a -c copy"));
    const std::string out = Out("async.wav");
    const TaskResult r = Convert({"-i", late, "-vn", "1", "-async", "1", out});
    ASSERT_TRUE(r.completed) << r.error << r.failure;
    const ProbedFile p = Probe(out);
    // One second of silence and 2 s of sound make 3 s; without the padding the file would last 2
    // s.
    EXPECT_NEAR(std::stod(p.format.at("duration")), 3.0, 0.1);
}

TEST_F(FeatureTest, ProgressReportsFramesSizeAndTimes)
{
    ASSERT_TRUE(TLibraryLoader::Instance().LoadSet(ConverterLibraries));
    const std::string out = Out("progress.avi");
    TCustomTask task;
    ASSERT_TRUE(task.OpenInput(In()));
    ASSERT_EQ(task.OpenOutput(out, false), 1);
    // A run this short needs frequent reports for the checks of their order to mean anything.
    task.ProgressInterval = 0;
    std::vector<TProgressInfo> reports;
    std::string lastLine;
    task.OnProgress = [&](const TProgressInfo& info, const std::string& line) {
        reports.push_back(info);
        lastLine = line;
    };
    task.Run();
    ASSERT_TRUE(task.Completed()) << task.FailureText();
    ASSERT_GE(reports.size(), 2u);
    for (const TProgressInfo& info : reports) {
        EXPECT_GE(info.FrameNo, 1);  // nothing is reported before the first frame is written
        EXPECT_NEAR(double(info.TimeTotal), 2000000.0, 60000.0);
    }
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i].TimeDone, reports[i - 1].TimeDone);
    const TProgressInfo& last = reports.back();
    // An index of -1 marks the final report; while the input is being read it is 0.
    EXPECT_EQ(last.InputIndex, -1);
    EXPECT_EQ(reports.front().InputIndex, 0);
    EXPECT_EQ(last.FrameNo, 50);
    EXPECT_NEAR(double(last.TimeDone), 2000000.0, 50000.0);
    // The final report comes after the file is finished, so its size includes the index written
    // last and matches the disk exactly.
    EXPECT_EQ(last.BytesWritten, int64_t(fs::file_size(out)));
    EXPECT_EQ(lastLine.rfind("frame=   50 fps=", 0), 0u) << lastLine;
    // "Lsize=" is how the line marks the last report.
    EXPECT_NE(lastLine.find("Lsize="), std::string::npos) << lastLine;
}

TEST_F(FeatureTest, ProgressOfAnMp4RunShowsItsSizeAndQuantizer)
{
    // x264 says no quantizer before its first packet nor for those of its flush; MP4 keeps what
    // it writes in a large buffer: neither may show in the lines as "q=-1.0" or a size of 0.
    ASSERT_TRUE(TLibraryLoader::Instance().LoadSet(ConverterLibraries));
    const std::string in = Out("progress_src.avi"), out = Out("progress.mp4");
    ASSERT_TRUE(MakeMedia(in, testsupport::TestClipInputs("320x240", "25", 6) + " -c:v mpeg4 -q:v 2 -c:a pcm_s16le"));
    TCustomTask task;
    ASSERT_TRUE(task.OpenInput(in));
    // Options must be applied before OpenOutput, which sets up the streams with them.
    task.ApplyOption("vcodec", "libx264");
    task.ApplyOption("acodec", "aac");
    ASSERT_EQ(task.OpenOutput(out, false), 1);
    task.ProgressInterval = 0;
    std::vector<std::pair<TProgressInfo, std::string>> reports;
    task.OnProgress = [&](const TProgressInfo& info, const std::string& line) { reports.emplace_back(info, line); };
    task.Run();
    ASSERT_TRUE(task.Completed()) << task.FailureText();
    ASSERT_GE(reports.size(), 3u);
    int64_t biggest = 0;
    for (const auto& [info, line] : reports) {
        EXPECT_EQ(line.find("q=-1.0"), std::string::npos) << line;
        EXPECT_GE(info.Quantizer, 0.0f) << line;
        // The size may stand still between reports but must not shrink.
        EXPECT_GE(info.BytesWritten, biggest) << line;
        biggest = std::max(biggest, info.BytesWritten);
        // Two thirds in, a good part of the file is written (the encoder's look-ahead lags the
        // clock, more so on a busy machine, so not as much as two thirds).
        if (info.InputIndex >= 0 && info.TimeDone >= 4000000) {
            EXPECT_GT(info.BytesWritten, int64_t(fs::file_size(out)) / 8) << line;
        }
    }
    EXPECT_EQ(reports.back().first.BytesWritten, int64_t(fs::file_size(out)));
}

TEST_F(FeatureTest, ClippedRunsExpectTheirClippedLength)
{
    ASSERT_TRUE(TLibraryLoader::Instance().LoadSet(ConverterLibraries));
    struct {
        // An option before the input acts on reading it, one after it on the output, so "ss"
        // appears on both sides to test each way of clipping.
        std::vector<std::pair<std::string, std::string>> before, after;  // options around the input
        double seconds;
    } cases[] = {
        {{}, {{"t", "1"}}, 1.0},
        {{}, {{"ss", "1.5"}}, 0.5},
        {{}, {{"ss", "0.5"}, {"t", "5"}}, 1.5},
        {{{"ss", "1"}}, {}, 1.0},  // a seek at the input
    };
    for (const auto& c : cases) {
        TCustomTask task;
        for (const auto& [name, value] : c.before)
            task.ApplyOption(name, value);
        ASSERT_TRUE(task.OpenInput(In()));
        for (const auto& [name, value] : c.after)
            task.ApplyOption(name, value);
        ASSERT_EQ(task.OpenOutput(Out("clipped.avi"), false), 1);
        task.ProgressInterval = 0;
        // Each report replaces the one before, so after Run this holds the final one.
        TProgressInfo last;
        task.OnProgress = [&](const TProgressInfo& info, const std::string&) { last = info; };
        task.Run();
        ASSERT_TRUE(task.Completed()) << task.FailureText();
        // Times are in microseconds, so the tolerance is 0.06 s, one and a half pictures.
        EXPECT_NEAR(double(last.TimeTotal), c.seconds * 1e6, 60000.0) << c.seconds;
        // The progress bar ends full.
        EXPECT_GT(double(last.TimeDone) / double(last.TimeTotal), 0.95) << c.seconds;
    }
}

TEST_F(FeatureTest, SurroundSoundIsMixedForAStereoEncoder)
{
    const std::string surround = Out("surround.wav");
    ASSERT_TRUE(MakeMedia(surround, "-f lavfi -i sine=frequency=440:duration=1 -ac 6 -c:a pcm_s16le"));
    struct {
        const char* file;
        std::vector<std::string> options;
        const char* channels;  // empty: the encoder refuses
    } cases[] = {
        {"mixed.mp2", {"-acodec", "mp2"}, "2"},
        {"mixed.mp3", {"-acodec", "libmp3lame"}, "2"},
        {"kept.mkv", {"-acodec", "pcm_s16le"}, "6"},
        {"asked.mp2", {"-acodec", "mp2", "-ac", "6"}, ""},  // a count asked for is not changed
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"-i", surround};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(Out(c.file));
        const TaskResult r = Convert(arguments);
        // An empty channels text means the conversion must not complete, so both outcomes are
        // checked in one line.
        EXPECT_EQ(r.completed, *c.channels != 0) << c.file << ": " << r.error << r.failure;
        if (!r.completed)
            continue;
        EXPECT_EQ(testsupport::StreamValue(Out(c.file), "a:0", "channels"), c.channels) << c.file;
        // The mix keeps the tone: no silent channel pair.
        const std::string samples = DecodeRaw(Out(c.file), "-f s16le -ac 2");
        int peak = 0;
        // Two bytes, low one first, make one signed sample. It is widened to int before abs, so
        // -32768 does not overflow.
        for (size_t i = 0; i + 1 < samples.size(); i += 2)
            peak = std::max(peak, std::abs(int(int16_t(uint8_t(samples[i]) | uint8_t(samples[i + 1]) << 8))));
        EXPECT_GT(peak, 800) << c.file;  // the tone peaks at 4096 in each of six channels
    }
}

TEST_F(FeatureTest, ChaptersFollowTheRecordedPart)
{
    const std::string meta = Out("chapters.txt"), withChapters = Out("chapters.mkv"), out = Out("chapters_out.mkv");
    std::ofstream(meta) << ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\ntitle=One\n"
                           "[CHAPTER]\nTIMEBASE=1/1000\nSTART=500\nEND=1500\ntitle=Two\n"
                           "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=2000\ntitle=Three\n";
    MakeMedia(withChapters,
        Ffmpeg().Words("-i").Arg(In()).Words("-i").Arg(meta).Words("-map_metadata 1 -map_chapters 1 -c copy"));
    // This records 0.7 s to 1.3 s of the source. Chapter Two runs from 0.5 s to 1.5 s and spans
    // all of it, so it must start at 0 in the output.
    const TaskResult r = Convert({"-i", withChapters, "-ss", "0.7", "-t", "0.6", "-vcodec", "mpeg4", out});
    ASSERT_TRUE(r.completed) << r.error << r.failure;
    // Chapter one ends before the recorded part; two is cut to its start, three begins after it.
    std::map<std::string, std::string> starts;  // title -> start time
    std::string listing;
    const testsupport::Json chapters = ProbeJson(out, "-show_chapters");
    for (const testsupport::Json& chapter : chapters["chapters"].Items()) {
        starts[chapter["tags"]["title"].Text()] = chapter["start_time"].Text();
        listing += chapter["tags"]["title"].Text() + " at " + chapter["start_time"].Text() + "\n";
    }
    EXPECT_EQ(starts.count("One"), 0u) << listing;
    EXPECT_EQ(starts["Two"], "0.000000") << listing;
    EXPECT_EQ(starts.count("Three"), 0u) << listing;
}

TEST_F(FeatureTest, ProgramIdKeepsOneProgram)
{
    const std::string ts = Out("programs.ts");
    // Each program holds one video stream of its own width, so the width of the result, 64 or 96,
    // tells which program was read.
    MakeMedia(ts, "-f lavfi -i testsrc2=size=64x48:rate=25:duration=1 -f lavfi -i testsrc=size=96x64:rate=25:duration=1 "
                  "-map 0 -map 1 -c:v mpeg2video -program program_num=1:st=0 -program program_num=2:st=1");
    for (auto [program, width] : {std::pair{"1", "64"}, {"2", "96"}}) {
        const std::string out = Out(std::string("program") + program + ".avi");
        // -programid comes before "-i" because the choice is made while the input is opened. That
        // is also why an unknown id gives an error and not a failure.
        const TaskResult r = Convert({"-programid", program, "-i", ts, "-vcodec", "mpeg4", out});
        ASSERT_TRUE(r.completed) << program << ": " << r.error << r.failure;
        EXPECT_EQ(Probe(out).Stream("video")["width"], width) << program;
    }
    EXPECT_EQ(Convert({"-programid", "7", "-i", ts}).error, "Specified program id not found");
}

TEST_F(FeatureTest, ExpectedLengthAndCreationTime)
{
    ASSERT_TRUE(TLibraryLoader::Instance().LoadSet(ConverterLibraries));
    const std::string raw = Out("raw.h264");
    MakeMedia(raw, "-f lavfi -i testsrc2=size=64x48:rate=25:duration=1 -c:v libx264");
    TCustomTask unknown;
    ASSERT_TRUE(unknown.OpenInput(raw));
    EXPECT_EQ(unknown.TimeTotal(), -1);  // a raw stream has no duration: progress percentage unknown
    TCustomTask known;
    ASSERT_TRUE(known.OpenInput(In()));
    EXPECT_NEAR(double(known.TimeTotal()), 2000000.0, 60000.0);

    const std::string out = Out("stamped.mp4");
    ASSERT_TRUE(Convert({"-i", In(), "-timestamp", "2010-05-01 12:30:00", "-vcodec", "mpeg4", out}).completed);
    const std::string stamp = ProbeJson(out, "-show_entries format_tags=creation_time")["format"]["tags"]["creation_time"].Text();
    // Only the beginning is compared, since ffprobe adds fractions of a second and the time zone.
    EXPECT_EQ(stamp.rfind("2010-05-01T12:30:00", 0), 0u) << stamp;
}

TEST_F(FeatureTest, EveryBuiltInPresetOpensTodaysLibx264)
{
    const char* const presets[] = {"baseline", "default", "fastfirstpass", "hq", "ipod320", "ipod640",
        "lossless_fast", "lossless_max", "lossless_medium", "lossless_slow", "lossless_slower",
        "lossless_ultrafast", "main", "max", "normal", "slowfirstpass"};
    for (const char* preset : presets) {
        // Empties the log for each preset, so a message found below belongs to the preset named in
        // the failure.
        TakeLogLines();
        const std::string out = Out(std::string("x264_") + preset + ".mp4");
        // Five small pictures are enough, because the preset's options are judged when the encoder
        // opens.
        const TaskResult r = Convert({"-i", In(), "-vframes", "5", "-an", "1", "-s", "64x48", "-vcodec", "libx264",
            "-vpre", std::string("libx264-") + preset, out});
        ASSERT_TRUE(r.completed) << preset << ": " << r.error << r.failure;
        // Kept in a variable because taking the lines empties the log, and three searches follow.
        const auto lines = TakeLogLines();
        // A completed run is not enough: an option the encoder does not know or accept may only be
        // logged, so these messages are looked for as well.
        EXPECT_FALSE(LogContains(lines, "not used by encoder")) << preset;
        EXPECT_FALSE(LogContains(lines, "Invalid value")) << preset;
        EXPECT_FALSE(LogContains(lines, "Error parsing option")) << preset;
        EXPECT_EQ(Probe(out).Stream("video")["codec_name"], "h264") << preset;
    }
}
