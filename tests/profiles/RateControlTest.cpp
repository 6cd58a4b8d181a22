// Rate control in the profile code: the rate box's texts, reading them back, format.dat's and
// User.ini's rate lines, and the estimate of each mode.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "Catalogue.h"
#include "FormatDat.h"
#include "FormatDatSample.h"
#include "ProfileRules.h"
#include "RateControl.h"
#include "Settings.h"

namespace {

TTree VideoEntry()
{
    TTree e{};
    e.Duration = 10000000;  // 10 s
    e.Width = 1280;
    e.Height = 720;
    e.SourceWidth = 1920;
    e.SourceHeight = 1080;
    e.Frame_Rate = 30;
    e.Video_Bitrate = 2000000;
    e.Audio_Bitrate = 128000;
    e.VideoEncoder = "h264";
    return e;
}

}  // namespace

TEST(RateControl, QualityTexts)
{
    EXPECT_EQ(ParseQualityText("High (RF 20)"), 20);
    EXPECT_EQ(ParseQualityText("RF 21"), 21);
    EXPECT_EQ(ParseQualityText("RF0"), 0);
    for (const char* bad : {"", "1500 kbps", "RF 52", "RF", "SURF 20"})
        EXPECT_FALSE(ParseQualityText(bad).has_value()) << bad;
    EXPECT_EQ(QualityText(20), "High (RF 20)");
    EXPECT_EQ(QualityText(21), "RF 21");
    for (const QString& text : QualityStepTexts())
        EXPECT_EQ(QualityText(*ParseQualityText(text)), text);
}

TEST(RateControl, SizeTexts)
{
    const std::pair<const char*, qint64> cases[] = {
        {"25 MB", 25000000}, {"4 GB", 4000000000}, {"700MB", 700000000}, {"1.5 GB", 1500000000},
        {"1,5 GB", 1500000000}, {" 8 mb ", 8000000}, {"10M", 10000000},
        {"1500 kbps", 0}, {"1500", 0}, {"MB", 0}, {"-5 MB", 0}, {"0 MB", 0}, {"25 KB", 0}, {"High (RF 20)", 0},
    };
    for (auto [text, bytes] : cases)
        EXPECT_EQ(ParseTargetSizeText(text), bytes) << text;
    // Each step reads back as itself; a typed size as the box then shows it.
    for (const QString& text : SizeStepTexts())
        EXPECT_EQ(TargetSizeText(ParseTargetSizeText(text)), text);
    EXPECT_EQ(TargetSizeText(1500000000), "1.5 GB");
    EXPECT_EQ(TargetSizeText(12500000), "12.5 MB");
}

TEST(RateControl, SizeModeEstimateIsTheTargetAndATypedSizeIsAnItem)
{
    TTree e = VideoEntry();
    ApplyVideoRateText(e, "12.5 MB");
    EXPECT_EQ(e.RateMode, TRateMode::Size);
    EXPECT_EQ(e.TargetBytes, 12500000);
    EXPECT_EQ(e.Video_Bitrate, 2000000);  // kept for a return to bit-rate mode
    // Whatever the length or the rate, the file comes to the target at most.
    EXPECT_EQ(EntryEstimate(e, e.Duration, QLocale::c()), "<= 12.50 MB");
    EXPECT_EQ(EntryEstimate(e, 3 * e.Duration, QLocale::c()), "<= 12.50 MB");
    TTree sound = e;
    sound.Width = sound.Height = 0;  // a sound-only output has no fit: its bit rate decides
    EXPECT_EQ(EntryEstimate(sound, sound.Duration, QLocale::c()),
        EstimateSize(sound.Duration, sound.Audio_Bitrate, sound.Video_Bitrate, QLocale::c()));

    TFormat profile;
    profile.VideoBitrateList = "768 kbps,1500 kbps";
    profile.Width = 1280;
    profile.Height = 720;
    const TEntryFill fill = ComputeEntryFill(e, profile, false);
    EXPECT_EQ(fill.VideoBitrate.Select, QStringList{"12.5 MB"});
    EXPECT_TRUE(fill.VideoBitrate.Items.contains("12.5 MB"));
    EXPECT_EQ(fill.VideoBitrate.Items.last(), OtherSizeItem);
    // A step is listed once.
    ApplyVideoRateText(e, "25 MB");
    EXPECT_EQ(ComputeEntryFill(e, profile, false).VideoBitrate.Items.count("25 MB"), 1);
}

