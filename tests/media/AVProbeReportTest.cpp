// The text report and the summaries against ffprobe, on fixtures of many kinds.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <strings.h>

#include "AVProbe.h"
#include "Fixtures.h"
#include "MediaApi.h"
#include "ProbeText.h"
#include "TextFormat.h"

namespace {

using Flat = std::map<std::string, std::string>;

// Splits at "\r\n" alone, so a lone "\r" or "\n" stays inside its line where a test can catch it.
// There is one more line than there are separators: "a\r\nb" gives two, and an empty report gives
// a single empty line.
std::vector<std::string> SplitLines(const std::string& report)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        const size_t end = report.find("\r\n", start);
        lines.push_back(report.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return lines;
        start = end + 2;
    }
}

// A missing key reads as "", the same as an empty value. Callers that hand the result to std::stoi
// or std::stoll therefore throw on a key ffprobe did not print, which fails the test.
std::string Get(const Flat& flat, const std::string& key)
{
    const auto found = flat.find(key);
    return found == flat.end() ? "" : found->second;
}

// Tag lines ffprobe reports under prefix ("format.tags.", "streams.stream.0.tags."), as the
// report prints them with indent; "language" is left out as the report leaves it out.
std::vector<std::string> ExpectedTagLines(const Flat& flat, const std::string& prefix, const std::string& indent)
{
    std::vector<std::string> lines;
    // rfind(prefix, 0) can match at position 0 alone, so it is a plain "starts with". What follows
    // the prefix is the tag name, padded to 16 columns: "encoder" becomes "  encoder         :
    // value".
    for (const auto& [key, value] : flat)
        if (key.rfind(prefix, 0) == 0 && key.substr(prefix.size()) != "language")
            lines.push_back(Printf("%s  %-16s: %s", indent.c_str(), key.substr(prefix.size()).c_str(),
                value.c_str()));
    // Sorted by the finished line, as BlockAfter sorts its lines, so the two lists compare equal
    // whatever order the report prints the tags in.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Lines of the block that starts after line `at`, while they begin with indent + two blanks.
std::vector<std::string> BlockAfter(const std::vector<std::string>& lines, size_t at, const std::string& indent)
{
    std::vector<std::string> block;
    size_t i = at + 1;
    const std::string tagIndent = indent + "  ";
    // Without a "Metadata:" line right after `at` the block is empty, which is what
    // ExpectedTagLines gives for no tags. The size test comes first because the last condition
    // reads the character just past the indent; a blank there means a deeper level, which ends the
    // block.
    if (i < lines.size() && lines[i] == indent + "Metadata:")
        for (++i; i < lines.size() && lines[i].size() > tagIndent.size() && lines[i].rfind(tagIndent, 0) == 0 &&
             lines[i][tagIndent.size()] != ' ';
             ++i)
            block.push_back(lines[i]);
    std::sort(block.begin(), block.end());
    return block;
}

// ffprobe's dump of stream index: what follows "Stream #0:<index>" up to ": " (identifier and
// language) and the codec description after it, without the disposition flags it appends.
std::pair<std::string, std::string> DumpedStream(const std::vector<std::string>& dump, int index)
{
    const std::string label = "Stream #0:" + std::to_string(index);
    for (const std::string& line : dump) {
        const size_t at = line.find(label);
        if (at == std::string::npos)
            continue;
        const std::string rest = line.substr(at + label.size());
        // The label for stream 1 is also found inside "Stream #0:10". The next character settles
        // it: an identifier "[", a language "(" or the colon belongs to this stream, while a
        // further digit means another one.
        if (rest.empty() || (rest[0] != '[' && rest[0] != '(' && rest[0] != ':'))
            continue;
        // The first ": " ends the identifier and language. The description keeps its own colons,
        // as in "Audio: pcm_s16le", and with neither identifier nor language the first half of the
        // result is empty.
        const size_t colon = rest.find(": ");
        std::string description = rest.substr(colon + 2);
        static const char* const kFlags[] = {" (default)", " (dub)", " (original)", " (comment)", " (lyrics)",
            " (karaoke)", " (forced)", " (hearing impaired)", " (visual impaired)", " (clean effects)",
            " (attached pic)", " (timed thumbnails)", " (captions)", " (descriptions)", " (metadata)",
            " (dependent)", " (still image)"};
        // Flags can be stacked in an order other than the table's, so passes repeat until one
        // strips nothing. With " (default) (forced)" at the end, the first pass removes "
        // (forced)" and the second " (default)".
        for (bool stripped = true; stripped;) {
            stripped = false;
            for (const char* flag : kFlags) {
                const std::string suffix = flag;
                // The size comparison keeps the unsigned subtraction below from wrapping when the
                // description is shorter than the flag.
                if (description.size() > suffix.size() &&
                    description.compare(description.size() - suffix.size(), suffix.size(), suffix) == 0) {
                    description.resize(description.size() - suffix.size());
                    stripped = true;
                }
            }
        }
        return {rest.substr(0, colon), description};
    }
    // Nothing matched: the expected line is then built without a description, so the comparison
    // with the report shows the gap.
    return {"", ""};
}

// Builds a report line from two sources: identifier, language and codec description come from the
// dump, time base, start and duration from the flat values. For the WAV fixture that gives "Stream
// #0, 1/8000: Audio: ..., Duration: 00:00:01.000".
std::string ExpectedStreamLine(const Flat& flat, const std::vector<std::string>& dump, int index)
{
    const std::string prefix = "streams.stream." + std::to_string(index) + ".";
    const auto [idAndLanguage, description] = DumpedStream(dump, index);
    std::string line = "Stream #" + std::to_string(index) + idAndLanguage + ", " + Get(flat, prefix + "time_base") +
        ": " + description;
    const std::string start = Get(flat, prefix + "start_time");
    // A stream's start is left out just when ffprobe has none. A negative one is printed, unlike
    // the start in the file's own lines.
    if (start != "N/A" && !start.empty())
        line += ", StartTime: " + start;
    line += ", Duration: " + probe_text::DurationText(fixtures::Microseconds(Get(flat, prefix + "duration")));
    return line;
}

// One row of the parameterized suite. `make` is called in SetUp, so building the table creates no
// media. `name` becomes part of the test's name and has to be unique and made of letters, digits
// and underscores.
struct Fixture {
    const char* name;
    std::function<std::string()> make;
    const char* videoCodecName;  // CodecName of the first video stream, "" when none
    const char* audioCodecName;  // of the first audio stream
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Fixture's namespace.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Fixture& fixture, std::ostream* out)
{
    *out << fixture.name;
}

// A file tag as ffprobe reports it; tag names are matched without regard to case, as the
// library matches them (Matroska stores "COMMENT").
std::string FileTag(const Flat& flat, const std::string& name)
{
    // 12 is the length of "format.tags.". Requiring the exact total length makes this a whole-name
    // match and keeps the offset into the key within bounds.
    for (const auto& [key, value] : flat)
        if (key.size() == 12 + name.size() && key.rfind("format.tags.", 0) == 0 &&
            strcasecmp(key.c_str() + 12, name.c_str()) == 0)
            return value;
    return "";
}

// Codec names are the decoder's short name followed by its long name in brackets, so MP3 audio
// appears as "mp3float". They are written out here, while the other expected stream values are
// read from ffprobe.
const Fixture kFixtures[] = {
    {"mp4", fixtures::Mp4, "h264(H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10)", "aac(AAC (Advanced Audio Coding))"},
    {"mkv", fixtures::Mkv, "h264(H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10)", "aac(AAC (Advanced Audio Coding))"},
    {"avi", fixtures::Avi, "mpeg4(MPEG-4 part 2)", "pcm_s16le(PCM signed 16-bit little-endian)"},
    {"flv", fixtures::Flv, "flv(FLV / Sorenson Spark / Sorenson H.263 (Flash Video))",
        "mp3float(MP3 (MPEG audio layer 3))"},
    {"ts", fixtures::Ts, "mpeg2video(MPEG-2 video)", "mp2(MP2 (MPEG audio layer 2))"},
    {"mp3", fixtures::Mp3, "", "mp3float(MP3 (MPEG audio layer 3))"},
    {"wav", fixtures::Wav, "", "pcm_s16le(PCM signed 16-bit little-endian)"},
    {"jpeg", fixtures::Jpeg, "mjpeg(MJPEG (Motion JPEG))", ""},
    {"h264", fixtures::RawH264, "h264(H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10)", ""},
    {"negative_start", fixtures::NegativeStartMkv, "", "pcm_s16le(PCM signed 16-bit little-endian)"},
};

// Holds two readings of one file: ffprobe's flat key and value map, which supplies the expected
// values, and the opened probe under test. Each test body runs once per row of kFixtures.
class ProbeAgainstFfprobe : public ::testing::TestWithParam<Fixture> {
protected:
    // The libraries are loaded before the probe opens the file. A failed ASSERT here makes
    // GoogleTest skip the test body, so the tests can rely on an open probe.
    void SetUp() override
    {
        fixtures::LoadLibraries();
        path = GetParam().make();
        flat = fixtures::ProbeFlat(path);
        ASSERT_TRUE(probe.OpenMedia(path)) << probe.LastFailure();
    }

    // This is ffprobe's count, not the probe's; the tests loop over it and compare
    // probe.StreamCount() with it.
    int StreamCount() const { return std::stoi(Get(flat, "format.nb_streams")); }
    int FirstOfType(const std::string& type) const
    {
        for (int i = 0; i < StreamCount(); ++i)
            if (Get(flat, "streams.stream." + std::to_string(i) + ".codec_type") == type)
                return i;
        // The probe's own FirstVideoStream and its siblings are compared with this, so -1 is also
        // what they must return when the type is absent.
        return -1;
    }

    std::string path;
    Flat flat;
    TAVProbe probe;
};

// Walks the head of the report with `at`, which moves past an optional line just when that line is
// expected. A superfluous or missing line therefore shifts the following comparisons and fails
// them. lines.at() throws on a report that is too short instead of reading past its end.
TEST_P(ProbeAgainstFfprobe, FileLinesComeFirstAndMatch)
{
    const std::string report = probe.InfoReport();
    const std::vector<std::string> lines = SplitLines(report);
    for (const std::string& line : lines)
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;

    size_t at = 0;
    EXPECT_EQ(lines.at(at++), "File Name: " + path);
    EXPECT_EQ(lines.at(at++), "Format Name: " + Get(flat, "format.format_name"));
    EXPECT_EQ(lines.at(at++), "Format Long Name: " + Get(flat, "format.format_long_name"));
    const std::string size = Get(flat, "format.size");
    // ffprobe may give no size; the size on disk then stands in for it.
    const long long bytes = size == "N/A" ? (long long)std::filesystem::file_size(path) : std::stoll(size);
    EXPECT_EQ(probe.FileSize(), bytes);
    EXPECT_EQ(lines.at(at++), "File Size: " + probe_text::FileSizeText(bytes));
    EXPECT_EQ(lines.at(at++), "Duration: " + probe_text::DurationText(fixtures::Microseconds(Get(flat, "format.duration"))));
    const long long start = fixtures::Microseconds(Get(flat, "format.start_time"));
    // LLONG_MIN marks an unknown start. Neither an unknown nor a negative start gets a line here,
    // so `at` stays where it is and the next check expects the bit rate.
    if (start != LLONG_MIN && start >= 0) {
        EXPECT_EQ(lines.at(at++), "StartTime: " + Get(flat, "format.start_time"));
    }
    const std::string bitRate = Get(flat, "format.bit_rate");
    // Integer division cuts off the remainder: 128600 bits per second is shown as 128 kb/s.
    EXPECT_EQ(lines.at(at++), bitRate == "N/A" ? "Bit Rate: N/A" : "Bit Rate: " + std::to_string(std::stoll(bitRate) / 1000) + " kb/s");
    // The time stamp is skipped unchecked, as its text depends on the local time zone;
    // CreationTimeInStandardLocalTime checks it under a fixed zone.
    if (lines.at(at).rfind("Time Stamp: ", 0) == 0)
        ++at;

    const std::vector<std::string> tags = ExpectedTagLines(flat, "format.tags.", "");
    // BlockAfter looks at the line after the one it is given, hence at - 1. At least six lines
    // have been passed by now, so this cannot wrap.
    EXPECT_EQ(BlockAfter(lines, at - 1, ""), tags);
    // One line for the "Metadata:" heading plus one per tag; a file without tags has no heading
    // either.
    if (!tags.empty())
        at += 1 + tags.size();
    ASSERT_LT(at, lines.size());
    EXPECT_TRUE(lines[at].rfind("Stream #", 0) == 0 || lines[at].rfind("Program ", 0) == 0) << lines[at];
}

// Looks for each stream's line anywhere in the report, because streams may be listed under
// programs rather than in index order. The place under a program is checked by
// ProgramsListTheirStreamsRightAfterThem.
TEST_P(ProbeAgainstFfprobe, StreamLinesMatchTheLibraryDump)
{
    const std::vector<std::string> lines = SplitLines(probe.InfoReport());
    const std::vector<std::string> dump = fixtures::ProbeDump(path);
    ASSERT_EQ(probe.StreamCount(), StreamCount());
    for (int i = 0; i < StreamCount(); ++i) {
        const std::string expected = ExpectedStreamLine(flat, dump, i);
        const auto found = std::find(lines.begin(), lines.end(), expected);
        ASSERT_NE(found, lines.end()) << "missing: " << expected << "\nin:\n" << probe.InfoReport();
        // Stream tags sit one level deeper than file tags: heading at two blanks, tags at four.
        EXPECT_EQ(BlockAfter(lines, size_t(found - lines.begin()), "  "),
            ExpectedTagLines(flat, "streams.stream." + std::to_string(i) + ".tags.", "  "));
    }
}

// For a fixture without programs this checks just that the count is zero.
TEST_P(ProbeAgainstFfprobe, ProgramsListTheirStreamsRightAfterThem)
{
    const std::vector<std::string> lines = SplitLines(probe.InfoReport());
    const std::vector<std::string> dump = fixtures::ProbeDump(path);
    EXPECT_EQ(probe.ProgramCount(), std::count_if(flat.begin(), flat.end(), [](const auto& entry) {
        return entry.first.rfind("programs.program.", 0) == 0 && entry.first.find(".program_id") != std::string::npos;
    }));
    for (int p = 0; p < probe.ProgramCount(); ++p) {
        const std::string prefix = "programs.program." + std::to_string(p) + ".";
        // Missing tags read as "", so a program numbered 1 with neither provider nor name is
        // expected as "Program 1 @". Both tags are expected again in the metadata block below the
        // header.
        const std::string header = "Program " + Get(flat, prefix + "program_id") + " " +
            Get(flat, prefix + "tags.service_provider") + "@" + Get(flat, prefix + "tags.service_name");
        auto at = std::find(lines.begin(), lines.end(), header);
        ASSERT_NE(at, lines.end()) << header;
        const std::vector<std::string> tags = ExpectedTagLines(flat, prefix + "tags.", "  ");
        EXPECT_EQ(BlockAfter(lines, size_t(at - lines.begin()), "  "), tags);
        // Steps over the header and, if there are tags, over their heading and lines: with two
        // tags that is 1 + 1 + 2 = 4.
        at += 1 + (tags.empty() ? 0 : 1 + tags.size());
        for (int s = 0; s < std::stoi(Get(flat, prefix + "nb_streams")); ++s) {
            // `s` counts streams within the program; the report and the dump use the stream's
            // index in the whole file, which can differ.
            const int index = std::stoi(Get(flat, prefix + "streams.stream." + std::to_string(s) + ".index"));
            ASSERT_NE(at, lines.end());
            EXPECT_EQ(*at, ExpectedStreamLine(flat, dump, index));
            ++at;
            // A stream's metadata lines begin with two blanks, and the next stream or program line
            // does not. Their content is compared in StreamLinesMatchTheLibraryDump.
            while (at != lines.end() && at->rfind("  ", 0) == 0)
                ++at;
        }
    }
}

TEST_P(ProbeAgainstFfprobe, CountersAndSummaries)
{
    int video = 0, audio = 0, subtitle = 0;
    for (int i = 0; i < StreamCount(); ++i) {
        const std::string type = Get(flat, "streams.stream." + std::to_string(i) + ".codec_type");
        video += type == "video";
        audio += type == "audio";
        subtitle += type == "subtitle";
    }
    EXPECT_EQ(probe.VideoStreamCount(), video);
    EXPECT_EQ(probe.AudioStreamCount(), audio);
    EXPECT_EQ(probe.SubtitleStreamCount(), subtitle);
    EXPECT_EQ(probe.FirstVideoStream(), FirstOfType("video"));
    EXPECT_EQ(probe.FirstAudioStream(), FirstOfType("audio"));
    EXPECT_EQ(probe.FirstSubtitleStream(), FirstOfType("subtitle"));

    TFileStreamInfo file;
    ASSERT_TRUE(probe.FileSummary(file));
    const long long duration = fixtures::Microseconds(Get(flat, "format.duration"));
    // The summaries turn an unknown time into -1, where fixtures::Microseconds gives LLONG_MIN.
    EXPECT_EQ(file.Duration, duration == LLONG_MIN ? -1 : duration);
    const long long start = fixtures::Microseconds(Get(flat, "format.start_time"));
    EXPECT_EQ(file.StartTime, start == LLONG_MIN ? -1 : start);
    const std::string bitRate = Get(flat, "format.bit_rate");
    // An unknown bit rate of an open file is 0. The -1 is kept for a summary that failed, as
    // SummaryFailures checks.
    EXPECT_EQ(file.BitRate, bitRate == "N/A" ? 0 : std::stoll(bitRate));
    EXPECT_EQ(file.Title, FileTag(flat, "title"));
    EXPECT_EQ(file.Album, FileTag(flat, "album"));
    EXPECT_EQ(file.Genre, FileTag(flat, "genre"));
    EXPECT_EQ(file.Comment, FileTag(flat, "comment"));

    // Serves both the video and the audio summary. StartTime and Duration count in the stream's
    // time base and use NoTimeValue when unknown; the Us fields are microseconds and use -1. One
    // second at 1/8000 is a Duration of 8000 and a DurationUs of 1000000.
    const auto expectTimes = [&](const auto& info, int index) {
        const std::string prefix = "streams.stream." + std::to_string(index) + ".";
        const std::string startPts = Get(flat, prefix + "start_pts");
        EXPECT_EQ(info.StartTime, startPts == "N/A" ? NoTimeValue : std::stoll(startPts));
        const long long startUs = fixtures::Microseconds(Get(flat, prefix + "start_time"));
        EXPECT_EQ(info.StartTimeUs, startUs == LLONG_MIN ? -1 : startUs);
        const std::string durationTs = Get(flat, prefix + "duration_ts");
        EXPECT_EQ(info.Duration, durationTs == "N/A" ? NoTimeValue : std::stoll(durationTs));
        const long long durationUs = fixtures::Microseconds(Get(flat, prefix + "duration"));
        EXPECT_EQ(info.DurationUs, durationUs == LLONG_MIN ? -1 : durationUs);
        const std::string rate = Get(flat, prefix + "bit_rate");
        EXPECT_EQ(info.BitRate, rate == "N/A" ? 0 : std::stoll(rate));
        EXPECT_EQ(info.Language, Get(flat, prefix + "tags.language"));
    };

    TVideoStreamInfo picture;
    const int v = FirstOfType("video");
    // Without an index the summary takes the first stream of its type and returns false when there
    // is none.
    EXPECT_EQ(probe.VideoStreamSummary(picture), v >= 0);
    if (v >= 0) {
        const std::string prefix = "streams.stream." + std::to_string(v) + ".";
        EXPECT_EQ(picture.CodecName, GetParam().videoCodecName);
        EXPECT_EQ(picture.Width, std::stoi(Get(flat, prefix + "width")));
        EXPECT_EQ(picture.Height, std::stoi(Get(flat, prefix + "height")));
        EXPECT_STREQ(ff::av_get_pix_fmt_name(AVPixelFormat(picture.PixelFormat)), Get(flat, prefix + "pix_fmt").c_str());
        EXPECT_EQ(std::to_string(picture.FrameRateNum) + "/" + std::to_string(picture.FrameRateDen),
            Get(flat, prefix + "r_frame_rate"));
        const std::string dar = Get(flat, prefix + "display_aspect_ratio");
        // ffprobe writes the ratio as "4:3", which is split at the colon into 4 / 3 = 1.333.
        // Without a ratio the pixels count as square and width over height is used.
        const double aspect = dar == "N/A" || dar.empty()
            ? double(picture.Width) / picture.Height
            : std::stod(dar.substr(0, dar.find(':'))) / std::stod(dar.substr(dar.find(':') + 1));
        EXPECT_NEAR(picture.DisplayAspect, aspect, 0.01);
        expectTimes(picture, v);
    } else {
        // Read before the audio summary below is asked for, as that call can set its own failure
        // text. A failed summary must also leave its fields at the "unknown" values rather than at
        // leftovers.
        EXPECT_EQ(probe.LastFailure(), "no video stream.");
        EXPECT_EQ(picture.Width, -1);
        EXPECT_EQ(picture.Height, -1);
        EXPECT_EQ(picture.DisplayAspect, -1.0f);
        EXPECT_EQ(picture.CodecName, "");
        EXPECT_EQ(picture.FrameRateNum, -1);
        EXPECT_EQ(picture.DurationUs, -1);
    }

    TAudioStreamInfo sound;
    const int a = FirstOfType("audio");
    EXPECT_EQ(probe.AudioStreamSummary(sound), a >= 0);
    if (a >= 0) {
        const std::string prefix = "streams.stream." + std::to_string(a) + ".";
        EXPECT_EQ(sound.CodecName, GetParam().audioCodecName);
        EXPECT_EQ(sound.Channels, std::stoi(Get(flat, prefix + "channels")));
        EXPECT_EQ(sound.SampleRate, std::stoi(Get(flat, prefix + "sample_rate")));
        EXPECT_STREQ(ff::av_get_sample_fmt_name(AVSampleFormat(sound.SampleFormat)),
            Get(flat, prefix + "sample_fmt").c_str());
        expectTimes(sound, a);
    } else {
        EXPECT_EQ(probe.LastFailure(), "no audio stream.");
        EXPECT_EQ(sound.Channels, -1);
        EXPECT_EQ(sound.SampleRate, -1);
        EXPECT_EQ(sound.CodecName, "");
    }
}

// Names each run after its row, for example
// Fixtures/ProbeAgainstFfprobe.CountersAndSummaries/negative_start, instead of by number.
INSTANTIATE_TEST_SUITE_P(Fixtures, ProbeAgainstFfprobe, ::testing::ValuesIn(kFixtures),
    [](const ::testing::TestParamInfo<Fixture>& info) { return std::string(info.param.name); });

// For tests with fixed expected values. SetUp opens nothing, so each test starts with a fresh,
// closed probe; SummaryFailures depends on that.
class ProbeReport : public ::testing::Test {
protected:
    void SetUp() override { fixtures::LoadLibraries(); }
    TAVProbe probe;
};

// Compares the whole text, which also pins the order of the lines, the absence of StartTime and
// that no "\r\n" follows the last line. The bit rate comes from 8000 samples x 16 bits x 1 channel
// = 128000 bits per second.
TEST_F(ProbeReport, WavReportIsExact)
{
    const std::string path = fixtures::Wav();
    const Flat flat = fixtures::ProbeFlat(path);
    ASSERT_TRUE(probe.OpenMedia(path));
    const std::string expected = "File Name: " + path +
        "\r\nFormat Name: wav"
        "\r\nFormat Long Name: WAV / WAVE (Waveform Audio)"
        "\r\nFile Size: " + probe_text::FileSizeText(std::stoll(Get(flat, "format.size"))) +
        "\r\nDuration: 00:00:01.000"
        "\r\nBit Rate: 128 kb/s"
        "\r\nMetadata:"
        "\r\n  encoder         : " + Get(flat, "format.tags.encoder") +
        "\r\nStream #0, 1/8000: Audio: pcm_s16le ([1][0][0][0] / 0x0001), 8000 Hz, 1 channels, s16, 128 kb/s, Duration: 00:00:01.000";
    EXPECT_EQ(probe.InfoReport(), expected);
}

TEST_F(ProbeReport, CreationTimeInStandardLocalTime)
{
    const char* saved = std::getenv("TZ");
    // Copied at once, because the pointer from getenv may no longer be valid after setenv changes
    // the variable.
    const std::string previous = saved ? saved : "";
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ASSERT_TRUE(probe.OpenMedia(fixtures::Mp4()));
    // The report has to be produced while the test zone is set, since the time stamp is formatted
    // in local time.
    const std::string report = probe.InfoReport();
    if (saved)
        ::setenv("TZ", previous.c_str(), 1);
    else
        ::unsetenv("TZ");
    // Makes the C library read the restored zone again, so later tests do not run with this one.
    tzset();

    // 2010-07-01 12:00:00 UTC, shown one hour later although summer time would make it two.
    EXPECT_NE(report.find("\r\nTime Stamp: 2010-07-01 13:00:00\r\n"), std::string::npos) << report;
    EXPECT_LT(report.find("Bit Rate: "), report.find("Time Stamp: "));
    TFileStreamInfo file;
    ASSERT_TRUE(probe.FileSummary(file));
    // The summary holds UTC seconds, untouched by the zone: 1277985600 is 12:00:00 UTC, though the
    // report shows 13:00:00.
    EXPECT_EQ(file.TimeStamp, 1277985600);
    EXPECT_EQ(file.Title, "Probe Clip");
}

TEST_F(ProbeReport, PictureStoredSidewaysIsReportedUpright)
{
    // The ffmpeg 5.1 tool turns "rotate=90" a quarter counter-clockwise: 270 clockwise.
    const std::pair<int, int> turns[] = {{90, 270}, {180, 180}, {270, 90}};
    for (const auto& [made, clockwise] : turns) {
        SCOPED_TRACE(made);
        ASSERT_TRUE(probe.OpenMedia(fixtures::Turned(made)));
        TVideoStreamInfo picture;
        ASSERT_TRUE(probe.VideoStreamSummary(picture));
        // True here means a quarter turn, which swaps the sides: the stored 160x120 becomes
        // 120x160 with an aspect of 120 / 160 = 0.75. A half turn keeps 160x120.
        const bool upright = made != 180;
        EXPECT_EQ(picture.Width, upright ? 120 : 160);
        EXPECT_EQ(picture.Height, upright ? 160 : 120);
        EXPECT_FLOAT_EQ(picture.DisplayAspect, upright ? 0.75f : 4.0f / 3.0f);
        const std::string report = probe.InfoReport();
        EXPECT_NE(report.find(upright ? ", 120x160" : ", 160x120"), std::string::npos) << report;
        EXPECT_NE(report.find("\r\n    rotate          : " + std::to_string(clockwise)), std::string::npos) << report;
        probe.CloseMedia();
    }
}

// Year and track arrive as numbers, and the "artist" tag fills Author. TimeStamp is 0, not -1,
// although the year is known.
TEST_F(ProbeReport, Mp3TagsFillTheFileSummaryAndHideLanguage)
{
    ASSERT_TRUE(probe.OpenMedia(fixtures::Mp3()));
    TFileStreamInfo file;
    ASSERT_TRUE(probe.FileSummary(file));
    EXPECT_EQ(file.Title, "Song");
    EXPECT_EQ(file.Author, "Band");
    EXPECT_EQ(file.Album, "Record");
    EXPECT_EQ(file.Genre, "Rock");
    EXPECT_EQ(file.Year, 2009);
    EXPECT_EQ(file.Track, 3);
    EXPECT_EQ(file.TimeStamp, 0);
    const std::string report = probe.InfoReport();
    EXPECT_NE(report.find("\r\n  artist          : Band\r\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("language"), std::string::npos) << report;
}

TEST_F(ProbeReport, NoDurationAndNegativeStart)
{
    ASSERT_TRUE(probe.OpenMedia(fixtures::RawH264()));
    EXPECT_NE(probe.InfoReport().find("\r\nDuration: N/A\r\n"), std::string::npos);
    TFileStreamInfo file;
    ASSERT_TRUE(probe.FileSummary(file));
    EXPECT_EQ(file.Duration, -1);

    // Opened on the same probe without a CloseMedia between, so the values below must come from
    // the new file alone.
    ASSERT_TRUE(probe.OpenMedia(fixtures::NegativeStartMkv()));
    const std::string report = probe.InfoReport();
    // The leading "\r\n" restricts the search to a file line of its own; the stream's start
    // follows a comma inside its line and is expected next.
    EXPECT_EQ(report.find("\r\nStartTime: "), std::string::npos) << report;
    EXPECT_NE(report.find(", StartTime: -0.500000, "), std::string::npos) << report;
    ASSERT_TRUE(probe.FileSummary(file));
    EXPECT_EQ(file.StartTime, -500000);
}

// While a file is open a count of 0 means "none", as with the programs here; after CloseMedia the
// counters and first indices give -1 instead.
TEST_F(ProbeReport, CountersFollowOpenAndClose)
{
    ASSERT_TRUE(probe.OpenMedia(fixtures::Mkv()));
    EXPECT_EQ(probe.StreamCount(), 4);
    EXPECT_EQ(probe.ProgramCount(), 0);
    EXPECT_EQ(probe.VideoStreamCount(), 2);
    EXPECT_EQ(probe.FirstSubtitleStream(), 2);
    EXPECT_TRUE(probe.OwnsContext());
    EXPECT_EQ(probe.ForcedFormat(), "");

    probe.CloseMedia();
    EXPECT_EQ(probe.Context(), nullptr);
    // The casts give the list one element type, which the deduced initializer list requires.
    for (long long counter : {(long long)probe.FileSize(), (long long)probe.StreamCount(), (long long)probe.ProgramCount(),
             (long long)probe.AudioStreamCount(), (long long)probe.VideoStreamCount(),
             (long long)probe.SubtitleStreamCount(), (long long)probe.FirstAudioStream(),
             (long long)probe.FirstVideoStream(), (long long)probe.FirstSubtitleStream()})
        EXPECT_EQ(counter, -1);
    EXPECT_EQ(probe.InfoReport(), "");
    EXPECT_EQ(probe.LastFailure(), "file not loaded.");
}

TEST_F(ProbeReport, ForcedFormat)
{
    ASSERT_TRUE(probe.OpenMedia(fixtures::Wav(), "wav"));
    EXPECT_EQ(probe.ForcedFormat(), "wav");
    // A failed open must not leave the earlier WAV in place: the forced format is cleared and the
    // stream count is back to -1.
    EXPECT_FALSE(probe.OpenMedia(fixtures::Wav(), "no_such_demuxer"));
    EXPECT_EQ(probe.LastFailure(), "Unknown input format: no_such_demuxer");
    EXPECT_EQ(probe.ForcedFormat(), "");
    EXPECT_EQ(probe.StreamCount(), -1);
}

TEST_F(ProbeReport, SummaryFailures)
{
    TFileStreamInfo file;
    TAudioStreamInfo sound;
    TVideoStreamInfo picture;
    EXPECT_FALSE(probe.FileSummary(file));
    EXPECT_EQ(probe.LastFailure(), "file not loaded.");
    EXPECT_EQ(file.Duration, -1);
    EXPECT_EQ(file.BitRate, -1);
    EXPECT_EQ(file.Year, -1);
    EXPECT_FALSE(probe.VideoStreamSummary(picture));
    EXPECT_EQ(probe.LastFailure(), "file not loaded.");

    ASSERT_TRUE(probe.OpenMedia(fixtures::Mp4()));
    // The MP4 has video at 0 and audio at 1, so 9 and 2 are out of range, while 1 and 0 exist but
    // have the wrong type. The two kinds of error have different texts.
    const struct {
        bool video;
        int index;
        const char* failure;
    } cases[] = {
        {true, 9, "stream index #9 is invalid."},
        {true, 1, "stream #1 is not video stream."},
        {false, 0, "stream #0 is not audio stream."},
        {false, 2, "stream index #2 is invalid."},
    };
    for (const auto& c : cases) {
        const bool ok = c.video ? probe.VideoStreamSummary(picture, c.index) : probe.AudioStreamSummary(sound, c.index);
        EXPECT_FALSE(ok) << c.failure;
        EXPECT_EQ(probe.LastFailure(), c.failure);
    }
    EXPECT_EQ(picture.Width, -1);
    EXPECT_EQ(picture.CodecName, "");
    EXPECT_EQ(sound.SampleRate, -1);
    // The same calls succeed with the right index, so the earlier failures have not spoiled the
    // open file.
    EXPECT_TRUE(probe.VideoStreamSummary(picture, 0));
    EXPECT_TRUE(probe.AudioStreamSummary(sound, 1));
}

TEST_F(ProbeReport, UnknownCodecIsNamedByItsTag)
{
    ASSERT_TRUE(probe.OpenMedia(fixtures::UnknownVideoWithAudioAvi())) << probe.LastFailure();
    TVideoStreamInfo picture;
    ASSERT_TRUE(probe.VideoStreamSummary(picture));
    // With no known codec the name is the four-character tag and its hexadecimal value; "Z" is
    // 0x5A, hence 0x5A5A5A5A.
    EXPECT_EQ(picture.CodecName, "ZZZZ / 0x5A5A5A5A");
    EXPECT_EQ(picture.Width, 160);
    // Opening and summarizing work without a decoder; the failure appears when a picture is asked
    // for. The id of 0 in the message is FFmpeg's AV_CODEC_ID_NONE.
    EXPECT_FALSE(probe.DecodeNextPicture());
    EXPECT_EQ(probe.LastFailure(), "Unsupported codec (id=0) for input file stream #0");
}

}  // namespace
