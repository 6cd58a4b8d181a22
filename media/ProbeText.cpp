// Report text rules of the probe, kept free of library calls so a table of cases can test them.
#include "ProbeText.h"
#include "TextFormat.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <map>

extern "C" {
#include <libavutil/error.h>
}

namespace probe_text {

namespace {
// Turns raw sizes, times, rates, tags and codec names into the exact wording of the probe's
// report. The functions keep no state between calls apart from a constant table of tag names, so
// equal input gives equal text, except that the UTC offset depends on the system's zone. That
// offset is fetched separately and passed in, which keeps the time stamp formatting independent of
// the machine. Tag blocks are built from the name lookup and the line flattening, and codec names
// rely on trimming to recognise blank ones.
constexpr std::int64_t kNoValue = INT64_MIN;
constexpr std::int64_t kGigabyte = 1073741824;
constexpr std::int64_t kMegabyte = 1048576;
}  // namespace

std::string FileSizeText(std::int64_t bytes)
{
    // The limits are strict: 1024 stays "1024 Byte" and 1048576 becomes "1024.00 KB". Negative
    // sizes fall through to the byte form.
    if (bytes > kGigabyte)
        return Printf("%.2f GB", double(bytes) / kGigabyte);
    if (bytes > kMegabyte)
        return Printf("%.2f MB", double(bytes) / kMegabyte);
    if (bytes > 1024)
        return Printf("%.2f KB", double(bytes) / 1024);
    return Printf("%lld Byte", static_cast<long long>(bytes));
}

std::string DurationText(std::int64_t microseconds)
{
    if (microseconds == kNoValue || microseconds < 0)
        return "N/A";
    const std::int64_t seconds = microseconds / 1000000;
    // Cuts off rather than rounds: 3723456789 µs is 3723 s and 456 ms, printed as "01:02:03.456".
    const int milliseconds = int(microseconds % 1000000 * 1000 / 1000000);
    return Printf("%.2lld:%.2d:%.2d.%.3d", static_cast<long long>(seconds / 3600), int(seconds / 60 % 60),
        int(seconds % 60), milliseconds);
}

std::string StartTimeText(std::int64_t microseconds)
{
    // Whole seconds and remainder would print "0.-023220" for a small negative start.
    const char* sign = microseconds < 0 ? "-" : "";
    // Negating as unsigned is defined even for the smallest 64-bit value, whose positive
    // counterpart does not fit in a signed one. A start of -23220 gives 23220 and prints
    // "-0.023220".
    const std::uint64_t magnitude = microseconds < 0 ? 0 - std::uint64_t(microseconds) : std::uint64_t(microseconds);
    return Printf("%s%llu.%.6llu", sign, static_cast<unsigned long long>(magnitude / 1000000),
        static_cast<unsigned long long>(magnitude % 1000000));
}

std::string RateText(double value, const char* label)
{
    // The choice is made on rounded hundredths, so floating-point noise does not matter: 29.97
    // gives 2997 and keeps two decimals, 25 gives 2500 and prints whole, 90000 gives 9000000, a
    // multiple of 100000, and prints "90k".
    const long long hundredths = std::llround(value * 100);
    if (hundredths == 0)  // rounds to nothing: show the digits that are there instead of "0k"
        return Printf(", %1.4f %s", value, label);
    if (hundredths % 100 != 0)
        return Printf(", %3.2f %s", value, label);
    if (hundredths % 100000 != 0)
        return Printf(", %1.0f %s", value, label);
    return Printf(", %1.0fk %s", value / 1000, label);
}

long StandardUtcOffset()
{
    // timezone has a meaningful value only after tzset has read the zone settings.
    tzset();
    return -timezone;  // seconds west of UTC for standard time
}

std::string TimeStampText(std::int64_t seconds, long standardOffsetSeconds)
{
    // The shift is applied first and the result broken down as if it were UTC, so no daylight
    // saving enters: 0 with an offset of 3600 gives "1970-01-01 01:00:00".
    const std::time_t local = std::time_t(seconds + standardOffsetSeconds);
    std::tm parts{};
    // Fails when the year does not fit into tm, and the stamp is then empty.
    if (!gmtime_r(&local, &parts))
        return "";
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

std::string TagDisplayName(const std::string& key)
{
    static const std::map<std::string, std::string> kNames = {
        {"TALB", "album"}, {"TAL", "album"}, {"TCOM", "composer"}, {"TCON", "genre"}, {"TCO", "genre"},
        {"TCOP", "copyright"}, {"TDRL", "date"}, {"TENC", "encoder"}, {"TEN", "encoder"}, {"TIT2", "title"},
        {"TT2", "title"}, {"TPE1", "artist"}, {"TP1", "artist"}, {"TPOS", "disc"}, {"TPUB", "publisher"},
        {"TRCK", "track"}, {"TRK", "track"}, {"TSOA", "albumsort"}, {"TSOP", "authorsort"},
        {"TSOT", "titlesort"}, {"TYER", "year"}, {"TLAN", "language"},
    };
    const auto found = kNames.find(key);
    return found == kNames.end() ? key : found->second;
}

std::string OneLine(const std::string& text)
{
    // Replaces character by character, so a CR LF pair becomes two blanks and the length stays the
    // same.
    std::string line = text;
    for (char& c : line)
        if (c == '\r' || c == '\n')
            c = ' ';
    return line;
}

std::vector<std::string> TagBlockLines(const TagList& tags, const std::string& indent)
{
    std::vector<std::string> lines;
    if (tags.empty() || (tags.size() == 1 && tags.front().first == "language"))
        return lines;
    lines.push_back(indent + "Metadata:");
    // The width of 16 is a minimum: a longer name is printed whole and pushes its colon to the
    // right.
    for (const auto& [key, value] : tags)
        if (key != "language")
            lines.push_back(Printf("%s  %-16s: %s", indent.c_str(), OneLine(TagDisplayName(key)).c_str(),
                OneLine(value).c_str()));
    return lines;
}

std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string CodecNameText(const char* decoderName, const char* decoderLongName, bool isMpeg2Ts,
    const std::string& storedName, std::uint32_t codecTag)
{
    if (decoderName) {
        // A long name made of blanks counts as missing, leaving the short name alone.
        const std::string longName = decoderLongName ? Trim(decoderLongName) : "";
        return longName.empty() ? decoderName : Printf("%s(%s)", decoderName, decoderLongName);
    }
    if (isMpeg2Ts)
        return "mpeg2ts";
    if (!Trim(storedName).empty())
        return Trim(storedName);
    // The tag's lowest byte is its first character: 0x31637661 yields "avc1 / 0x31637661".
    const char chars[4] = {char(codecTag & 0xFF), char(codecTag >> 8 & 0xFF), char(codecTag >> 16 & 0xFF),
        char(codecTag >> 24 & 0xFF)};
    bool printable = true;
    // Bytes above 127 fail this test whether char is signed (below 32) or unsigned (above 126).
    for (char c : chars)
        printable = printable && c >= 32 && c <= 126;
    if (printable)
        return Printf("%c%c%c%c / 0x%04X", chars[0], chars[1], chars[2], chars[3], codecTag);
    return Printf("0x%04x", codecTag);
}

}  // namespace probe_text
