// clipwright-cli end to end: options in command-line order, progress lines, exit codes and the
// failure text on failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Fixture.h"
#include "Probe.h"
#include "Tool.h"

using testsupport::StreamValue;

namespace {

struct CliRun {
    int status = -1;
    std::string output;  // stdout and stderr
};

CliRun RunCli(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), CLI_PATH);
    const testsupport::ToolRun run = testsupport::RunTool(arguments);
    return {run.status, run.out + run.err};
}

class CliTest : public testsupport::FixtureSuite<CliTest> {
public:
    static constexpr const char* FolderName = "cli";
    static void MakeInputs()
    {
        ASSERT_TRUE(testsupport::MakeMedia(In(), testsupport::TestClipInputs("320x240", "25", 2) + " -c:v mpeg4 -c:a mp2"));
    }
    static std::string In() { return Out("in.avi"); }
};

}  // namespace

TEST_F(CliTest, ConvertsAndPrintsProgress)
{
    const std::string out = Out("small.flv");
    const CliRun run = RunCli({"-i", In(), "-s", "160x120", "-ar", "22050", out});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("frame=   50 fps="), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Lsize="), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Stream mapping:"), std::string::npos);
    EXPECT_EQ(StreamValue(out, "v:0", "width"), "160");
    EXPECT_EQ(StreamValue(out, "v:0", "codec_name"), "flv1");
}

TEST_F(CliTest, FailuresExitNonZeroWithTheirText)
{
    struct {
        std::vector<std::string> arguments;
        int status;
        std::string text;
    } cases[] = {
        {{"-i", Out("missing.avi"), Out("x.avi")}, 1, Out("missing.avi") + ": no such file or directory"},
        {{"-i", In(), "-qscale", "0", Out("x.avi")}, 1, "qscale must be > 0.0 and <= 255"},
        {{"-i", In(), "-acodec", "copy", "-vol", "512", Out("x.avi")}, 1,
            "-acodec copy and -vol are incompatible (frames are not decoded)"},
        {{"-i", In(), Out("nofolder/x.avi")}, 1, "Could not open '" + Out("nofolder/x.avi") + "'"},
        {{"-i", In(), "-vcodec"}, 2, "Missing argument for option 'vcodec'"},
        {{}, 2, "usage: clipwright-cli"},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(c.arguments);
        EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(c.arguments) << "\n" << run.output;
        EXPECT_NE(run.output.find(c.text), std::string::npos) << ::testing::PrintToString(c.arguments) << "\n" << run.output;
    }
    EXPECT_FALSE(std::filesystem::exists(Out("x.avi")));
}

TEST_F(CliTest, JoinFlagJoinsTheInputs)
{
    const std::string out = Out("joined.avi");
    const CliRun run = RunCli({"-i", In(), "-i", In(), "-vcodec", "copy", "-acodec", "copy", "-join", out});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NEAR(testsupport::DurationOf(out), 4.0, 0.2);
}
