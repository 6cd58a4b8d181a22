// The probe in helper processes: a file's summary comes back from the helper exactly as the probe in
// this process makes it; a file that crashes or hangs its helper is refused with the reason while
// the files beside it are probed as usual; without a helper the fallback answers.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "AVProbe.h"
#include "Fixtures.h"
#include "ProbeHelperPool.h"
#include "ProbeSummary.h"

namespace fs = std::filesystem;

// Found by the test macros beside the record, for readable failures.
std::ostream& operator<<(std::ostream& out, const TProbeSummary& s)
{
    // The report appears only by its size, so two records whose reports differ at equal length
    // print alike.
    return out << "{opened " << s.Opened << ", failure '" << s.Failure << "', duration " << s.Duration << ", audio "
               << s.AudioStreams << ", video " << s.VideoStreams << ", subtitle " << s.SubtitleStreams << ", " << s.Width << "x" << s.Height
               << ", report of " << s.Report.size() << " bytes}";
}

namespace {

TEST(ProbeSummaryText, EveryFieldComesBackUnchanged)
{
    // The text form has one field per line and closes with "end", so line breaks and backslashes
    // inside a value must be escaped. The failure "end\nopened 1" would otherwise end the record
    // early and begin another, and a backslash followed by n must not come back as a line break. A
    // subtitle count left out keeps its default.
    const TProbeSummary cases[] = {
        {},
        {true, "", "File Name: a.mp4\r\nDuration: 00:00:01.000\r\n", 1000000, 1, 1, 160, 120},
        {false, "/tmp/x y\\z: Unknown format", "", -1, 0, 0, 0, 0},
        {true, "", "Subtitle: subrip\r\n", 2000000, 2, 1, 64, 48, 3},
        {true, "", "line\nbreak \\n and \\\\ and end\\", INT64_MAX, 3, 2, 7680, 4320},
        {true, "", "\n\n\r\r\\", INT64_MIN, -1, -1, -1, -1},
        {false, "end\nopened 1", "end", 0, 0, 0, 0, 0},
    };
    for (const TProbeSummary& summary : cases) {
        const std::string text = SerialiseSummary(summary);
        TProbeSummary read;
        read.Opened = !summary.Opened;  // so a parse that fills nothing cannot pass
        ASSERT_TRUE(ParseSummary(text, read)) << text;
        EXPECT_EQ(read, summary) << text;
    }
}

TEST(ProbeSummaryText, DamagedAnswersAreRefused)
{
    const std::string whole = SerialiseSummary({true, "", "report", 5, 1, 0, 0, 0});
    // Removes the first occurrence of a line. The line must be in the text: if it is not, find
    // gives npos and erase throws.
    const auto without = [&whole](const std::string& line) {
        std::string text = whole;
        text.erase(text.find(line), line.size());
        return text;
    };
    // One kind of damage each: missing lines, text after the end, a repeated or unknown field in
    // place of another, and values or escapes that do not parse. The numbers given to replace are
    // the lengths of the texts searched for, 8 for "opened 1", and must change with them.
    const std::string cases[] = {
        "",
        without("end\n"),
        without("height 0\n"),
        without("subtitle 0\n"),
        whole + "opened 1\n",
        without("width 0\n") + "height 0\n",
        without("width 0\n").replace(whole.find("opened"), 0, "colour 3\n"),
        std::string(whole).replace(whole.find("opened 1"), 8, "opened 2"),
        std::string(whole).replace(whole.find("duration 5"), 10, "duration 5s"),
        std::string(whole).replace(whole.find("audio 1"), 7, "audio"),
        std::string(whole).replace(whole.find("report report"), 13, "report bad\\escape"),
    };
    for (const std::string& text : cases) {
        TProbeSummary read;
        EXPECT_FALSE(ParseSummary(text, read)) << text;
    }
}

class ProbeHelper : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixtures::LoadLibraries();
        folder = fs::path(fixtures::Folder()) / ("helper_" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        // Helper processes inherit the environment, so variables left behind would make the
        // helpers of later tests crash or hang as well.
        unsetenv("CLIPWRIGHT_PROBE_TEST_CRASH");
        unsetenv("CLIPWRIGHT_PROBE_TEST_HANG");
        fs::remove_all(folder);
    }

    std::string Copy(const std::string& from, const std::string& name)
    {
        const fs::path to = folder / name;
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        return to.string();
    }

    TProbeSummary InProcess(const std::string& path) { return SummariseFile(probe, path); }

