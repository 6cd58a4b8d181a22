// clipwright-cli end to end: options in command-line order, progress lines, exit codes and the
// failure text on failure.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AvSync.h"
#include "Fixture.h"
#include "OptionTable.h"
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
    // A name no library knows is ignored with a warning, and the run goes on.
    const CliRun run = RunCli({"-i", In(), "-s", "160x120", "-no_such_option", "1", "-ar", "22050", out});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Option 'no_such_option' is not known to the media libraries: ignored"),
        std::string::npos) << run.output;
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
        {{"-i", In(), Out("x.avi"), "-vcodec", "mpeg4", "-r", "10"}, 2,
            "Options after the last output file have nothing to apply to: -vcodec -r"},
        {{}, 2, "usage: clipwright-cli"},
        // Refused when the run opens its encoders: the engine's log line says it, and nothing else.
        {{"-i", In(), "-vcodec", "h263", "-s", "100x100", Out("x.avi")}, 1,
            "Error while opening encoder for output stream #0.0 (Video)"},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(c.arguments);
        EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(c.arguments) << "\n" << run.output;
        const size_t at = run.output.find(c.text);
        EXPECT_NE(at, std::string::npos) << ::testing::PrintToString(c.arguments) << "\n" << run.output;
        // Said once.
        EXPECT_EQ(run.output.find(c.text, at + 1), std::string::npos)
            << ::testing::PrintToString(c.arguments) << "\n" << run.output;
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

TEST_F(CliTest, HelpAndVersionAnswerWithoutAnInput)
{
    struct {
        std::string argument;
        std::vector<std::string> texts;
    } cases[] = {
        {"-h", {"usage: clipwright-cli", "Up to 20 inputs", "-vcodec NAME", "Examples:"}},
        {"--help", {"usage: clipwright-cli", "-join"}},
        {"--version", {"clipwright-cli ", "converter      3.2", "libavcodec     59.", "libswresample  4."}},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli({c.argument});
        EXPECT_EQ(run.status, 0) << c.argument << "\n" << run.output;
        for (const std::string& text : c.texts)
            EXPECT_NE(run.output.find(text), std::string::npos) << c.argument << "\n" << run.output;
        EXPECT_EQ(run.output.find("At least one input"), std::string::npos) << run.output;
    }
}

TEST_F(CliTest, HelpAndManualPageListEveryOptionOfTheTable)
{
    const std::string brief = RunCli({"--help"}).output, full = RunCli({"--help-all"}).output;
    const CliRun man = RunCli({"--help-man"});
    ASSERT_EQ(man.status, 0);
    const std::string page = testsupport::ReadFile(MANUAL_PAGE);
    // The built page is the hand-written one with the option list put in.
    EXPECT_NE(page.find(man.output), std::string::npos);
    EXPECT_EQ(page.find("@ENGINE_OPTIONS@"), std::string::npos);
    // The short help keeps its order: main options, examples, every other name, exit status.
    const size_t mainOptions = brief.find("Main options"), examples = brief.find("Examples:"),
                 more = brief.find("More options"), status = brief.find("Exit status");
    EXPECT_TRUE(mainOptions < examples && examples < more && more < status && status != std::string::npos) << brief;
    for (const TOptionRow& row : TEngineOptions::Rows()) {
        const std::string name = std::string("-") + row.name;
        const std::string shown = name + (*row.valueName ? std::string(" ") + row.valueName : "");
        // As a word of its own in the short help; with its value and text where it is a main option.
        bool inBrief = false;
        for (size_t at = brief.find(" " + name); at != std::string::npos && !inBrief;
             at = brief.find(" " + name, at + 1)) {
            const char after = at + 1 + name.size() < brief.size() ? brief[at + 1 + name.size()] : '\n';
            inBrief = after == ' ' || after == '\n';
        }
        EXPECT_TRUE(inBrief) << name;
        if (row.main) {
            EXPECT_NE(brief.find("\n  " + shown + " "), std::string::npos) << shown;
        }
        EXPECT_NE(full.find("\n  " + shown + (*row.valueName ? "" : " ")), std::string::npos) << shown;
        const std::string troff = std::string("\\-") + row.name;
        EXPECT_NE(page.find(*row.valueName ? ".BI " + troff + " \"" : ".B " + troff + "\n"), std::string::npos)
            << troff;
    }
}

