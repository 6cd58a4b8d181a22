// Reading clipwright-cli's batch files.
#include "BatchFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

// Turns a batch file into numbered lists of command-line words. ReadBatchFile hands each line to
// SplitShellWords, which walks it once, building up a word and noting in inWord whether one has
// begun. Pieces that touch join into one word, so a'b c'd gives the single word "ab cd". A line
// that cannot be split stays in the result with its error, and reading goes on.
bool SplitShellWords(const std::string& line, std::vector<std::string>& words, std::string& error)
{
    words.clear();
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Counting '\r' as a blank keeps the line ends of CRLF files out of the last word.
        if (c == ' ' || c == '\t' || c == '\r') {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else if (c == '#' && !inWord) {
            break;
        } else if (c == '\'') {
            const size_t end = line.find('\'', i + 1);
            if (end == std::string::npos) {
                error = "unterminated ' quote";
                return false;
            }
            word += line.substr(i + 1, end - i - 1);
            // Set even when nothing stood between the quotes, so '' gives an empty word rather
            // than none.
            inWord = true;
            i = end;
        } else if (c == '"') {
            size_t j = i + 1;
            for (; j < line.size() && line[j] != '"'; ++j) {
                if (line[j] == '\\' && j + 1 < line.size() && std::strchr("\"\\$`", line[j + 1]))
                    ++j;
                word += line[j];
            }
            if (j >= line.size()) {
                error = "unterminated \" quote";
                return false;
            }
            inWord = true;
            i = j;
        } else if (c == '\\') {
            if (i + 1 < line.size())
                word += line[++i];
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return true;
}

std::vector<TBatchLine> ReadBatchFile(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        throw std::runtime_error(path + ": " + std::strerror(errno));
    std::vector<TBatchLine> lines;
    std::string text;
    // The number also goes up for skipped lines, so it stays the line's place in the file.
    for (int number = 1; std::getline(file, text); ++number) {
        TBatchLine line;
        line.number = number;
        line.text = text;
        // Words split off before the bad quote are dropped, so half a command is never passed on.
        if (!SplitShellWords(text, line.words, line.error))
            line.words.clear();
        else if (line.words.empty())
            continue;
        lines.push_back(std::move(line));
    }
    if (file.bad())
        throw std::runtime_error(path + ": " + std::strerror(errno));
    return lines;
}
