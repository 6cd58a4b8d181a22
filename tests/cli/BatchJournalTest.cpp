// The batch journal's records: read back as written, torn or damaged lines left out, and a line
// counted as finished only while its text and outputs match and the outputs exist.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "BatchJournal.h"

namespace fs = std::filesystem;

// Checks the journal from one record up to the whole file: text written and parsed back, damaged
// text refused, then a journal on disk written, reopened and read. A record is a line number, a
// hash in hexadecimal and the output paths, separated by tabs and ended by a line break.
// FinishedEarlier compares a line with the records read and looks for its outputs on disk.
TEST(BatchJournal, RecordsComeBackAsWritten)
{
    // Tabs and line breaks separate fields and records, so paths holding them must be escaped. The
    // second path has both a real line break and a backslash followed by n, which must not come
    // back as the same thing.
    const TJournalRecord cases[] = {
        {1, 0, {"/a.avi"}},
        {7, LineHash("-i x.avi y.avi"), {"/out/with\ttab", "/out/with\nbreak \\n", "/out/plain name.mp4"}},
        {123456, UINT64_MAX, {"/r\r\\"}},
    };
    for (const TJournalRecord& record : cases) {
        TJournalRecord read;
        ASSERT_TRUE(ParseJournalRecord(JournalRecordText(record), read)) << JournalRecordText(record);
        EXPECT_EQ(read, record);
    }
    // One extra blank changes the hash: the text counts as written.
    EXPECT_NE(LineHash("-i a.avi b.avi"), LineHash("-i a.avi  b.avi"));
}

TEST(BatchJournal, DamagedRecordsAreLeftOut)
{
    const std::string cases[] = {
        "",
        "1\tff\t/a.avi",  // torn: no line break
        "1\tff\n",        // no output
        "0\tff\t/a.avi\n",
        "x\tff\t/a.avi\n",
        "1\tfg\t/a.avi\n",
        "1\tff\t/a\\q.avi\n",
        "1\tff\t\n",
        "1\t\t/a.avi\n",
    };
    for (const std::string& text : cases) {
        TJournalRecord read;
        EXPECT_FALSE(ParseJournalRecord(text, read)) << text;
    }
}

TEST(BatchJournal, ALineIsFinishedWhileItsRecordMatchesAndItsOutputsExist)
{
    const fs::path folder = fs::temp_directory_path() / ("journal_" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string a = (folder / "a.avi").string(), b = (folder / "b.mp3").string();
    std::ofstream(a) << "a";
    std::ofstream(b) << "b";
    const std::string path = JournalPath((folder / "jobs.txt").string());
    EXPECT_EQ(path, (folder / "jobs.txt.done").string());
    {
        TBatchJournal fresh(path, false);
        ASSERT_TRUE(fresh.Error().empty()) << fresh.Error();
        ASSERT_TRUE(fresh.Append({2, 0xabc, {a, b}}));
    }
    {
        // Passing true keeps the earlier record; the block above has closed the file by then.
        TBatchJournal kept(path, true);
        ASSERT_TRUE(kept.Append({4, 0xdef, {b}}));
    }
    std::ofstream(path, std::ios::app) << "5\t1\t" << a;  // torn by a cut
    const std::vector<TJournalRecord> records = ReadJournal(path);
    ASSERT_EQ(records.size(), 2u);

    const struct {
        const char* what;
        TJournalRecord line;
        bool finished;
    } cases[] = {
        {"as recorded", {2, 0xabc, {a, b}}, true},
        {"the other record", {4, 0xdef, {b}}, true},
        {"text changed", {2, 0xabd, {a, b}}, false},
        {"moved to another line", {3, 0xabc, {a, b}}, false},
        {"other outputs", {2, 0xabc, {a}}, false},
        {"torn record", {5, 1, {a}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FinishedEarlier(records, c.line), c.finished) << c.what;
    // The same line counted as finished a moment ago; losing one of its two outputs is enough to
    // undo that.
    fs::remove(b);
    EXPECT_FALSE(FinishedEarlier(records, {2, 0xabc, {a, b}}));

    // A fresh run empties the journal.
    TBatchJournal fresh(path, false);
    EXPECT_TRUE(ReadJournal(path).empty());
    EXPECT_TRUE(ReadJournal((folder / "none.done").string()).empty());
    fs::remove_all(folder);
}