TEST_F(CliTest, LogLevelDecidesWhichLinesShow)
{
    struct {
        const char* level;
        std::vector<std::string> shown, hidden;
    } cases[] = {
        {"quiet", {}, {"Input #0", "Stream mapping:", "bytes written"}},
        {"info", {"Input #0", "Stream mapping:"}, {"bytes written"}},
        {"verbose", {"Input #0", "Stream mapping:", "bytes written"}, {}},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli({"-loglevel", c.level, "-i", In(), "-t", "0.4", "-vcodec", "mpeg4", Out("level.avi")});
        ASSERT_EQ(run.status, 0) << c.level << "\n" << run.output;
        for (const std::string& text : c.shown)
            EXPECT_NE(run.output.find(text), std::string::npos) << c.level << ": " << text << "\n" << run.output;
        for (const std::string& text : c.hidden)
            EXPECT_EQ(run.output.find(text), std::string::npos) << c.level << ": " << text << "\n" << run.output;
    }
}

TEST_F(CliTest, AnOutputThatIsItsInputIsRefusedAndTheInputKept)
{
    const std::string self = Out("self.avi"), alias = Out("alias.avi");
    std::filesystem::copy_file(In(), self, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(alias);
    std::filesystem::create_hard_link(self, alias);
    const std::string before = testsupport::ReadFile(self);
    // The same name, the same name spelt differently, and another name of the same file.
    for (const std::string& output : {self, Folder() + "/./self.avi", alias}) {
        const CliRun run = RunCli({"-i", self, "-t", "1", "-vcodec", "mpeg4", output});
        EXPECT_EQ(run.status, 1) << output << "\n" << run.output;
        EXPECT_NE(run.output.find("is the same file as input #0"), std::string::npos) << run.output;
        EXPECT_EQ(testsupport::ReadFile(self), before) << output;
    }
}

TEST_F(CliTest, AKilledRunLeavesOnlyAHiddenFileThatTheNextStartRemoves)
{
    namespace fs = std::filesystem;
    const std::string folder = Out("killed"), cache = Out("cache");
    fs::create_directories(folder);
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const std::string target = folder + "/out.avi";
    const pid_t child = ::fork();
    if (child == 0) {
        // Real-time reading keeps the run going long enough to be killed in the middle.
        ::execl(CLI_PATH, CLI_PATH, "-re", "-i", In().c_str(), "-vcodec", "mpeg4", target.c_str(), (char*)nullptr);
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    auto hidden = [&] {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(folder))
            names.push_back(item.path().filename().string());
        return names;
    };
    for (int i = 0; i < 100 && hidden().empty(); ++i)
        ::usleep(20000);
    ::usleep(500000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_FALSE(fs::exists(target));
    const std::vector<std::string> left = hidden();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind(".out.avi.clipwright-", 0), 0u) << left[0];

    // A file of the user's that only looks like ours stays: only the journal's own names go.
    std::ofstream(folder + "/.mine.avi.clipwright-1-1.part") << "keep";
    EXPECT_EQ(RunCli({"--version"}).status, 0);
    EXPECT_EQ(hidden(), std::vector<std::string>{".mine.avi.clipwright-1-1.part"});
    ::unsetenv("XDG_CACHE_HOME");
}

TEST_F(CliTest, AnInterruptedRunKeepsTheEarlierFileAndItsOwnBeside)
{
    namespace fs = std::filesystem;
    for (const int signal : {SIGINT, SIGTERM}) {
        const std::string folder = Out("interrupted_" + std::to_string(signal));
        fs::create_directories(folder);
        const std::string target = folder + "/out.avi", earlier = "the user's earlier file";
        testsupport::WriteFile(target, earlier);
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl(CLI_PATH, CLI_PATH, "-re", "-i", In().c_str(), "-vcodec", "mpeg4", target.c_str(), (char*)nullptr);
            ::_exit(127);
        }
        ASSERT_GT(child, 0);
        // Real-time reading keeps the run going; the hidden output beside the earlier file shows it started.
        for (int i = 0; i < 100 && std::distance(fs::directory_iterator(folder), fs::directory_iterator()) < 2; ++i)
            ::usleep(20000);
        ::usleep(500000);
        ::kill(child, signal);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << signal;
        EXPECT_EQ(WEXITSTATUS(status), 3) << signal;
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(folder))
            names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"out.avi", "out.partial.avi"})) << signal;
        EXPECT_EQ(testsupport::ReadFile(target), earlier) << signal;
        EXPECT_EQ(StreamValue(folder + "/out.partial.avi", "v:0", "codec_name"), "mpeg4") << signal;
    }
}