    TProbeHelperPool::Fallback NoFallback()
    {
        // For tests in which each file must be answered by a helper: a call is recorded as a
        // failure, and the empty summary lets the batch go on.
        return [](const std::string& path) {
            ADD_FAILURE() << "fell back for " << path;
            return TProbeSummary{};
        };
    }

    fs::path folder;
    TAVProbe probe;
};

// One batch of every kind, two helpers at once: the broken files are refused with their reason and
// every other file's summary equals the one made in this process.
TEST_F(ProbeHelper, BrokenFilesAreRefusedAndTheOthersGoOn)
{
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(29);
    std::string noise(4096, '\0');
    for (char& c : noise)
        c = char(random());
    const std::string garbage = (folder / "noise.avi").string();
    ASSERT_TRUE(fixtures::WriteFile(garbage, noise));
    // Set before the pool exists, because a process receives its environment when it starts. The
    // values are the beginnings of the file names below that are to crash or hang their helper.
    setenv("CLIPWRIGHT_PROBE_TEST_CRASH", "crashes-", 1);
    setenv("CLIPWRIGHT_PROBE_TEST_HANG", "hangs-", 1);

    // The noise and the missing file have no refusal text: they are ordinary failures that the
    // helper survives, so their answer must equal the one made in this process.
    const struct {
        const char* what;
        std::string path;
        const char* refusal;  // nullptr: as in this process
    } cases[] = {
        {"mp4", fixtures::Mp4(), nullptr},
        {"crash", Copy(fixtures::Mp4(), "crashes-here.mp4"), ProbeCrashedText},
        {"garbage", garbage, nullptr},
        {"file after a crash", fixtures::Mkv(), nullptr},
        {"missing", (folder / "gone.mkv").string(), nullptr},
        {"hang", Copy(fixtures::Mp3(), "hangs-here.mp3"), ProbeHungText},
        {"sound", fixtures::Mp3(), nullptr},
        {"name with a line break", Copy(fixtures::Wav(), "two\nlines \\n.wav"), nullptr},
        {"picture", fixtures::Jpeg(), nullptr},
        {"crash again", Copy(fixtures::Avi(), "crashes-too.avi"), ProbeCrashedText},
        {"last", fixtures::Avi(), nullptr},
    };
    std::vector<std::string> paths;
    for (const auto& c : cases)
        paths.push_back(c.path);

    // Two helpers share eleven files, and three seconds is how long one may take over a file
    // before it counts as hung.
    TProbeHelperPool pool({CLIPWRIGHT_PROBE_HELPER, 2, std::chrono::seconds(3)});
    int idled = 0;
    const std::vector<TProbeSummary> found = pool.ProbeAll(paths, NoFallback(), [&idled] { ++idled; });
    ASSERT_EQ(found.size(), std::size(cases));
    EXPECT_GT(idled, 0);  // the hang alone takes three seconds of waiting
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        if (cases[i].refusal) {
            // A refused file carries the reason and nothing else; all counts and sizes are zero.
            EXPECT_EQ(found[i], (TProbeSummary{false, cases[i].refusal, "", 0, 0, 0, 0, 0}));
            continue;
        }
        const TProbeSummary here = InProcess(cases[i].path);
        EXPECT_EQ(found[i], here);
    }
    // Equality alone would also hold if both sides failed, so files known to be good, at rows 0,
    // 3, 6 and 10, must really have opened.
    EXPECT_TRUE(found[0].Opened && found[3].Opened && found[6].Opened && found[10].Opened);
    EXPECT_FALSE(found[2].Opened || found[4].Opened);
    EXPECT_FALSE(found[4].Failure.empty());
}

