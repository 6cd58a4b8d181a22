// clipwright-cli end to end: options in command-line order, progress lines, exit codes and the
// failure text on failure.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct CliRun {
    int status = -1;
    std::string output;  // stdout and stderr
};

CliRun RunCli(const std::string& arguments)
{
    CliRun run;
    FILE* pipe = ::popen((std::string(CLI_PATH) + " " + arguments + " 2>&1").c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string ProbeValue(const std::string& file, const std::string& entry)
{
    std::string text;
    FILE* pipe = ::popen(("ffprobe -v error -select_streams v:0 -show_entries stream=" + entry +
        " -of default=nw=1:nk=1 '" + file + "'").c_str(), "r");
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    ::pclose(pipe);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

class CliTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new std::string(std::filesystem::temp_directory_path() / ("cw_cli_" + std::to_string(::getpid())));
        std::filesystem::create_directories(*folder);
        ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=2 "
                               "-f lavfi -i sine=duration=2 -c:v mpeg4 -c:a mp2 " + In()).c_str()), 0);
    }
    static void TearDownTestSuite()
    {
        std::filesystem::remove_all(*folder);
        delete folder;
    }
    static std::string In() { return *folder + "/in.avi"; }
    static std::string Out(const std::string& name) { return *folder + "/" + name; }
    static std::string* folder;
};
std::string* CliTest::folder = nullptr;

}  // namespace

TEST_F(CliTest, ConvertsAndPrintsProgress)
{
    const std::string out = Out("small.flv");
    const CliRun run = RunCli("-i " + In() + " -s 160x120 -ar 22050 " + out);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("frame=   50 fps="), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Lsize="), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Stream mapping:"), std::string::npos);
    EXPECT_EQ(ProbeValue(out, "width"), "160");
    EXPECT_EQ(ProbeValue(out, "codec_name"), "flv1");
}

TEST_F(CliTest, FailuresExitNonZeroWithTheirText)
{
    struct {
        std::string arguments;
        int status;
        std::string text;
    } cases[] = {
        {"-i " + Out("missing.avi") + " " + Out("x.avi"), 1, Out("missing.avi") + ": no such file or directory"},
        {"-i " + In() + " -qscale 0 " + Out("x.avi"), 1, "qscale must be > 0.0 and <= 255"},
        {"-i " + In() + " -acodec copy -vol 512 " + Out("x.avi"), 1,
            "-acodec copy and -vol are incompatible (frames are not decoded)"},
        {"-i " + In() + " " + Out("nofolder/x.avi"), 1, "Could not open '" + Out("nofolder/x.avi") + "'"},
        {"-i " + In() + " -vcodec", 2, "Missing argument for option 'vcodec'"},
        {"", 2, "usage: clipwright-cli"},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.text), std::string::npos) << c.arguments << "\n" << run.output;
    }
    EXPECT_FALSE(std::filesystem::exists(Out("x.avi")));
}

TEST_F(CliTest, JoinFlagJoinsTheInputs)
{
    const std::string out = Out("joined.avi");
    const CliRun run = RunCli("-i " + In() + " -i " + In() + " -vcodec copy -acodec copy -join " + out);
    EXPECT_EQ(run.status, 0) << run.output;
    std::string duration;
    FILE* pipe = ::popen(("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" + out + "'").c_str(), "r");
    char buffer[64];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        duration.append(buffer, n);
    ::pclose(pipe);
    EXPECT_NEAR(std::stod(duration), 4.0, 0.2);
}
