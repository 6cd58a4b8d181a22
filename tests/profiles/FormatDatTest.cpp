/*
 * Checks how a format.dat text becomes a list of TFormat records, and how those records are then
 * sorted into groups. The tests build their input from TSampleProfile objects, which SampleFile or
 * SampleLines turn into text, and hand it to ParseFormatDat. That function reports success as a
 * bool and fills either the records or an error text that names a line. Good files are compared
 * field by field, damaged ones by the message and the line number in it. SortAndRenumberGroups is
 * tested apart from the parser, on records made by hand.
 */
#include <gtest/gtest.h>

#include "FormatDat.h"
#include "FormatDatSample.h"

namespace {

// A failed parse is reported with the parser's own message, but the function still returns,
// because the ASSERT macros cannot be used where a value is returned. Callers therefore check the
// size before they index the result.
std::vector<TFormat> ParseOk(const QString& text)
{
    std::vector<TFormat> out;
    QString error;
    EXPECT_TRUE(ParseFormatDat(text, out, error)) << error.toStdString();
    return out;
}

TEST(FormatDat, ReadsEveryFieldOfAProfile)
{
    TSampleProfile p;
    p.id = "42";
    p.extension = ".rm10";
    // The trailing space belongs to the value: the check below expects "PS3 " exactly, so trimming
    // this attribute would break it.
    p.variant = "PS3 ";
    // The lists are kept as raw text, with the blank after the comma in "h264, x264"; the parser
    // does not split or tidy them.
    p.optionalLists = QStringList{"  <AudioEnclist>aac,mp3</AudioEnclist>", "  <VideoEnclist>h264, x264</VideoEnclist>"};
    p.optionalValues = QStringList{"  <AudioEncoder>aac</AudioEncoder>", "  <VideoEncoder>h264</VideoEncoder>",
                                   "  <Norm>2</Norm>", "  <Formate>5</Formate>"};
    const auto formats = ParseOk(SampleFile({p}));
    ASSERT_EQ(formats.size(), 1u);
    const TFormat& f = formats[0];
    EXPECT_EQ(f.Id, 42);
    EXPECT_EQ(f.Extension, ".rm10");
    EXPECT_EQ(f.Variant, "PS3 ");
    EXPECT_EQ(f.Icon, "ICONMP4");
    EXPECT_EQ(f.categoryid, 1);
    EXPECT_EQ(f.Name, "MP4 Video");
    EXPECT_EQ(f.Description, "Plays everywhere.");
    EXPECT_EQ(f.SizeList, "320*240,640*480");
    EXPECT_EQ(f.FrameRateList, "25 fps,29.97 fps");
    EXPECT_EQ(f.ChannelList, "1 Channel Mono,2 Channels Stereo");
    EXPECT_EQ(f.AudioEnclist, "aac,mp3");
    EXPECT_EQ(f.VideoEnclist, "h264, x264");
    EXPECT_EQ(f.Width, 640);
    EXPECT_EQ(f.Height, 480);
    EXPECT_EQ(f.Video_Bitrate, 1500000);
    EXPECT_DOUBLE_EQ(f.Frame_Rate, 29.97);
    EXPECT_EQ(f.Sample_Rate, 44100);
    EXPECT_EQ(f.Audio_Bitrate, 128000);
    EXPECT_EQ(f.Channels, 2);
    EXPECT_EQ(f.Interpolation, 1);
    EXPECT_EQ(f.ResizeStyle, 2);
    EXPECT_EQ(f.Zoom, 3);
    EXPECT_EQ(f.AudioEncoder, "aac");
    EXPECT_EQ(f.VideoEncoder, "h264");
    EXPECT_EQ(f.Norm, 2);
    EXPECT_EQ(f.Formate, 5);
}

// One arrangement of optional lines and what must come out of it. A line that is left out leaves
// an empty text or 0 in its field.
struct OptionalCase {
    const char* what;
    QStringList lists;
    QStringList values;
    QString audioEnclist, videoEnclist, audioEncoder, videoEncoder;
    int norm, formate;
};

TEST(FormatDat, OptionalLinesInTheirOrder)
{
    // The self-closed form, such as <AudioEnclist/>, has to be read past without setting anything.
    // In the last row it follows a filled list of the same name, and "ac3" must survive it.
    const OptionalCase cases[] = {
        {"none", {}, {}, "", "", "", "", 0, 0},
        {"empty elements skipped", {"<AudioEnclist/>", "<VideoEnclist/>"}, {"<AudioEncoder/>", "<VideoEncoder/>"}, "", "", "", "", 0, 0},
        {"video list only", {"<VideoEnclist>wmv2</VideoEnclist>"}, {"<Norm>1</Norm>"}, "", "wmv2", "", "", 1, 0},
        {"audio list then empty video", {"<AudioEnclist>mp3</AudioEnclist>", "<VideoEnclist/>"}, {"<Formate>7</Formate>"}, "mp3", "", "", "", 0, 7},
        {"list followed by its empty form", {"<AudioEnclist>ac3</AudioEnclist>", "<AudioEnclist/>"}, {"<VideoEncoder>flv</VideoEncoder>"}, "ac3", "", "", "flv", 0, 0},
    };
    for (const OptionalCase& c : cases) {
        TSampleProfile p;
        p.optionalLists = c.lists;
        p.optionalValues = c.values;
        TSampleProfile second;  // must still be read at the right place after the optional lines
        second.name = "Second";
        const auto formats = ParseOk(SampleFile({p, second}));
        ASSERT_EQ(formats.size(), 2u) << c.what;
        EXPECT_EQ(formats[0].AudioEnclist, c.audioEnclist) << c.what;
        EXPECT_EQ(formats[0].VideoEnclist, c.videoEnclist) << c.what;
        EXPECT_EQ(formats[0].AudioEncoder, c.audioEncoder) << c.what;
        EXPECT_EQ(formats[0].VideoEncoder, c.videoEncoder) << c.what;
        EXPECT_EQ(formats[0].Norm, c.norm) << c.what;
        EXPECT_EQ(formats[0].Formate, c.formate) << c.what;
        // If the first profile's optional lines were read one too few or one too many, the second
        // profile would start on the wrong line and its name would not match.
        EXPECT_EQ(formats[1].Name, "Second") << c.what;
    }
}

TEST(FormatDat, TrackRuleLineIsOptionalAndChecked)
{
    // Without a TrackRule line the rule is "all". The two refused rows show that an unknown
    // wording and a language list with nothing in it both fail the whole file, not just the one
    // profile.
    const struct {
        QStringList values;
        const char* rule;  // nullptr: the file is refused
    } cases[] = {
        {{}, "all"},
        {{"<TrackRule>first</TrackRule>"}, "first"},
        {{"<RateControl>Quality</RateControl>", "<Quality>22</Quality>", "<TrackRule>languages: ger, eng</TrackRule>"},
         "languages: ger, eng"},
        {{"<TrackRule>some of them</TrackRule>"}, nullptr},
        {{"<TrackRule>languages:</TrackRule>"}, nullptr},
    };
    for (const auto& c : cases) {
        TSampleProfile p;
        p.optionalValues = c.values;
        TSampleProfile second;
        second.name = "Second";
        std::vector<TFormat> out;
        QString error;
        const bool ok = ParseFormatDat(SampleFile({p, second}), out, error);
        const std::string what = c.values.join(" ").toStdString();
        if (!c.rule) {
            EXPECT_FALSE(ok) << what;
            EXPECT_TRUE(error.contains(QStringLiteral("line %1: TrackRule must be").arg(23 + c.values.size())))
                << what << ": " << error.toStdString();
            continue;
        }
        ASSERT_TRUE(ok) << what << ": " << error.toStdString();
        ASSERT_EQ(out.size(), 2u) << what;
        EXPECT_EQ(out[0].TrackRule, c.rule) << what;
        // The second profile has no rule line, so a rule of the first one must not carry over to
        // it.
        EXPECT_EQ(out[1].TrackRule, "all") << what;
        EXPECT_EQ(out[1].Name, "Second") << what;
    }
}

TEST(FormatDat, AnyLineEndingAndAllProfilesUpToProduct)
{
    TSampleProfile a, b;
    a.name = "A";
    b.name = "B";
    // The file holds the frame rate in thousandths: 25000 is read as 25.0.
    b.frameRate = "25000";
    for (const char* eol : {"\r\n", "\n", "\r"}) {
        // The extra text comes after the closing </Product> line, where reading has ended, so it
        // must neither add a profile nor cause an error.
        const auto formats = ParseOk(SampleFile({a, b}, eol) + "trailing text after the end\n");
        ASSERT_EQ(formats.size(), 2u) << eol;
        EXPECT_EQ(formats[1].Name, "B");
        EXPECT_DOUBLE_EQ(formats[1].Frame_Rate, 25.0);
    }
}

struct BadCase {
    const char* what;
    QString text;
    const char* expected;  // part of the message, including the line
};

TEST(FormatDat, MalformedFilesNameTheLine)
{
    TSampleProfile good;
    TSampleProfile badWidth;
    badWidth.width = "wide";
    TSampleProfile badCategory;
    badCategory.category = "one";
    QStringList truncated = SampleLines(good);
    truncated = truncated.mid(0, 15);
    QStringList missingName = SampleLines(good);
    missingName[1] = "  Name without element";
    const BadCase cases[] = {
        {"empty file", "", "line 2: the file ends without a \"</Product>\" line"},
        {"no </Product>", SampleFile({good}, "\n", false), "line 26: the file ends without a \"</Product>\" line"},
        {"cut inside a profile", "<Product>\n" + truncated.join("\n") + "\n", "line 17: the file ends inside a profile"},
        {"width not a number", SampleFile({good, badWidth}), "line 37: Width must be a whole number, found \"wide\""},
        {"category not a number", SampleFile({badCategory}), "line 2: the category id must be a whole number"},
        {"attribute line without five values", "<Product>\n<Format Id=\"1\">\n</Product>\n", "line 2: expected a profile's attribute line"},
        {"element line without element", "<Product>\n" + missingName.join("\n") + "\n</Product>\n", "line 3: expected the element Name"},
    };
    for (const BadCase& c : cases) {
        // The list starts with one stale record, so the check for an empty list proves that a
        // failed parse clears what the caller passed in.
        std::vector<TFormat> out{TFormat{}};
        QString error;
        EXPECT_FALSE(ParseFormatDat(c.text, out, error)) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
        EXPECT_TRUE(error.startsWith("format.dat, ")) << c.what << ": " << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.expected))) << c.what << ": " << error.toStdString();
    }
}

