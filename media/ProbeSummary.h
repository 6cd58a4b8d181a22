// What adding a file learns of it in one open-report-close, and the plain text form in which the
// probe helper hands it back to the program. The form is line based: "key value" with the value's
// backslashes and line breaks escaped, every key once, closed by a line "end".
#pragma once

#include <cstdint>
#include <string>

class TAVProbe;

struct TProbeSummary {
    bool Opened = false;
    std::string Failure;       // the probe's error text when it could not open the file
    std::string Report;        // the probe's text report
    std::int64_t Duration = 0; // µs
    int AudioStreams = 0;
    int VideoStreams = 0;
    int Width = 0, Height = 0; // first video stream
    int SubtitleStreams = 0;

    bool operator==(const TProbeSummary&) const = default;
};

// One open-report-close of path; never throws (a library failure becomes Failure).
TProbeSummary SummariseFile(TAVProbe& probe, const std::string& path);

// The text form, ending with the line "end".
std::string SerialiseSummary(const TProbeSummary& summary);
// Reads one text form; false when a key is missing, repeated, unknown or malformed.
bool ParseSummary(const std::string& text, TProbeSummary& summary);

// One line's value with backslashes and line breaks escaped, and back (false on a bad escape).
std::string EscapeLine(const std::string& value);
bool UnescapeLine(const std::string& line, std::string& value);