TEST_F(CliTest, OptionsOnTheLineWinOverTheRecordsDefaults)
{
    // Sound that starts half a second after the picture, in step by its time stamps: -async 1
    // pads the gap, without it the sound would come half a second early.
    const std::string delayed = Out("delayed.mkv");
    ASSERT_TRUE(testsupport::MakeSyncClip(delayed, {.seconds = 4, .audioStartMs = 500,
        .codecs = "-c:v libx264 -c:a aac"}));
    const std::string synced = Out("async.avi");
    CliRun run = RunCli({"-i", delayed, "-async", "1", "-vcodec", "mpeg4", "-acodec", "mp2", synced});
    ASSERT_EQ(run.status, 0) << run.output;
    const testsupport::SyncMeasurement m = testsupport::MeasureSync(synced);
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(m.events.size(), 3u) << m.Describe();
    EXPECT_LE(std::abs(m.WorstOffsetMs()), 20.0) << m.Describe();

    // A red band above the picture (the colour's lowest byte is red), and the languages named.
    const std::string padded = Out("padded.mkv");
    run = RunCli({"-i", In(), "-padtop", "16", "-padcolor", "255", "-alang", "fin", "-vlang", "swe", "-vcodec",
        "mpeg4", "-qscale", "2", "-acodec", "mp2", padded});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string pixels = testsupport::DecodeRaw(padded, "-frames:v 1 -f rawvideo -pix_fmt rgb24");
    ASSERT_GE(pixels.size(), 3u * 320 * 8);
    const size_t middle = 3 * (320 * 8 + 160);  // row 8, column 160: inside the band
    EXPECT_GT(uint8_t(pixels[middle]), 180);     // red
    EXPECT_LT(uint8_t(pixels[middle + 2]), 60);  // blue
    auto language = [&](const char* select) {
        return testsupport::ProbeJson(padded, std::string("-select_streams ") + select +
            " -show_entries stream_tags=language")["streams"][0]["tags"]["language"].Text();
    };
    EXPECT_EQ(language("a:0"), "fin");
    EXPECT_EQ(language("v:0"), "swe");
}

TEST_F(CliTest, QualityReachesTheEncoderAndTheProgressLine)
{
    struct {
        std::vector<std::string> options;
        const char* file;
        const char* quantizer;  // in the last progress line; nullptr: any the encoder chose
    } cases[] = {
        {{"-vcodec", "mpeg4", "-qscale", "2"}, "q2.avi", "q=2.0 "},
        {{"-vcodec", "mpeg4", "-qscale", "31"}, "q31.avi", "q=31.0 "},
        // The encoder reports no quantizer for its last packets: the line keeps the last it said.
        {{"-vcodec", "libx264"}, "x264.mp4", nullptr},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"-i", In(), "-an"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(Out(c.file));
        const CliRun run = RunCli(arguments);
        ASSERT_EQ(run.status, 0) << run.output;
        const size_t last = run.output.rfind("frame=");
        ASSERT_NE(last, std::string::npos) << run.output;
        const std::string line = run.output.substr(last, run.output.find('\n', last) - last);
        if (c.quantizer) {
            EXPECT_NE(line.find(c.quantizer), std::string::npos) << line;
        } else {
            const size_t q = line.find(" q=");
            ASSERT_NE(q, std::string::npos) << line;
            EXPECT_GT(std::stod(line.substr(q + 3)), 0.0) << line;
        }
    }
    // A coarse quantizer makes a much smaller file, as it does with the ffmpeg tool.
    const auto size = [&](const char* file) { return std::filesystem::file_size(Out(file)); };
    EXPECT_LT(size("q31.avi") * 4, size("q2.avi"));
}