TEST(FormatDat, EveryDamagedLineEndsInProfilesOrAMessage)
{
    TSampleProfile a;
    a.optionalLists = {"<AudioEnclist>aac</AudioEnclist>"};
    a.optionalValues = {"<Norm>1</Norm>"};
    const QStringList lines = SampleFile({a, TSampleProfile{}}).split('\n');
    const QString damages[] = {"", "garbage", "<Width>12</Width>", "</Product>", "\"\"\"", "<x>\xff\xfe</x>"};
    // Each line in turn is replaced by each kind of damage, or taken out, always in a fresh copy
    // so that damages do not add up.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        for (const QString& damage : damages) {
            for (bool removeLine : {false, true}) {
                QStringList damaged = lines;
                if (removeLine)
                    damaged.removeAt(i);
                else
                    damaged[i] = damage;
                std::vector<TFormat> out;
                QString error;
                // Either outcome is accepted, since some damaged lines still make a readable file.
                // What is checked is that the result and the message agree: no message on success,
                // and one that names a line on failure.
                if (ParseFormatDat(damaged.join('\n'), out, error)) {
                    EXPECT_TRUE(error.isEmpty());
                } else {
                    EXPECT_TRUE(error.startsWith("format.dat, line ")) << error.toStdString();
                }
            }
        }
    }
}

