/*
 * Checks the rules between profiles, list entries and the texts shown in the boxes. A TFormat
 * profile is copied into a TTree entry by CopyProfileToEntry, box texts then change single values
 * through the Apply functions, and ComputeEntryFill goes the other way and works out what the
 * boxes should offer and select. The SaveAsTest fixture adds settings in a temporary folder, so
 * that a saved profile can be compared both in the catalogue and in its numbered slot. A saved
 * profile takes its values from an entry and its lists from the built-in profile behind that
 * entry.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "Catalogue.h"
#include "ProfileRules.h"
#include "Settings.h"

namespace {

// AudioEncoder and AudioEnclist are left empty. FillFromEntry needs that to see "Default" appear,
// and the descriptions below name no sound encoder because of it.
TFormat VideoProfile()
{
    TFormat p;
    p.Name = "MP4 640x480";
    p.Extension = ".mp4";
    p.Variant = "v";
    p.SizeList = "Keep Original,320*240,640*480";
    p.FrameRateList = "25 fps,29.97 fps";
    p.VideoBitrateList = "768 kbps,1500 kbps";
    p.AudioBitrateList = "96 kbps,128 kbps";
    p.SampleRateList = "44100 Hz,48000 Hz";
    p.ChannelList = "1 Channel Mono,2 Channels Stereo";
    p.VideoEnclist = "h264,x264";
    p.Width = 640;
    p.Height = 480;
    p.Video_Bitrate = 1500000;
    p.Frame_Rate = 29.97;
    p.Sample_Rate = 44100;
    p.Audio_Bitrate = 128000;
    p.Channels = 2;
    p.VideoEncoder = "h264";
    return p;
}

TEST(ProfileRules, ProfileReachesEntriesItFits)
{
    TFormat audio = VideoProfile();
    // A profile counts as sound-only when its size is zero; the video lists and rates that are
    // still filled in here do not matter.
    audio.Width = 0;
    audio.Height = 0;
    TTree withVideo{};
    withVideo.HasVideo = true;
    TTree audioOnly{};
    audioOnly.HasAudio = true;
    EXPECT_TRUE(ProfileFitsEntry(withVideo, VideoProfile()));
    EXPECT_FALSE(ProfileFitsEntry(audioOnly, VideoProfile()));
    EXPECT_TRUE(ProfileFitsEntry(withVideo, audio));
    EXPECT_TRUE(ProfileFitsEntry(audioOnly, audio));
}

TEST(ProfileRules, CopyProfileKeepsTheEntrysOwnChoices)
{
    TTree e{};
    e.Duration = 60000000;
    e.AspectRatio = "16:9";
    e.Volume = 150;
    e.ClipOn = true;
    // The entry starts as finished, so the check for "Ready" proves that copying a profile makes
    // it convertible again.
    e.SetState(TEntryState::Done);
    CopyProfileToEntry(e, VideoProfile(), 7);
    EXPECT_EQ(e.ProfileIndex, 7);
    EXPECT_EQ(e.ProfileText, "MP4 640x480");
    EXPECT_EQ(e.Extension, ".mp4");
    EXPECT_EQ(e.Width, 640);
    EXPECT_DOUBLE_EQ(e.Frame_Rate, 29.97);
    EXPECT_EQ(e.VideoEncoder, "h264");
    EXPECT_EQ(StateText(e), "Ready");
    // Durations are in microseconds: 60 s at 1500 + 128 kbit/s are 12 210 000 bytes, or 12.21 MB.
    // The text follows the system's number form, so the expected value is built the same way.
    EXPECT_EQ(e.EstimateText, QLocale::system().toString(12.21, 'f', 2) + " MB");
    EXPECT_EQ(e.AspectRatio, "16:9");
    EXPECT_EQ(e.Volume, 150);
    EXPECT_TRUE(e.ClipOn);
}

TEST(ProfileRules, RecentListShift)
{
    struct Case {
        const char* what;
        TRecentList before;
        int chosen;
        TRecentList after;
    };
    // The chosen profile goes to the front and the others move down one place, the tenth dropping
    // out. The old place of the chosen one is not closed up but becomes -1: with 9 at the fourth
    // place, 1, 2, 3, 9, 4 turns into 9, 1, 2, 3, -1, 4.
    const Case cases[] = {
        {"empty list", {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, 5, {5, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"already at Recent_4", {1, 2, 3, 9, 4, 5, 6, 7, 8, 10}, 9, {9, 1, 2, 3, -1, 4, 5, 6, 7, 8}},
        {"new profile drops the tenth", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 11, {11, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"at Recent_10 just drops out", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 10, {10, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShiftRecent(c.before, c.chosen), c.after) << c.what;
}

TEST(ProfileRules, MainBoxTexts)
{
    struct Case {
        const char* what;
        void (*apply)(TTree&, const QString&);
        QString text;
        qint32 width, height;
        qint64 video, audio;
    };
    // Start values: 100 x 50, 1 234 567 bit/s video, 96 000 bit/s audio; source 1920 x 1080.
    const Case cases[] = {
        {"size item", ApplyResolutionText, "640*480", 640, 480, 1234567, 96000},
        {"keep original", ApplyResolutionText, "Keep Original", 1920, 1080, 1234567, 96000},
        {"half a size", ApplyResolutionText, "abc*720", 100, 720, 1234567, 96000},
        {"no star", ApplyResolutionText, "640x480", 100, 50, 1234567, 96000},
        {"empty", ApplyResolutionText, "", 100, 50, 1234567, 96000},
        {"video kbps", ApplyVideoBitrateText, "1500 kbps", 100, 50, 1500000, 96000},
        {"video empty rounds down", ApplyVideoBitrateText, "", 100, 50, 1234000, 96000},
        {"video junk", ApplyVideoBitrateText, "fast kbps", 100, 50, 1234000, 96000},
        {"audio kbps", ApplyAudioBitrateText, "64 kbps", 100, 50, 1234567, 64000},
        {"audio fraction", ApplyAudioBitrateText, "12.2 kbps", 100, 50, 1234567, 12200},
        {"audio empty", ApplyAudioBitrateText, "", 100, 50, 1234567, 96000},
    };
    // All four values are compared in each row, so a function that also touches a neighbouring
    // value is caught.
    for (const Case& c : cases) {
        TTree e{};
        e.Width = 100;
        e.Height = 50;
        e.SourceWidth = 1920;
        e.SourceHeight = 1080;
        e.Video_Bitrate = 1234567;
        e.Audio_Bitrate = 96000;
        c.apply(e, c.text);
        EXPECT_EQ(e.Width, c.width) << c.what;
        EXPECT_EQ(e.Height, c.height) << c.what;
        EXPECT_EQ(e.Video_Bitrate, c.video) << c.what;
        EXPECT_EQ(e.Audio_Bitrate, c.audio) << c.what;
    }
}

TEST(ProfileRules, DialogTexts)
{
    TTree e{};
    e.Frame_Rate = 10;
    e.Sample_Rate = 8000;
    e.Channels = 4;
    e.Norm = 2;
    e.Duration = 60000000;
    e.Audio_Bitrate = 128000;
    e.Video_Bitrate = 512000;
    // The texts stand in a fixed order: video encoder, frame rate, aspect ratio, norm, audio
    // encoder, sample rate, channels, volume.
    ApplyDialogTexts(e, {"xvid", "29.97 fps", "16:9", "", "mp3", "22050 Hz", "1 Channel Mono", "200"});
    EXPECT_EQ(e.VideoEncoder, "xvid");
    EXPECT_DOUBLE_EQ(e.Frame_Rate, 29.97);
    EXPECT_EQ(e.AspectRatio, "16:9");
    EXPECT_EQ(e.Norm, 2);  // the hidden norm box is never filled
    EXPECT_EQ(e.AudioEncoder, "mp3");
    EXPECT_EQ(e.Sample_Rate, 22050);
    EXPECT_EQ(e.Channels, 1);
    EXPECT_EQ(e.Volume, 200);
    EXPECT_EQ(StateText(e), "Ready");
    EXPECT_EQ(e.EstimateText, QLocale::system().toString(4.8, 'f', 2) + " MB");

    // Empty texts leave the frame rate, sample rate and channels from the call before. "Keep
    // original volume" is stored as -1.
    ApplyDialogTexts(e, {"", "", "Auto", "1", "", "", "", "Keep original volume"});
    EXPECT_DOUBLE_EQ(e.Frame_Rate, 29.97);
    EXPECT_EQ(e.Sample_Rate, 22050);
    EXPECT_EQ(e.Channels, 1);
    EXPECT_EQ(e.Norm, 1);
    EXPECT_EQ(e.Volume, -1);
    // The leading number counts, so a channel text that is in no list here still gives 6.
    ApplyDialogTexts(e, {"", "", "Auto", "", "", "", "6 Channels", ""});
    EXPECT_EQ(e.Channels, 6);
}

TEST(ProfileRules, CutAtUnit)
{
    // The text is cut at the blank before the unit, which is why "30x", having no blank, comes
    // back whole.
    const std::pair<QString, QString> cases[] = {
        {"25 fps", "25"}, {"29.97 fps", "29.97"}, {"44100 Hz", "44100"}, {"30", "30"}, {"30x", "30x"}, {"", ""}};
    for (const auto& [text, cut] : cases)
        EXPECT_EQ(CutAtUnit(text), cut) << text.toStdString();
}

TEST(ProfileRules, FillFromEntry)
{
    TFormat p = VideoProfile();
    TTree e{};
    CopyProfileToEntry(e, p, 0);
    e.Width = 800;  // not in the list: the last size item is chosen
    // The entry and the profile are both changed by this call when the encoder list is empty, so
    // it is more than a calculation for the boxes.
    TEntryFill fill = ComputeEntryFill(e, p, false);
    EXPECT_TRUE(fill.Video);
    EXPECT_EQ(fill.Resolution.Items, QStringList({"Keep Original", "320*240", "640*480"}));
    EXPECT_EQ(fill.Resolution.Select.first(), "800*480");
    EXPECT_TRUE(fill.Resolution.LastWhenMissing);
    EXPECT_EQ(fill.VideoBitrate.Select.first(), "1500 kbps");
    // Select holds several spellings to look for, because a number in the user's form may differ
    // from the one in the list, as the decimal comma test shows.
    EXPECT_TRUE(fill.FrameRate.Select.contains("29.97 fps"));
    EXPECT_TRUE(fill.AudioBitrate.Select.contains("128 kbps"));
    EXPECT_EQ(fill.SampleRate.Select.first(), "44100 Hz");
    EXPECT_EQ(fill.Channels.Select.first(), "2 Channels Stereo");
    EXPECT_EQ(fill.VideoEncoder.Items, QStringList({"h264", "x264"}));
    // No audio encoder list: the list and the entry both become "Default".
    EXPECT_EQ(p.AudioEnclist, "Default");
    EXPECT_EQ(e.AudioEncoder, "Default");
    EXPECT_EQ(fill.AudioEncoder.Items, QStringList({"Default"}));
    EXPECT_EQ(fill.AudioEncoder.Select.first(), "Default");

    p.Width = 0;
    EXPECT_FALSE(ComputeEntryFill(e, p, false).Video);
    // The last argument asks for the video boxes even though the profile's width of 0 marks it as
    // sound-only.
    EXPECT_TRUE(ComputeEntryFill(e, p, true).Video);
    // Three channels have no worded item, so the bare number is what gets looked for.
    e.Channels = 3;
    EXPECT_EQ(ComputeEntryFill(e, p, false).Channels.Select.first(), "3");
}

TEST(ProfileRules, DecimalCommaNumberSettings)
{
    // The default locale belongs to the whole process. It is put back at the end, and since the
    // checks use EXPECT, a failed one does not skip that step.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TFormat p = VideoProfile();  // lists in format.dat always use a dot
    TTree e{};
    CopyProfileToEntry(e, p, 0);
    EXPECT_EQ(e.EstimateText, "0,00 MB");
    // Setting the duration does not refresh the estimate; that happens when the texts are applied
    // below.
    e.Duration = 60000000;
    const TEntryFill fill = ComputeEntryFill(e, p, false);
    EXPECT_EQ(fill.FrameRate.Select.first(), "29,97 fps");
    EXPECT_TRUE(fill.FrameRate.Select.contains("29.97 fps"));
    // The dotted item still reads as 29.97, so choosing it changes nothing.
    ApplyDialogTexts(e, {"h264", "29.97 fps", "Auto", "", "", "44100 Hz", "2 Channels Stereo", ""});
    EXPECT_DOUBLE_EQ(e.Frame_Rate, 29.97);
    EXPECT_EQ(e.EstimateText, "12,21 MB");
    QLocale::setDefault(saved);
}

TEST(ProfileRules, MenuItemHeights)
{
    // The height is 27 plus 17 for each started line of 63 characters: 63 characters need one line
    // and 44, 64 need two and 61, 127 need three and 78.
    const std::pair<int, int> cases[] = {{0, 27}, {1, 44}, {63, 44}, {64, 61}, {126, 61}, {127, 78}};
    for (const auto& [length, height] : cases)
        EXPECT_EQ(SubmenuItemHeight(length), height) << length;
}

class SaveAsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Built from the path of dir, so dir has to be declared first; it is also destroyed last, when
    // the settings no longer need the folder.
    TSettings settings{TProgramPaths(dir.path(), [](const QString&) { return true; })};
    TProfileCatalogue catalogue;

    void SetUp() override
    {
        catalogue.Formats = {VideoProfile(), VideoProfile()};
        catalogue.Formats[1].Name = "Second";
        catalogue.Formats[1].Extension = ".avi";
        // Tells where the built-in profiles end. Saved ones are appended behind them, so the first
        // one gets index 2.
        catalogue.BuiltinCount = 2;
    }

    // The entry comes from the second built-in profile but has its own size and frame rate, so the
    // saved values can be told from the template's.
    TTree Entry(double frameRate)
    {
        TTree e{};
        CopyProfileToEntry(e, catalogue.Formats[1], 1);
        e.Frame_Rate = frameRate;
        e.Width = 320;
        e.Height = 240;
        return e;
    }

    // The default text makes a missing key distinct from a key with an empty value.
    QString Key(int slot, const char* key)
    {
        return settings.User().ReadString(SaveSlotKeys::Section(slot), key, "<absent>");
    }
};

TEST_F(SaveAsTest, TwentySlotsShiftAndTheOldestDropsOut)
{
    for (int i = 1; i <= 21; ++i) {
        // The first save alone has a fractional rate. Save number i lands at index 1 + i, behind
        // the two built-in profiles, so the 21st is at 22.
        const int index = SaveProfileAs(settings, catalogue, Entry(i == 1 ? 29.97 : 25), QStringLiteral("P%1").arg(i));
        EXPECT_EQ(index, 1 + i);
    }
    // Newest first; P1 (29.97 fps) was pushed out of Save_20 by the 21st save.
    EXPECT_EQ(Key(1, "Name"), "P21");
    // After 21 saves slot k holds the save number 22 - k: slot 19 has P3 and slot 20 has P2.
    EXPECT_EQ(Key(19, "Name"), "P3");
    EXPECT_EQ(Key(20, "Name"), "P2");
    EXPECT_EQ(Key(21, "Name"), "<absent>");
    // The slot stores the index of the built-in profile it was made from, which is where its lists
    // and extension are taken from on loading.
    EXPECT_EQ(Key(1, "Index"), "1");
    EXPECT_EQ(Key(1, "categoryid"), "4");
    EXPECT_EQ(Key(1, "Width"), "320");
    EXPECT_EQ(Key(1, "Video_Bitrate"), "1500000");
    // The catalogue keeps every record of the run; the slots point at the newest twenty.
    EXPECT_EQ(catalogue.Count(), 2 + 21);
    EXPECT_EQ(catalogue.SavedSlotRecords[0], 22);
    EXPECT_EQ(catalogue.SavedSlotRecords[19], 3);
    const TFormat& newest = catalogue.Formats[22];
    EXPECT_EQ(newest.Name, "P21");
    EXPECT_EQ(newest.categoryid, 4);
    EXPECT_EQ(newest.Extension, ".avi");  // lists and extension from the built-in profile
    EXPECT_EQ(newest.SizeList, "Keep Original,320*240,640*480");
    EXPECT_EQ(newest.Width, 320);
    // Its description names its own values, not its template's.
    EXPECT_EQ(newest.Description, "320x240, 25 fps, video h264 1500 kbps, sound 128 kbps, 44100 Hz, 2 Channels Stereo");

    // A restart loads exactly the twenty slots.
    TProfileCatalogue reloaded;
    reloaded.Formats = {VideoProfile(), VideoProfile()};
    reloaded.BuiltinCount = 2;
    reloaded.LoadSavedProfiles(settings);
    // Two built-in profiles and twenty slots: P1, which the running catalogue still holds, is gone
    // after a restart.
    ASSERT_EQ(reloaded.Count(), 22);
    EXPECT_EQ(reloaded.Formats[2].Name, "P21");
    EXPECT_EQ(reloaded.Formats[21].Name, "P2");
    EXPECT_EQ(reloaded.Formats[2].Description, newest.Description);
}

TEST(ProfileRules, DescriptionsOfSavedProfilesNameTheirValues)
{
    TFormat kept = VideoProfile();
    // The size constant KeepOriginal and a frame rate of 0 both stand for the source's own value
    // and are put into words, not numbers.
    kept.Width = kept.Height = KeepOriginal;
    kept.Frame_Rate = 0;
    kept.AudioEncoder = "aac";
    kept.Audio_Bitrate = 96000;
    EXPECT_EQ(DescribeProfileValues(kept),
        "Original size, original frame rate, video h264 1500 kbps, sound aac 96 kbps, 44100 Hz, 2 Channels Stereo");
    TFormat audio = VideoProfile();
    audio.Width = audio.Height = 0;
    audio.Channels = 1;
    audio.Audio_Bitrate = 64000;
    EXPECT_EQ(DescribeProfileValues(audio), "Audio only, sound 64 kbps, 44100 Hz, 1 Channel Mono");
}

TEST_F(SaveAsTest, FrameRateAndAbsentKeysSurviveShifts)
{
    SaveProfileAs(settings, catalogue, Entry(29.97), "Fractional");
    // A hand-written slot without most keys: absent keys move down as -1 or as empty texts.
    settings.User().Edit([](TIniEditor& ini) {
        ini.SetString("Save_2", "Index", "0");
        ini.SetString("Save_2", "Name", "Sparse");
    });
    // Five more saves move the fractional profile from slot 1 to slot 6 and the sparse one from
    // slot 2 to slot 7.
    for (int i = 0; i < 5; ++i)
        SaveProfileAs(settings, catalogue, Entry(25), QStringLiteral("Later%1").arg(i));
    EXPECT_EQ(Key(6, "Name"), "Fractional");
    // The value has been read and rewritten at each shift, so a loss through rounding or number
    // form would show here.
    EXPECT_DOUBLE_EQ(settings.User().ReadFloat("Save_6", "Frame_Rate", 0), 29.97);
    EXPECT_EQ(Key(7, "Name"), "Sparse");
    EXPECT_EQ(Key(7, "Width"), "-1");
    EXPECT_EQ(Key(7, "AudioEncoder"), "");
    EXPECT_EQ(Key(7, "Frame_Rate"), "-1");
}

}  // namespace
