// Where outputs end up: hidden outputs of runs that ended without cleaning up (the journal names
// them, the next start removes them, whatever characters their names hold), stopped runs beside
// an earlier file, and symbolic links as outputs.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "EngineTestSupport.h"
#include "Fixture.h"
#include "OutputFiles.h"

namespace fs = std::filesystem;

namespace {

// The id of a process that has ended.
pid_t EndedProcess()
{
    // The child leaves through _exit, which skips the exit handlers and stream buffers it
    // inherited from the test program. Waiting for it matters as well: until it is reaped, its id
    // still belongs to a zombie process.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

}  // namespace

TEST(OutputFileTest, TheNextStartRemovesHiddenOutputsOfAnyName)
{
    // Outputs and cache share one folder. The cache variable is set before the first journal call,
    // which keeps the test's entries apart from the user's own.
    const std::string folder = testsupport::TempFolder("leftover");
    ::setenv("XDG_CACHE_HOME", (folder + "/cache").c_str(), 1);
    const pid_t ended = EndedProcess();
    // Line breaks in the middle, at the end and as the whole name would split or shorten an entry
    // if the journal stored names as plain lines.
    const char* const names[] = {"plain.avi", "two\nlines.avi", "ends in a break\n.avi", "\n", "tab\tand \"quotes\".mkv"};
    std::vector<std::string> hidden;
    for (size_t i = 0; i < std::size(names); ++i) {
        // A hidden output is named by a dot, the output's name, the id of the process that wrote
        // it and a running number. The ended id marks these as files that no run is still writing.
        const std::string path = folder + "/." + names[i] + ".clipwright-" + std::to_string(ended) + "-" +
            std::to_string(i + 1) + ".part";
        std::ofstream(path) << "half a file";
        JournalTemporary(path);
        hidden.push_back(path);
    }
    EXPECT_EQ(RemoveLeftoverOutputs(), int(std::size(names)));
    for (const std::string& path : hidden)
        EXPECT_FALSE(fs::exists(path)) << path;
    // The journal's entries have to go along with the files they name.
    EXPECT_TRUE(fs::is_empty(JournalFolder()));
    ::unsetenv("XDG_CACHE_HOME");
    fs::remove_all(folder);
}

namespace {

// Supplies a clip of 4 s at 25 frames per second, 100 pictures, which leaves ample room to stop a
// run after about ten.
class OutputPlaceTest : public enginetest::FixtureSuite<OutputPlaceTest> {
public:
    static constexpr const char* FolderName = "outputplace";
    static void MakeInputs()
    {
        ASSERT_TRUE(testsupport::MakeMedia(In(), testsupport::TestClipInputs("160x120", "25", 4) + " -c:v mpeg4 -c:a mp2"));
    }
    static std::string In() { return Out("in.avi"); }
};

// Lists hidden entries too, so a temporary file left behind shows up in the comparisons. Sorting
// is needed because a directory is read in no fixed order.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST_F(OutputPlaceTest, AStoppedRunGoesBesideAnEarlierFileWhenAskedTo)
{
    struct StopCase {
        const char* stopped;      // the option's value, "" for the default
        bool earlier;             // a file of the output's name stands there before
        std::vector<std::string> names;
        const char* kept;         // the file that holds the stopped output
    };
    // The first two rows expect the same, which pins replace as the default. The last one shows
    // that the partial name is used just when an earlier file is in the way.
    const StopCase cases[] = {
        {"", true, {"out.avi"}, "out.avi"},
        {"replace", true, {"out.avi"}, "out.avi"},
        {"aside", true, {"out.avi", "out.partial.avi"}, "out.partial.avi"},
        {"aside", false, {"out.avi"}, "out.avi"},
    };
    const std::string earlier = "the user's earlier file";
    for (const StopCase& c : cases) {
        // The earlier flag is part of the folder name because aside occurs twice; without it the
        // second case would find the files of the first.
        const std::string folder = Out(std::string("stop_") + c.stopped + (c.earlier ? "_earlier" : ""));
        fs::create_directories(folder);
        const std::string out = folder + "/out.avi";
        if (c.earlier)
            testsupport::WriteFile(out, earlier);
        TCustomTask task;
        ASSERT_TRUE(task.OpenInput(In()));
        if (*c.stopped)
            task.ApplyOption("stopped", c.stopped);
        ASSERT_EQ(task.OpenOutput(out, false), 1);
        // No pause between progress reports, so that the stop request comes early in the clip.
        task.ProgressInterval = 0;
        task.OnProgress = [&](const TProgressInfo& info, const std::string&) {
            // Compared with >=, as a report need not fall exactly on picture 10.
            if (info.FrameNo >= 10)
                task.RequestStop();
        };
        task.Run();
        // A requested stop is a third outcome, neither failed nor completed.
        ASSERT_FALSE(task.Failed()) << task.FailureText();
        EXPECT_FALSE(task.Completed());
        EXPECT_EQ(Names(folder), c.names) << c.stopped;
        const std::string kept = folder + "/" + c.kept;
        // The earlier file is plain text, so finding an mpeg4 stream proves that this file holds
        // the new output.
        EXPECT_EQ(testsupport::StreamValue(kept, "v:0", "codec_name"), "mpeg4") << c.stopped;
        if (std::string(c.kept) != "out.avi") {
            EXPECT_EQ(testsupport::ReadFile(out), earlier) << c.stopped;
        }
    }
    TCustomTask task;
    EXPECT_THROW(task.ApplyOption("stopped", "keep"), std::exception);
}

TEST_F(OutputPlaceTest, ALinkAsOutputWritesTheFileItNamesLiveOrDangling)
{
    for (const bool live : {true, false}) {
        const std::string folder = Out(live ? "link_live" : "link_dangling");
        fs::create_directories(folder + "/real");
        const std::string link = folder + "/out.avi", target = folder + "/real/target.avi";
        // In the dangling case the target's folder exists but the target does not, so the run has
        // to create it through the link.
        if (live)
            testsupport::WriteFile(target, "an earlier file");
        // The link's path is relative and resolves against the folder of the link, not the working
        // directory.
        fs::create_symlink("real/target.avi", link);
        const enginetest::TaskResult r = enginetest::Convert({"-i", In(), "-t", "1", "-vcodec", "mpeg4", link});
        ASSERT_TRUE(r.completed) << r.error << r.failure;
        // Moving a finished file over the link's own name would turn it into a regular file and
        // leave the target untouched.
        EXPECT_TRUE(fs::is_symlink(link)) << live;
        EXPECT_EQ(fs::read_symlink(link), fs::path("real/target.avi")) << live;
        EXPECT_EQ(testsupport::StreamValue(target, "v:0", "codec_name"), "mpeg4") << live;
        // Both folders are compared in full, so a temporary file left beside the link or beside
        // its target would fail the test.
        EXPECT_EQ(Names(folder), (std::vector<std::string>{"out.avi", "real"})) << live;
        EXPECT_EQ(Names(folder + "/real"), std::vector<std::string>{"target.avi"}) << live;
    }
}