TEST(FormatDat, StableSortByGroupThenRenumbering)
{
    struct Case {
        std::vector<int> groups;
        std::vector<int> expectedOrder;   // original positions after sorting
        std::vector<int> expectedGroups;
    };
    // Records of one group keep their order, so {3, 1, 2, 1} gives the positions 1, 3, 2, 0.
    // Renumbering then counts the groups upwards from the second one: 1, 3, 7 become 1, 2, 3,
    // while 3, 7 become 3, 2.
    const Case cases[] = {
        {{3, 1, 2, 1}, {1, 3, 2, 0}, {1, 1, 2, 3}},
        {{1, 1, 3, 3, 7}, {0, 1, 2, 3, 4}, {1, 1, 2, 2, 3}},
        {{7, 3, 3}, {1, 2, 0}, {3, 3, 2}},  // the first group keeps its own number
    };
    for (const Case& c : cases) {
        std::vector<TFormat> formats;
        for (size_t i = 0; i < c.groups.size(); ++i) {
            TFormat f;
            // The Id remembers the original position, which is the one way to tell records of the
            // same group apart after sorting.
            f.Id = int(i);
            f.categoryid = c.groups[i];
            formats.push_back(f);
        }
        SortAndRenumberGroups(formats);
        for (size_t i = 0; i < formats.size(); ++i) {
            EXPECT_EQ(formats[i].Id, c.expectedOrder[i]);
            EXPECT_EQ(formats[i].categoryid, c.expectedGroups[i]);
        }
    }
}

}  // namespace