// A text of the rate box sets the mode and its value; the other values stay.
TEST(RateControl, RateBoxTextsSetTheMode)
{
    struct Case {
        const char* text;
        TRateMode mode;
        int quality;
        qint64 bitrate;
    };
    const Case cases[] = {
        {"High (RF 20)", TRateMode::Quality, 20, 2000000},
        {"RF 27", TRateMode::Quality, 27, 2000000},
        {"1500 kbps", TRateMode::Bitrate, 0, 1500000},
        {"junk", TRateMode::Bitrate, 0, 2000000},  // as before: no number keeps the rate
    };
    for (const Case& c : cases) {
        TTree e = VideoEntry();
        ApplyVideoRateText(e, c.text);
        EXPECT_EQ(e.RateMode, c.mode) << c.text;
        EXPECT_EQ(e.Quality, c.quality) << c.text;
        EXPECT_EQ(e.Video_Bitrate, c.bitrate) << c.text;
    }
    EXPECT_EQ(VideoRateItems("768 kbps,1500 kbps"),
        (QualityStepTexts() + QStringList{"768 kbps", "1500 kbps"} + SizeStepTexts()));
    // Every item of the box, chosen, is the text the box then shows as selected.
    for (const QString& item : VideoRateItems("768 kbps,1500 kbps")) {
        TTree e = VideoEntry();
        ApplyVideoRateText(e, item);
        EXPECT_EQ(VideoRateSelection(e), item);
    }
}

TEST(RateControl, EstimateOfEachMode)
{
    TTree e = VideoEntry();
    EXPECT_EQ(EntryEstimate(e, e.Duration, QLocale::c()), EstimateSize(e.Duration, e.Audio_Bitrate, e.Video_Bitrate, QLocale::c()));

    e.RateMode = TRateMode::Quality;
    const auto megabytes = [](const TTree& entry) {
        const QString text = EntryEstimate(entry, entry.Duration, QLocale::c());
        EXPECT_TRUE(text.startsWith('~')) << text.toStdString();
        return text.mid(1).section(' ', 0, 0).toDouble();
    };
    e.Quality = 23;
    const double at23 = megabytes(e);
    e.Quality = 17;
    EXPECT_NEAR(megabytes(e) - 0.16, 2 * (at23 - 0.16), 0.02);  // six steps down: twice the video
    e.Quality = 23;
    e.Width = e.Height = KeepOriginal;  // the source's 1080p: more pixels, more bytes
    EXPECT_GT(megabytes(e), 2 * at23);
    e.VideoEncoder = "libvpx-vp9";
    EXPECT_LT(megabytes(e), 2.25 * at23 * 0.75);
    // Half the length, half the bytes.
    TTree half = e;
    half.Duration /= 2;
    EXPECT_NEAR(megabytes(half) * 2, megabytes(e), 0.02);
    // Unknown picture size: no made-up number.
    e.Width = e.Height = KeepOriginal;
    e.SourceWidth = e.SourceHeight = 0;
    EXPECT_EQ(EntryEstimate(e, e.Duration, QLocale::c()), "N/A");
}