// --batch: each line a conversion in the command line's own words, quoted names kept whole, two
// at a time; a line that fails fails alone, with the summary naming it and the exit status 1.
TEST_F(CliTest, BatchFileConvertsEveryLineAndNamesTheFailures)
{
    const std::string spaced = Out("in put.avi");
    std::filesystem::copy_file(In(), spaced, std::filesystem::copy_options::overwrite_existing);
    const std::string list = Out("jobs.txt");
    {
        std::ofstream file(list);
        file << "# a comment, then a blank line\n\n"
             << "-i '" << spaced << "' -t 1 -vcodec flv -acodec libmp3lame -ar 22050 " << Out("batch1.flv") << "\n"
             << "-i \"" << spaced << "\" -t 1 -vcodec mpeg4 -acodec mp2 " << Out("batch2.avi") << "  # trailing\n"
             << "-i " << Out("missing.avi") << " " << Out("batch3.avi") << "\n"
             << "-i " << In() << " -t 1 -vn -acodec libmp3lame " << Out("batch4.mp3") << "\n"
             << "-i 'unterminated\n";
    }
    for (const char* name : {"batch1.flv", "batch2.avi", "batch4.mp3"})
        std::filesystem::remove(Out(name));

    const CliRun run = RunCli({"--batch", list, "--jobs", "2"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(StreamValue(Out("batch1.flv"), "v:0", "codec_name"), "flv1");
    EXPECT_EQ(StreamValue(Out("batch2.avi"), "a:0", "codec_name"), "mp2");
    EXPECT_EQ(StreamValue(Out("batch4.mp3"), "a:0", "codec_name"), "mp3");
    EXPECT_FALSE(std::filesystem::exists(Out("batch3.avi")));
    EXPECT_NE(run.output.find("[line 3] frame="), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Batch: 3 of 5 converted, 2 at a time"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("  line 5: " + Out("missing.avi") + ": no such file or directory"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("  line 7: unterminated ' quote"), std::string::npos) << run.output;

    // Every line converted: exit 0. A file that cannot be read and a bad --jobs: exit 2.
    {
        std::ofstream file(list);
        file << "-i " << In() << " -t 0.5 -vcodec mpeg4 " << Out("batch5.avi") << "\n";
    }
    EXPECT_EQ(RunCli({"--batch", list, "--jobs", "auto"}).status, 0);
    EXPECT_EQ(RunCli({"--batch", Out("no-such-list.txt")}).status, 2);
    EXPECT_EQ(RunCli({"--batch", list, "--jobs", "9"}).status, 2);
}

// --batch --resume: a line a run finished is not converted again (its output keeps its time) while
// the line that failed, a changed line and a line whose output is gone are; a run without --resume
// converts everything.
TEST_F(CliTest, ResumeSkipsTheLinesAnEarlierRunFinished)
{
    namespace fs = std::filesystem;
    const std::string list = Out("resume.txt");
    const std::string fixed = Out("resume-missing.avi");
    fs::remove(fixed);
    fs::remove(list + ".done");
    const auto lineFor = [&](const std::string& input, const std::string& options, const std::string& output) {
        return "-i '" + input + "' " + options + " '" + Out(output) + "'\n";
    };
    const auto write = [&](const std::string& third) {
        std::ofstream file(list);
        file << lineFor(In(), "-t 0.5 -vcodec mpeg4 -an", "resume1.avi") << "# the fixed line\n"
             << lineFor(fixed, "-vcodec mpeg4 -an", "resume2.avi") << third;
    };
    for (const char* name : {"resume1.avi", "resume2.avi", "resume3.mp3"})
        fs::remove(Out(name));
    write(lineFor(In(), "-t 0.5 -vn -acodec libmp3lame", "resume3.mp3"));

    const CliRun first = RunCli({"--batch", list, "--jobs", "2"});
    ASSERT_EQ(first.status, 1) << first.output;
    ASSERT_TRUE(fs::exists(Out("resume1.avi")) && fs::exists(Out("resume3.mp3")));
    EXPECT_FALSE(fs::exists(Out("resume2.avi")));

    // Times far back, so a rewrite cannot keep them by chance.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    const auto age = [&] {
        for (const char* name : {"resume1.avi", "resume2.avi", "resume3.mp3"})
            if (fs::exists(Out(name)))
                fs::last_write_time(Out(name), old);
    };
    const auto untouched = [&](const char* name) { return fs::last_write_time(Out(name)) == old; };

    // Line 3 fixed (its input made), line 4 changed.
    fs::copy_file(In(), fixed);
    write(lineFor(In(), "-t 0.4 -vn -acodec libmp3lame", "resume3.mp3"));
    age();
    const CliRun second = RunCli({"--batch", list, "--jobs", "2", "--resume"});
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_NE(second.output.find("[line 1] converted by an earlier run: skipped"), std::string::npos) << second.output;
    EXPECT_NE(second.output.find("Batch: 3 of 3 converted"), std::string::npos) << second.output;
    EXPECT_NE(second.output.find("1 of them by an earlier run"), std::string::npos) << second.output;
    EXPECT_TRUE(untouched("resume1.avi"));
    EXPECT_EQ(StreamValue(Out("resume2.avi"), "v:0", "codec_name"), "mpeg4");
    EXPECT_FALSE(untouched("resume3.mp3"));
    EXPECT_EQ(second.output.find("[line 4] converted by an earlier run"), std::string::npos) << second.output;

    // An output gone: that line alone converts again; a torn last record changes nothing.
    fs::remove(Out("resume2.avi"));
    age();
    {
        std::ofstream journal(list + ".done", std::ios::app);
        journal << "3\t12ab";
    }
    const CliRun third = RunCli({"--resume", "--batch", list});
    EXPECT_EQ(third.status, 0) << third.output;
    EXPECT_TRUE(untouched("resume1.avi"));
    EXPECT_TRUE(untouched("resume3.mp3"));
    EXPECT_TRUE(fs::exists(Out("resume2.avi")));
    EXPECT_FALSE(untouched("resume2.avi"));
    EXPECT_NE(third.output.find("2 of them by an earlier run"), std::string::npos) << third.output;

    // Without --resume every line converts, and the journal starts afresh with them.
    age();
    const CliRun fresh = RunCli({"--batch", list});
    EXPECT_EQ(fresh.status, 0) << fresh.output;
    for (const char* name : {"resume1.avi", "resume2.avi", "resume3.mp3"})
        EXPECT_FALSE(untouched(name)) << name;
    const std::string journal = testsupport::ReadFile(list + ".done");
    EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 3) << journal;

    // A journal that cannot be read stops --resume before anything converts.
    fs::remove(list + ".done");
    fs::create_directory(list + ".done");
    const CliRun unreadable = RunCli({"--batch", list, "--resume"});
    EXPECT_EQ(unreadable.status, 2) << unreadable.output;
    EXPECT_NE(unreadable.output.find("is a folder"), std::string::npos) << unreadable.output;
    fs::remove(list + ".done");
    const CliRun alone = RunCli({"--resume"});
    EXPECT_EQ(alone.status, 2);
    EXPECT_NE(alone.output.find("usage: clipwright-cli --batch FILE"), std::string::npos) << alone.output;
}
