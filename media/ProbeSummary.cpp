// The summary of a file for the list, and its text form for the probe helper.
#include "ProbeSummary.h"

#include <charconv>
#include <exception>
#include <map>
#include <sstream>

#include "AVProbe.h"

// Condenses one media file into a flat record and carries that record between processes as lines
// of text. SummariseFile opens the file, copies what the probe reports and closes it again, and a
// thrown error becomes a failure text. SerialiseSummary escapes the free-text values so that they
// stay on one line, and ParseSummary undoes this and converts the numbers strictly. Writer and
// reader share nine keys as plain literals, so a new field needs a line in both and a higher count
// in the parser.
TProbeSummary SummariseFile(TAVProbe& probe, const std::string& path)
{
    TProbeSummary summary;
    try {
        if (!probe.OpenMedia(path)) {
            summary.Failure = probe.LastFailure();
            return summary;
        }
        summary.Opened = true;
        summary.Report = probe.InfoReport();
        TFileStreamInfo file;
        if (probe.FileSummary(file))
            summary.Duration = file.Duration;
        summary.AudioStreams = probe.AudioStreamCount();
        summary.VideoStreams = probe.VideoStreamCount();
        summary.SubtitleStreams = probe.SubtitleStreamCount();
        TVideoStreamInfo video;
        // An audio file has no video stream and keeps its size at 0 x 0.
        if (summary.VideoStreams > 0 && probe.VideoStreamSummary(video)) {
            summary.Width = video.Width;
            summary.Height = video.Height;
        }
    } catch (const std::exception& error) {
        // An exception after a successful open still counts as a failure; values copied before it,
        // such as Report, stay in the record.
        summary.Opened = false;
        summary.Failure = error.what();
    }
    probe.CloseMedia();
    return summary;
}

std::string EscapeLine(const std::string& value)
{
    std::string line;
    line.reserve(value.size());
    for (char c : value) {
        // The backslash has to be doubled too, or the plain text C:\new would come back with a
        // line break in it.
        if (c == '\\')
            line += "\\\\";
        else if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else
            line += c;
    }
    return line;
}

// Decodes into value as it goes, so after false value holds the part before the bad escape.
bool UnescapeLine(const std::string& line, std::string& value)
{
    value.clear();
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\') {
            value += line[i];
            continue;
        }
        // Steps onto the escaped character; a backslash at the very end has none and makes the
        // line malformed.
        if (++i == line.size())
            return false;
        switch (line[i]) {
        case '\\': value += '\\'; break;
        case 'n': value += '\n'; break;
        case 'r': value += '\r'; break;
        default: return false;
        }
    }
    return true;
}

std::string SerialiseSummary(const TProbeSummary& summary)
{
    std::ostringstream text;
    text << "opened " << (summary.Opened ? 1 : 0) << '\n'
         << "failure " << EscapeLine(summary.Failure) << '\n'
         << "report " << EscapeLine(summary.Report) << '\n'
         << "duration " << summary.Duration << '\n'
         << "audio " << summary.AudioStreams << '\n'
         << "video " << summary.VideoStreams << '\n'
         << "subtitle " << summary.SubtitleStreams << '\n'
         << "width " << summary.Width << '\n'
         << "height " << summary.Height << '\n'
         << "end\n";
    return text.str();
}

namespace {

template <typename Number>
bool ReadNumber(const std::string& text, Number& number)
{
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    // from_chars stops at the first character that does not fit, so "12x" leaves stop before end
    // and is refused, as are an overflow and an empty text.
    return error == std::errc() && stop == end && !text.empty();
}

}  // namespace

bool ParseSummary(const std::string& text, TProbeSummary& summary)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string line;
    bool ended = false;
    while (std::getline(lines, line)) {
        if (ended)
            return false;  // nothing may follow the end
        if (line == "end") {
            ended = true;
            continue;
        }
        // The first blank ends the key, so values may contain blanks, and an empty failure text,
        // written as "failure" and one blank, reads back as empty.
        const size_t blank = line.find(' ');
        if (blank == std::string::npos)
            return false;
        std::string value;
        if (!UnescapeLine(line.substr(blank + 1), value))
            return false;
        if (!values.emplace(line.substr(0, blank), std::move(value)).second)
            return false;
    }
    // Repeated keys were refused above, so nine entries plus nine successful lookups below mean
    // exactly the known set.
    if (!ended || values.size() != 9)
        return false;
    TProbeSummary read;
    int opened = -1;
    try {
        read.Failure = values.at("failure");
        read.Report = values.at("report");
        if (!ReadNumber(values.at("opened"), opened) || (opened != 0 && opened != 1)
            || !ReadNumber(values.at("duration"), read.Duration)
            || !ReadNumber(values.at("audio"), read.AudioStreams)
            || !ReadNumber(values.at("video"), read.VideoStreams)
            || !ReadNumber(values.at("subtitle"), read.SubtitleStreams)
            || !ReadNumber(values.at("width"), read.Width) || !ReadNumber(values.at("height"), read.Height))
            return false;
    } catch (const std::out_of_range&) {
        return false;  // an unknown key took a known one's place
    }
    read.Opened = opened == 1;
    // Assigned last, so the caller's summary is unchanged when parsing fails.
    summary = std::move(read);
    return true;
}
