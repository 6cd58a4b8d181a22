// FILE.done of clipwright-cli --batch: "LINE<tab>HASH<tab>OUTPUT..." a record, each field escaped.
#include "BatchJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

// Keeps a record of converted batch lines on disk and reads it back to tell which ones are done.
// TBatchJournal::Append writes a record as JournalRecordText formats it; ReadJournal passes each
// line to ParseJournalRecord, and FinishedEarlier compares the results with a line about to run.
// Escape and Unescape must mirror each other: with tabs and line breaks escaped inside outputs, a
// raw tab can only separate fields and a raw line break can only end a record.
std::string Escape(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\t': escaped += "\\t"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

bool Unescape(const std::string& text, std::string& plain)
{
    plain.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            plain += text[i];
            continue;
        }
        // A backslash at the very end has lost its second half, so the field counts as damaged.
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case '\\': plain += '\\'; break;
        case 't': plain += '\t'; break;
        case 'n': plain += '\n'; break;
        case 'r': plain += '\r'; break;
        default: return false;
        }
    }
    return true;
}

// Empty fields are kept: "5<tab>ab<tab>" gives "5", "ab" and "", and ParseJournalRecord then
// rejects the empty output.
std::vector<std::string> SplitAtTabs(const std::string& text)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = text.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(text.substr(start, tab - start));
    fields.push_back(text.substr(start));
    return fields;
}

}  // namespace

std::uint64_t LineHash(const std::string& text)
{
    std::uint64_t hash = 14695981039346656037ull;  // 64-bit FNV-1a
    // Unsigned, so bytes above 127 are not sign-extended and the hash is the same on every
    // platform. Hashes are stored in journals, so a change to this function makes existing records
    // stop matching.
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string JournalPath(const std::string& batchFile)
{
    return batchFile + ".done";
}

std::string JournalRecordText(const TJournalRecord& record)
{
    // 64 bits take at most 16 hex digits. to_chars writes no terminating zero, so the string is
    // built from the end pointer.
    char hash[17];
    const auto end = std::to_chars(hash, hash + sizeof hash, record.hash, 16).ptr;
    std::string text = std::to_string(record.line) + '\t' + std::string(hash, end);
    for (const std::string& output : record.outputs)
        text += '\t' + Escape(output);
    return text + '\n';
}

bool ParseJournalRecord(const std::string& text, TJournalRecord& record)
{
    if (text.empty() || text.back() != '\n')
        return false;  // torn: the run ended while writing it
    const std::vector<std::string> fields = SplitAtTabs(text.substr(0, text.size() - 1));
    // Line number, hash and at least one output; without an output FinishedEarlier would have no
    // file to check.
    if (fields.size() < 3)
        return false;
    TJournalRecord read;
    // The whole field must be a number that fits its type: "12x", an empty field and an
    // overflowing value all fail.
    const auto number = [](const std::string& field, auto& value, int base) {
        const char* end = field.data() + field.size();
        const auto [stop, error] = std::from_chars(field.data(), end, value, base);
        return !field.empty() && error == std::errc() && stop == end;
    };
    if (!number(fields[0], read.line, 10) || read.line < 1 || !number(fields[1], read.hash, 16))
        return false;
    for (size_t i = 2; i < fields.size(); ++i) {
        std::string output;
        if (!Unescape(fields[i], output) || output.empty())
            return false;
        read.outputs.push_back(std::move(output));
    }
    // Assigned only once every field has passed, so the caller's record is untouched on failure.
    record = std::move(read);
    return true;
}

std::vector<TJournalRecord> ReadJournal(const std::string& path)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // A missing journal just means nothing has been converted yet. Other status errors fall
    // through to the open below, which reports them.
    if (status.type() == std::filesystem::file_type::not_found)
        return {};
    if (status.type() == std::filesystem::file_type::directory)
        throw std::runtime_error(path + ": is a folder, not a journal");
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error(path + ": " + std::strerror(errno));
    std::vector<TJournalRecord> records;
    std::string text;
    while (std::getline(file, text)) {
        if (!file.eof())
            text += '\n';  // getline took it; a last line without one stays torn
        TJournalRecord record;
        if (ParseJournalRecord(text, record))
            records.push_back(std::move(record));
    }
    // The loop ends the same way at the end of the file and on a read error; only bad() tells them
    // apart.
    if (file.bad())
        throw std::runtime_error(path + ": " + std::strerror(errno));
    return records;
}

bool FinishedEarlier(const std::vector<TJournalRecord>& records, const TJournalRecord& line)
{
    for (const TJournalRecord& record : records) {
        // Compares number, hash and outputs, the outputs in the same order, so a line that was
        // moved, edited or given another output converts again.
        if (record != line)
            continue;
        bool present = true;
        for (const std::string& output : record.outputs) {
            std::error_code error;
            // The overload with an error code does not throw: an output that cannot be examined
            // counts as gone.
            present = present && std::filesystem::is_regular_file(output, error);
        }
        if (present)
            return true;
    }
    return false;
}

TBatchJournal::TBatchJournal(const std::string& path, bool keep) : path_(path)
{
    // O_TRUNC is what empties the journal for a fresh run; with keep the old records stay and new
    // ones follow them.
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (keep ? 0 : O_TRUNC), 0644);
    if (fd_ < 0)
        error_ = path + ": " + std::strerror(errno);
}

TBatchJournal::~TBatchJournal()
{
    if (fd_ >= 0)
        close(fd_);
}

bool TBatchJournal::Append(const TJournalRecord& record)
{
    if (fd_ < 0)
        return false;
    // One write of the whole record: with O_APPEND it lands after every earlier one, never inside.
    const std::string text = JournalRecordText(record);
    const ssize_t written = write(fd_, text.data(), text.size());
    // A record counts as written only after fdatasync, so a true result means it should outlast a
    // crash of the machine too.
    if (written < 0 || fdatasync(fd_) != 0) {
        error_ = path_ + ": " + std::strerror(errno);
        return false;
    }
    // A short write sets no errno, so this case needs a message of its own.
    if (size_t(written) != text.size()) {
        error_ = path_ + ": the disk is full";
        return false;
    }
    return true;
}