TEST(RateControl, FormatDatRateLines)
{
    TSampleProfile quality;
    quality.optionalValues = {"  <Formate>0</Formate>", "  <RateControl>Quality</RateControl>", "  <Quality>20</Quality>"};
    TSampleProfile rate;
    rate.optionalValues = {"  <RateControl>Bit rate</RateControl>"};
    TSampleProfile old;  // written before rate control
    std::vector<TFormat> formats;
    QString error;
    ASSERT_TRUE(ParseFormatDat(SampleFile({quality, rate, old}), formats, error)) << error.toStdString();
    ASSERT_EQ(formats.size(), 3u);
    EXPECT_EQ(formats[0].RateMode, TRateMode::Quality);
    EXPECT_EQ(formats[0].Quality, 20);
    EXPECT_EQ(formats[0].Formate, 0);
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(formats[i].RateMode, TRateMode::Bitrate);
        EXPECT_EQ(formats[i].Video_Bitrate, 1500000);
    }

    const std::pair<QStringList, const char*> bad[] = {
        {{"  <RateControl>Fast</RateControl>"}, "RateControl must be"},
        {{"  <Quality>60</Quality>"}, "Quality must be an RF value"},
        {{"  <Quality>x</Quality>"}, "Quality must be a whole number"},
    };
    for (const auto& [lines, message] : bad) {
        TSampleProfile p;
        p.optionalValues = lines;
        EXPECT_FALSE(ParseFormatDat(SampleFile({p}), formats, error)) << message;
        EXPECT_TRUE(error.contains(message)) << error.toStdString();
        EXPECT_TRUE(error.contains("line 24")) << error.toStdString();
    }
}

// Saved in quality mode, a profile comes back in it; an older slot is bit rate.
TEST(RateControl, SavedProfilesKeepTheirMode)
{
    QTemporaryDir dir;
    TSettings settings{TProgramPaths(dir.path(), [](const QString&) { return true; })};
    {
        QFile f(dir.filePath("User.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Save_1]\nIndex=0\nName=Old\ncategoryid=4\nWidth=320\nHeight=240\nVideo_Bitrate=900000\n");
    }
    TProfileCatalogue c;
    QString error;
    ASSERT_TRUE(c.Load(SampleFile({TSampleProfile{}}), settings, error)) << error.toStdString();
    ASSERT_EQ(c.Count(), 2);
    EXPECT_EQ(c.Formats[1].RateMode, TRateMode::Bitrate);

    TTree e = VideoEntry();
    e.ProfileIndex = 0;
    ApplyVideoRateText(e, "Medium (RF 26)");
    ASSERT_GE(SaveProfileAs(settings, c, e, "Quality 26"), 0);
    EXPECT_TRUE(c.Formats.back().Description.contains("Medium (RF 26)")) << c.Formats.back().Description.toStdString();
    ApplyVideoRateText(e, "1200 kbps");
    ASSERT_GE(SaveProfileAs(settings, c, e, "Rate"), 0);

    TProfileCatalogue again;
    ASSERT_TRUE(again.Load(SampleFile({TSampleProfile{}}), settings, error));
    ASSERT_EQ(again.Count(), 4);
    EXPECT_EQ(again.Formats[1].Name, "Rate");
    EXPECT_EQ(again.Formats[1].RateMode, TRateMode::Bitrate);
    EXPECT_EQ(again.Formats[1].Video_Bitrate, 1200000);
    EXPECT_EQ(again.Formats[2].Name, "Quality 26");
    EXPECT_EQ(again.Formats[2].RateMode, TRateMode::Quality);
    EXPECT_EQ(again.Formats[2].Quality, 26);
    EXPECT_EQ(again.Formats[3].RateMode, TRateMode::Bitrate);  // the old slot, moved down
    EXPECT_EQ(again.Formats[3].Video_Bitrate, 900000);

    // Copied into an entry and restored by "Default", the mode comes with the values.
    TTree fresh = VideoEntry();
    CopyProfileToEntry(fresh, again.Formats[2], 2);
    EXPECT_EQ(fresh.RateMode, TRateMode::Quality);
    EXPECT_TRUE(fresh.EstimateText.startsWith('~'));
    RestoreSnapshot(fresh, ProfileValues(again.Formats[1]));
    EXPECT_EQ(fresh.RateMode, TRateMode::Bitrate);
}
