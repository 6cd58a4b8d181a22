// The batch file of clipwright-cli --batch: one conversion a line, in the command line's own
// syntax with shell-style quoting; blank lines and lines starting with '#' are skipped.
#pragma once

#include <string>
#include <vector>

struct TBatchLine {
    int number = 0;                  // 1-based line number in the file
    std::vector<std::string> words;  // the arguments, quotes removed
    std::string error;               // why the line cannot be read; words are empty then
    std::string text;                // the line as written (what --resume compares)
};

// Splits one line into words: '...' keeps everything literally, "..." keeps all but \" \\ \$ \`,
// a backslash outside quotes escapes the next character, and an unquoted '#' at the start of a
// word begins a comment. Returns false with error set for an unterminated quote.
bool SplitShellWords(const std::string& line, std::vector<std::string>& words, std::string& error);

// The lines of a batch file that hold a conversion. Throws std::runtime_error when the file
// cannot be read.
std::vector<TBatchLine> ReadBatchFile(const std::string& path);