// Many files over several helpers come back in their own order.
TEST_F(ProbeHelper, ManyFilesKeepTheirOrder)
{
    const std::vector<std::string> kinds = {fixtures::Mp4(), fixtures::Mkv(), fixtures::Mp3(), fixtures::Wav(),
        fixtures::Avi(), fixtures::Flv(), fixtures::Ts()};
    std::vector<std::string> paths;
    // Seven kinds three times over, so neighbouring files differ in kind and an answer put in the
    // wrong place shows.
    for (int i = 0; i < 21; ++i)
        paths.push_back(kinds[size_t(i) % kinds.size()]);
    TProbeHelperPool pool({CLIPWRIGHT_PROBE_HELPER, 3, std::chrono::seconds(20)});
    const std::vector<TProbeSummary> found = pool.ProbeAll(paths, NoFallback());
    ASSERT_EQ(found.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(found[i], InProcess(paths[i])) << paths[i];
    // The helpers wait for the next call, which they answer as well.
    EXPECT_EQ(pool.RunningHelpers(), 3);
    // The last five files backwards, so the second call asks for a different order than the first.
    const std::vector<std::string> again(paths.rbegin(), paths.rbegin() + 5);
    const std::vector<TProbeSummary> second = pool.ProbeAll(again, NoFallback());
    ASSERT_EQ(second.size(), again.size());
    for (size_t i = 0; i < again.size(); ++i)
        EXPECT_EQ(second[i], InProcess(again[i])) << again[i];
    // Five files need no new helper, and none has ended in between.
    EXPECT_EQ(pool.RunningHelpers(), 3);
    EXPECT_TRUE(pool.ProbeAll({}, NoFallback()).empty());

    // One file starts one helper.
    TProbeHelperPool fresh({CLIPWRIGHT_PROBE_HELPER, 3, std::chrono::seconds(20)});
    // Up to three helpers are allowed, but they are started by need, so a single file leaves one
    // running.
    EXPECT_EQ(fresh.ProbeAll({fixtures::Mp3()}, NoFallback()).at(0), InProcess(fixtures::Mp3()));
    EXPECT_EQ(fresh.RunningHelpers(), 1);
}

// A helper that cannot start leaves each file to the fallback.
TEST_F(ProbeHelper, WithoutAHelperTheFallbackAnswers)
{
    const std::vector<std::string> paths = {fixtures::Mp4(), (folder / "gone.mkv").string(), fixtures::Mp3()};
    // Two ways to fail at the start: a path with no file behind it, and a folder, which exists but
    // cannot be executed.
    for (const std::string& helper : {(folder / "no-such-helper").string(), folder.string()}) {
        TProbeHelperPool pool({helper, 2, std::chrono::seconds(20)});
        std::vector<std::string> asked;
        const std::vector<TProbeSummary> found = pool.ProbeAll(paths, [&](const std::string& path) {
            asked.push_back(path);
            return InProcess(path);
        });
        // The fallback is asked exactly once for each file and in the given order, the missing
        // file included.
        EXPECT_EQ(asked, paths);
        EXPECT_EQ(pool.RunningHelpers(), 0);
        ASSERT_EQ(found.size(), paths.size());
        for (size_t i = 0; i < paths.size(); ++i)
            EXPECT_EQ(found[i], InProcess(paths[i]));
    }
}

// Helpers that misbehave: each costs only the file it was given, with the reason.
TEST_F(ProbeHelper, AHelperThatMisbehavesOnlyLosesItsFile)
{
    // A helper first prints "ready", then answers each line it reads with lines closed by "end".
    // "answers before ready" writes only after reading a line, so its garbled text can come about
    // only if the path is sent without waiting for "ready". "writes without end" prints a
    // character every tenth of a second, so the limit must cover the whole answer and not the
    // silence between bytes.
    const struct {
        const char* what;
        const char* script;
        const char* refusal;
    } cases[] = {
        {"ends at once", "exit 0", ProbeCrashedText},
        {"never ready", "exec sleep 30", ProbeNotStartedText},
        {"answers before ready", "while read l; do echo opened 0; echo end; done", ProbeGarbledText},
        {"answers nonsense", "echo ready; while read l; do echo nonsense; echo end; done", ProbeGarbledText},
        {"writes without end", "echo ready; while read l; do while :; do printf x; sleep 0.1; done; done",
            ProbeHungText},
    };
    const std::vector<std::string> paths = {fixtures::Mp4(), fixtures::Mp3(), fixtures::Wav()};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string helper = (folder / "helper.sh").string();
        // The temporary stream closes at the end of this statement. The script is then complete
        // and no longer open for writing, without which the system could refuse to run it.
        std::ofstream(helper) << "#!/bin/sh\n" << c.script << "\n";
        fs::permissions(helper, fs::perms::owner_all);
        // Both time limits are one second, so the cases that wait end soon, well before the 30
        // seconds one script sleeps.
        TProbeHelperPool pool({helper, 2, std::chrono::seconds(1), std::chrono::seconds(1)});
        const std::vector<TProbeSummary> found = pool.ProbeAll(paths, NoFallback());
        ASSERT_EQ(found.size(), paths.size());
        // All three files get the same reason, so a new helper has to take over after each loss.
        // The fallback stays unused, since these helpers do start, unlike those of the test
        // before.
        for (const TProbeSummary& summary : found)
            EXPECT_EQ(summary, (TProbeSummary{false, c.refusal, "", 0, 0, 0, 0, 0}));
    }
}

}  // namespace
