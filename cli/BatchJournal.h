// The journal of clipwright-cli --batch FILE: FILE.done beside it, one record per line that
// converted: its line number, a hash of its text and its outputs. --resume skips a line whose record
// matches its number and text and whose outputs are all still there. Records are appended and
// flushed one by one, so a killed run loses at most the record it was writing (a torn last record is
// ignored and its line converts again).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TJournalRecord {
    int line = 0;
    std::uint64_t hash = 0;            // LineHash of the line's text
    std::vector<std::string> outputs;  // absolute paths

    bool operator==(const TJournalRecord&) const = default;
};

std::uint64_t LineHash(const std::string& text);
std::string JournalPath(const std::string& batchFile);

// One record as a line of text (with its line break) and back; false for a damaged line.
std::string JournalRecordText(const TJournalRecord& record);
bool ParseJournalRecord(const std::string& text, TJournalRecord& record);

// The records of the journal at path: none when it does not exist; damaged lines are left out.
// Throws std::runtime_error when it exists but cannot be read.
std::vector<TJournalRecord> ReadJournal(const std::string& path);

// Whether a record says the line (number, text hash, outputs) finished and its outputs still exist.
bool FinishedEarlier(const std::vector<TJournalRecord>& records, const TJournalRecord& line);

class TBatchJournal {
public:
    // Opens the journal for appending; a fresh run (keep false) empties it first. On failure
    // Error() says why and Append does nothing.
    TBatchJournal(const std::string& path, bool keep);
    ~TBatchJournal();
    TBatchJournal(const TBatchJournal&) = delete;
    TBatchJournal& operator=(const TBatchJournal&) = delete;

    // Appends one record and flushes it to the disk; false with Error() on failure.
    bool Append(const TJournalRecord& record);
    const std::string& Error() const { return error_; }

private:
    std::string path_;
    int fd_ = -1;
    std::string error_;
};
