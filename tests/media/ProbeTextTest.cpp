// Number and text formats of the probe report, as tables of cases.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

extern "C" {
#include <libavutil/error.h>
}

#include "OpenErrors.h"
#include "ProbeText.h"

using namespace probe_text;

// Compares the texts built by the probe_text functions and by OpenErrorText with literal strings,
// character for character. Where a test has a table, each row pairs an input with its exact text,
// and the loop uses EXPECT, so a failing row prints its input and the later rows still run. The
// time zone test alone changes state that outlives it, the TZ variable of the process, and puts it
// back before it ends.
TEST(ProbeText, FileSizeAtUnitBoundaries)
{
    // A larger unit starts one byte past the power of 1024, so 1048576 is still 1024.00 KB and
    // 1048577 is 1.00 MB. Gigabytes are the last unit: 5 << 40 bytes print as 5 * 1024 = 5120.00
    // GB.
    const struct {
        long long bytes;
        const char* text;
    } cases[] = {
        {-1, "-1 Byte"},
        {0, "0 Byte"},
        {1024, "1024 Byte"},
        {1025, "1.00 KB"},
        {1048576, "1024.00 KB"},
        {1048577, "1.00 MB"},
        {1073741824, "1024.00 MB"},
        {1073741825, "1.00 GB"},
        {2500000000LL, "2.33 GB"},
        {5LL << 40, "5120.00 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileSizeText(c.bytes), c.text) << c.bytes;
}

TEST(ProbeText, DurationsIncludingHundredsOfHoursAndAbsence)
{
    // Microseconds are cut to milliseconds, not rounded: 59999999 stays at 59.999 instead of
    // carrying into the next minute. Hours take more digits when they need them. LLONG_MIN is here
    // because it has no positive counterpart, so negating it would overflow.
    const struct {
        long long microseconds;
        const char* text;
    } cases[] = {
        {0, "00:00:00.000"},
        {999, "00:00:00.000"},
        {59999999, "00:00:59.999"},
        {3723456789LL, "01:02:03.456"},
        {360000000000LL, "100:00:00.000"},
        {3600000000000LL + 1000, "1000:00:00.001"},
        {-1, "N/A"},
        {LLONG_MIN, "N/A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DurationText(c.microseconds), c.text) << c.microseconds;
}

TEST(ProbeText, StartTimesKeepSixDigitsAndOneSign)
{
    // The sign has to be handled apart from the digits. For -23220 the whole seconds are 0 and
    // carry no minus, and for -1500000 the fraction must not bring a second one.
    const struct {
        long long microseconds;
        const char* text;
    } cases[] = {
        {0, "0.000000"},
        {1423344, "1.423344"},
        {12000345, "12.000345"},
        {-23220, "-0.023220"},
        {-1500000, "-1.500000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StartTimeText(c.microseconds), c.text) << c.microseconds;
}

TEST(ProbeText, RatesPrintWholeFractionalOrThousands)
{
    // Only whole multiples of 1000 are shortened with k, so 12800 is printed in full. 24000 / 1001
    // = 23.976 rounds to 23.98, while 0.001 gets four decimals because two would show it as zero.
    const struct {
        double value;
        const char* label;
        const char* text;
    } cases[] = {
        {25, "fps", ", 25 fps"},
        {30000.0 / 1001, "fps", ", 29.97 fps"},
        {24000.0 / 1001, "tbr", ", 23.98 tbr"},
        {90000, "tbn", ", 90k tbn"},
        {1200000, "tbn", ", 1200k tbn"},
        {12800, "tbn", ", 12800 tbn"},
        {1000, "tbn", ", 1k tbn"},
        {50, "tbc", ", 50 tbc"},
        {0.001, "fps", ", 0.0010 fps"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RateText(c.value, c.label), c.text) << c.value;
}

TEST(ProbeText, TimeStampUsesStandardOffsetOnly)
{
    EXPECT_EQ(TimeStampText(0, 0), "1970-01-01 00:00:00");
    // 1277985600 is noon UTC on 1 July 2010. The offset is in seconds, positive to the east, and
    // moves the printed hour to 13 here and to 07 below.
    EXPECT_EQ(TimeStampText(1277985600, 3600), "2010-07-01 13:00:00");
    EXPECT_EQ(TimeStampText(1277985600, -5 * 3600), "2010-07-01 07:00:00");

    // A zone with summer time: July still gets the standard hour only.
    const char* saved = std::getenv("TZ");
    // Copied before setenv runs, since the pointer from getenv may no longer be valid once the
    // environment changes.
    const std::string previous = saved ? saved : "";
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // POSIX zone strings count west as positive, so CET-1 means one hour ahead of UTC, which is
    // +3600 here.
    EXPECT_EQ(StandardUtcOffset(), 3600);
    if (saved)
        ::setenv("TZ", previous.c_str(), 1);
    else
        ::unsetenv("TZ");
    // Makes the C library read the restored TZ again, so that later tests in this process do not
    // keep the zone set above.
    tzset();
}

TEST(ProbeText, TagBlocks)
{
    EXPECT_TRUE(TagBlockLines({}, "").empty());
    // A language tag is not listed, and when nothing else remains the heading goes too.
    EXPECT_TRUE(TagBlockLines({{"language", "eng"}}, "  ").empty());
    // Keys are padded to 16 characters and indented two more than the heading. The 17 characters
    // of compatible_brands below push the colon along instead of being cut. A carriage return and
    // a line feed each become one space, hence the two spaces in the last value.
    EXPECT_EQ(TagBlockLines({{"language", "eng"}, {"title", "Clip"}}, "  "),
        (std::vector<std::string>{"  Metadata:", "    title           : Clip"}));
    // ID3v2 identifiers by name, long keys unpadded, line breaks in values flattened.
    EXPECT_EQ(TagBlockLines({{"TIT2", "Song"}, {"TPE1", "Band"}, {"compatible_brands", "isom"},
                  {"comment", "one\r\ntwo"}},
                  ""),
        (std::vector<std::string>{"Metadata:", "  title           : Song", "  artist          : Band",
            "  compatible_brands: isom", "  comment         : one  two"}));
}

TEST(ProbeText, Id3v2NamesAndOtherKeys)
{
    // Three-letter and four-letter identifiers lead to the same name, as TT2 and TIT2 do. The
    // match is case-sensitive, and a key that is not recognised comes back unchanged, as talb and
    // TXXX show.
    const std::pair<const char*, const char*> cases[] = {
        {"TALB", "album"}, {"TAL", "album"}, {"TCOM", "composer"}, {"TCON", "genre"}, {"TCO", "genre"},
        {"TCOP", "copyright"}, {"TDRL", "date"}, {"TENC", "encoder"}, {"TEN", "encoder"}, {"TIT2", "title"},
        {"TT2", "title"}, {"TPE1", "artist"}, {"TP1", "artist"}, {"TPOS", "disc"}, {"TPUB", "publisher"},
        {"TRCK", "track"}, {"TRK", "track"}, {"TSOA", "albumsort"}, {"TSOP", "authorsort"},
        {"TSOT", "titlesort"}, {"TYER", "year"}, {"TLAN", "language"}, {"TXXX", "TXXX"}, {"title", "title"},
        {"talb", "talb"},
    };
    for (const auto& [key, name] : cases)
        EXPECT_EQ(TagDisplayName(key), name) << key;
}

TEST(ProbeText, CodecNameRule)
{
    // Packs the first character into the lowest byte, so "a b~" becomes 0x7E622061. Keep the
    // characters ASCII: where char is signed, a negative one would spread ones over the higher
    // bytes.
    const auto tag = [](const char four[5]) {
        return std::uint32_t(four[0]) | std::uint32_t(four[1]) << 8 | std::uint32_t(four[2]) << 16 |
            std::uint32_t(four[3]) << 24;
    };
    EXPECT_EQ(CodecNameText("flv", "FLV", false, "", 0), "flv(FLV)");
    EXPECT_EQ(CodecNameText("h264", "  ", false, "", 0), "h264");
    EXPECT_EQ(CodecNameText("h264", nullptr, false, "", 0), "h264");
    // From here on there is no codec name, and the fallbacks are tried in turn: the flag, then the
    // stored text with its blanks trimmed, then the tag number.
    EXPECT_EQ(CodecNameText(nullptr, nullptr, true, "", 0), "mpeg2ts");
    EXPECT_EQ(CodecNameText(nullptr, nullptr, false, "  stored ", tag("ZZZZ")), "stored");
    EXPECT_EQ(CodecNameText(nullptr, nullptr, false, "", tag("ZZZZ")), "ZZZZ / 0x5A5A5A5A");
    EXPECT_EQ(CodecNameText(nullptr, nullptr, false, "", tag("a b~")), "a b~ / 0x7E622061");
    // One unprintable byte is enough to leave only the hexadecimal form, which has at least four
    // digits. 0x12345 holds the bytes 45, 23, 01 and 00, of which the first two are printable.
    EXPECT_EQ(CodecNameText(nullptr, nullptr, false, "", 0x0001), "0x0001");
    EXPECT_EQ(CodecNameText(nullptr, nullptr, false, "", 0x12345), "0x12345");
}

TEST(ProbeText, OpenErrorsMapToTheirTexts)
{
    // The same code can need two texts: AVERROR_INVALIDDATA means an unknown format before a
    // format was found and a bad header after it. Codes without a text of their own, such as
    // EACCES and EISDIR, share the general one.
    const struct {
        int error;
        bool formatFound;
        const char* text;
    } cases[] = {
        {AVERROR(ENOENT), false, "f.avi: no such file or directory"},
        {AVERROR_INVALIDDATA, false, "f.avi: Unknown format"},
        {AVERROR_INVALIDDATA, true, "f.avi: Error while parsing header"},
        {AVERROR(EILSEQ), false, "f.avi: Unknown format"},
        {AVERROR(EINVAL), true, "f.avi: Error while parsing header"},
        {AVERROR(ENOMEM), true, "f.avi: memory allocation error occurred"},
        {AVERROR(EIO), true,
            "f.avi: I/O error occurred\r\nUsually that means that input file is truncated and/or corrupted."},
        {AVERROR_EOF, true,
            "f.avi: I/O error occurred\r\nUsually that means that input file is truncated and/or corrupted."},
        {AVERROR(EDOM), false,
            "f.avi: Incorrect image filename syntax.\r\nUse '%d' to specify the image number:\r\n"
            "  for img1.jpg, img2.jpg, ..., use 'img%d.jpg';\r\n  for img001.jpg, img002.jpg, ..., use 'img%03d.jpg'."},
        {AVERROR(EACCES), false, "f.avi: Error while opening file"},
        {AVERROR(EISDIR), false, "f.avi: Error while opening file"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OpenErrorText(ClassifyOpenError(c.error, c.formatFound), "f.avi"), c.text) << c.error;
}
