// Help texts of clipwright-cli from the engine's option table, plus the few options of the command
// line itself.
#include "HelpText.h"

#include <cctype>

#include "OptionTable.h"

namespace {

constexpr size_t kWidth = 80;       // help lines are wrapped to fit this
constexpr size_t kTextColumn = 21;  // where an option's text starts

struct TOwnOption {
    const char* left;  // as shown: names and value
    const char* help;
};

// Options of the command line itself, not of the engine.
const TOwnOption kOwnOptions[] = {
    {"-join", "join all inputs into the next output"},
    {"--batch FILE", "convert every line of FILE (one command line a line, shell-style quotes, # comments)"},
    {"--jobs N|auto", "with --batch: lines converted at once, 1-4; auto (default) from the cores"},
    {"--resume", "with --batch: skip the lines an earlier run converted (noted in FILE.done) whose text is "
                 "unchanged and whose outputs are still there"},
    {"-h, --help", "this text"},
    {"--help-all", "every option with its text"},
    {"--version", "program version (libraries on standard error)"},
};

constexpr const char* kUsage =
    "usage: clipwright-cli [options] -i INPUT ... [options] [-join] OUTPUT ...\n"
    "       clipwright-cli --batch FILE [--jobs N|auto] [--resume]\n"
    "Up to 20 inputs and 20 outputs a command line.\n";

constexpr const char* kIntroduction =
    "Converts media files with the Clipwright engine. Options before an input describe that input;\n"
    "options before an output describe that output. Every output is written under a hidden name\n"
    "beside it and appears when its task ends.\n";

constexpr const char* kExamples =
    "Examples:\n"
    "  clipwright-cli -i holiday.mp4 -s 640x360 -vcodec libx264 -acodec aac holiday-small.mp4\n"
    "  clipwright-cli -i talk.mkv -ss 60 -t 30 -vn -acodec libmp3lame -ab 128000 excerpt.mp3\n"
    "  clipwright-cli -i part1.avi -i part2.avi -vcodec mpeg4 -acodec mp2 -join whole.avi\n"
    "  clipwright-cli -i film.mov -vcodec libx264 -crf 20 -acodec aac film.mp4\n"
    "  clipwright-cli -i clip.mp4 -vcodec libx264 -acodec aac -ab 96000 -fit 25M for-chat.mp4\n"
    "  clipwright-cli -i phone.mp4 -ss 120.5 -t 300 -smartcut -vcodec copy -acodec copy part.mp4\n";

constexpr const char* kLibraryNames =
    "Any other name goes to the encoders' and formats' own options\n"
    "(-g 250, -bf 2, -preset slow ...); a name none of them knows is ignored\n"
    "with a warning.\n";

constexpr const char* kExitStatus =
    "Exit status: 0 done, 1 failed (with --batch: any line failed), 2 bad command line,\n"
    "3 stopped.\n";

std::string LeftPart(const TOptionRow& row)
{
    std::string left = std::string("-") + row.name;
    if (*row.valueName)
        left += std::string(" ") + row.valueName;
    return left;
}

// Words of text appended to out, which stands at column; lines wrap at kWidth and go on at indent.
void AppendWrapped(std::string& out, size_t column, const std::string& text, size_t indent)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        const size_t length = end - start;
        if (column > indent && column + 1 + length > kWidth) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (column > indent) {
            out += ' ';
            ++column;
        }
        out.append(text, start, length);
        column += length;
        start = end + 1;
    }
    out += '\n';
}

// "  -left   text", the text in its column (on the next line when the left part is too long).
void AppendOption(std::string& out, const std::string& left, const char* help)
{
    std::string line = "  " + left;
    if (line.size() + 2 > kTextColumn) {
        out += line + "\n";
        line.clear();
    }
    line.resize(kTextColumn, ' ');
    out += line;
    AppendWrapped(out, kTextColumn, help, kTextColumn);
}

// Names wrapped into lines, each line indented by two.
void AppendNames(std::string& out, const std::string& names)
{
    out += "  ";
    AppendWrapped(out, 2, names, 2);
}

// troff: a backslash printed as such, a minus where a word starts (an option name), and a line
// that would start with a control character kept as text.
std::string Troff(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\')
            out += "\\e";
        else if (c == '-' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '(' || text[i - 1] == '/'))
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out.insert(0, "\\&");
    return out;
}

// A help text as a sentence: capital first letter, full stop.
std::string Sentence(const char* help)
{
    std::string text(help);
    if (!text.empty())
        text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    if (!text.empty() && text.back() != '.')
        text += '.';
    return text;
}

}  // namespace

std::string ShortHelpText()
{
    std::string out = std::string(kUsage) + "\n" + kIntroduction + "\nMain options (the engine's names):\n";
    std::string others;
    for (const TOptionRow& row : TEngineOptions::Rows()) {
        if (row.main)
            AppendOption(out, LeftPart(row), row.help);
        else
            others += (others.empty() ? "-" : " -") + std::string(row.name);
    }
    for (const TOwnOption& own : kOwnOptions)
        AppendOption(out, own.left, own.help);
    out += std::string("\n") + kExamples + "\nMore options (--help-all describes each):\n";
    AppendNames(out, others);
    out += std::string(kLibraryNames) + "\n" + kExitStatus;
    return out;
}

std::string FullHelpText()
{
    std::string out = std::string(kUsage) + "\n" + kIntroduction + "\nCommand line:\n";
    for (const TOwnOption& own : kOwnOptions)
        AppendOption(out, own.left, own.help);
    bool first = true;
    TOptionTopic topic{};
    for (const TOptionRow& row : TEngineOptions::Rows()) {
        if (first || row.topic != topic) {
            out += std::string("\n") + TEngineOptions::TopicTitle(row.topic) + ":\n";
            topic = row.topic;
            first = false;
        }
        AppendOption(out, LeftPart(row), row.help);
    }
    out += std::string("\n") + kLibraryNames + "\n" + kExamples + "\n" + kExitStatus;
    return out;
}

std::string ManualOptionsText()
{
    std::string out;
    bool first = true;
    TOptionTopic topic{};
    for (const TOptionRow& row : TEngineOptions::Rows()) {
        if (first || row.topic != topic) {
            out += std::string(".SS \"") + TEngineOptions::TopicTitle(row.topic) + "\"\n";
            topic = row.topic;
            first = false;
        }
        out += ".TP\n";
        if (*row.valueName)
            out += std::string(".BI \\-") + row.name + " \" " + Troff(row.valueName) + "\"\n";
        else
            out += std::string(".B \\-") + row.name + "\n";
        out += Troff(Sentence(row.help)) + "\n";
    }
    return out;
}
