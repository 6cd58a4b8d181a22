// The information window: the field rules on reports, and real files through the probe on the
// offscreen platform (audio only, video without sound, no duration, a path past 245 characters,
// a film with several sound and subtitle streams).
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

#include "AVProbe.h"
#include "Fixture.h"
#include "InfoFields.h"
#include "InfoWindow.h"
#include "LibraryLoader.h"
#include "Probe.h"

// Stands in for the desktop's handler of folder addresses.
class UrlCatcher : public QObject {
    Q_OBJECT
public slots:
    // QDesktopServices calls this by the name "open" through the meta-object system, so it must
    // stay a slot that takes one QUrl.
    void open(const QUrl& url) { urls << url; }

public:
    // Addresses in the order they arrived. A second opening would show as a second entry, which
    // the size check in the test would catch.
    QList<QUrl> urls;
};

namespace {

// ReportField finds a label, takes the text after it and ends at the first stop character, at the
// window's end or at the report's end, whichever comes first.
TEST(InfoFields, ValueRunsToTheStopWithinTheWindow)
{
    // Each label occurs once. The audio line comes last and has no line break, so a value that
    // runs to the very end of the report is covered too.
    const QString report = "File Name: /v/a.avi\r\nDuration: 00:03:25.480\r\nBit Rate: 128 kb/s\r\n"
                           "Stream #0, 1/25: Video: flv, yuv420p, 320x240\r\nStream #1: Audio: mp3, 22050 Hz";
    const struct {
        const char* label;
        // Looked for only after the label: the '#' in "Stream #1" stands before "Audio: " and does
        // not end that value.
        QChar stop;
        // Characters counted with the label included. "Duration: " takes 10, so a window of 15
        // leaves 5 for the value: "00:03".
        int window;
        // Empty when the report lacks the label, as with "Title: ".
        const char* value;
    } cases[] = {
        {"Duration: ", u'\r', 51, "00:03:25.480"},
        {"Duration: ", u'\r', 15, "00:03"},       // the window counts from the label's start
        {"Video: ", u',', 51, "flv"},
        {"Audio: ", u',', 51, "mp3"},
        {"Audio: ", u'#', 51, "mp3, 22050 Hz"},  // no stop: to the window's (here the report's) end
        {"Title: ", u'\r', 51, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReportField(report, c.label, c.stop, c.window), c.value) << c.label << c.window;
}

// Codec names come from the report's text, while sizes and rates come from the two stream
// structures. The report and the structures disagree on purpose, to show which source each field
// uses.
TEST(InfoFields, StreamRules)
{
    TVideoStreamInfo noVideo;
    TAudioStreamInfo noAudio;
    // Names an audio stream at 44100 Hz although noAudio is left at its defaults: the codec is
    // still found, but the sample rate field must stay empty.
    const QString report = "File Name: /music/song.mp3\r\nFile Size: 3.42 MB\r\nDuration: N/A\r\nBit Rate: N/A\r\n"
                           "Stream #0: Audio: mp3, 44100 Hz, stereo";
    TInfoFields f = InfoFieldsFrom(report, noVideo, noAudio);
    EXPECT_EQ(f.FileName, "song.mp3");
    // The path is split after its last slash, and the folder keeps that slash.
    EXPECT_EQ(f.Folder, "/music/");
    EXPECT_EQ(f.Duration, "N/A");
    EXPECT_EQ(f.BitRate, "N/A");
    EXPECT_EQ(f.FileSize, "3.42 MB");
    EXPECT_EQ(f.VideoCodec, "");
    // Unset picture values are printed as they are, not hidden. The frame rate follows suit: -1
    // divided by -1 gives "1 fps".
    EXPECT_EQ(f.PictureSize, "-1 X -1 pixels");
    EXPECT_EQ(f.FrameRate, "1 fps");
    EXPECT_EQ(f.AudioCodec, "mp3");
    EXPECT_EQ(f.AudioBitRate, "");
    EXPECT_EQ(f.SampleRate, "");
    EXPECT_EQ(f.Channels, "");

    TAudioStreamInfo audio;
    // Divided by 1000 for display: 64500 gives "64.5", and 128000 below gives "128" without
    // decimals.
    audio.BitRate = 64500;
    // Differs from the report's 44100 Hz, so the expected "22050 Hz" can only come from the
    // structure.
    audio.SampleRate = 22050;
    audio.Channels = 2;
    f = InfoFieldsFrom(report, noVideo, audio);
    EXPECT_EQ(f.AudioBitRate, "64.5 kbps");
    EXPECT_EQ(f.SampleRate, "22050 Hz");
    EXPECT_EQ(f.Channels, "2");
    audio.BitRate = 128000;
    EXPECT_EQ(InfoFieldsFrom(report, noVideo, audio).AudioBitRate, "128 kbps");

    // At most two decimals, rounded, with trailing zeros dropped: 24000/1001 is 23.976 and becomes
    // "23.98", 25/2 becomes "12.5". The pair 0/0 gives an empty text.
    const std::tuple<int, int, const char*> rates[] = {{30000, 1001, "29.97 fps"}, {25, 1, "25 fps"},
        {24000, 1001, "23.98 fps"}, {25, 2, "12.5 fps"}, {-1, -1, "1 fps"}, {0, 0, ""}};
    for (const auto& [num, den, text] : rates)
        EXPECT_EQ(FrameRateText(num, den), text) << num << "/" << den;
    // Single-digit parts are padded to two digits, and a comma without a space joins date and
    // time.
    EXPECT_EQ(FileTimeText(QDateTime(QDate(2010, 3, 4), QTime(17, 5, 9))), "2010-03-04,17:05:09");
}

// The cut comes before the split into folder and name, so a long folder can lose its closing slash
// and end up as the file name.
TEST(InfoFields, LongPathIsCutAt245Characters)
{
    // 252 characters with both slashes. The first 245 are "/" and 244 times 'd', so the only slash
    // left is the first one.
    const QString folder = "/" + QString(250, 'd') + "/";
    const TInfoFields f = InfoFieldsFrom("File Name: " + folder + "clip.avi\r\nDuration: 00:00:01.000", {}, {});
    EXPECT_EQ(f.Folder, "/");
    EXPECT_EQ(f.FileName, QString(244, 'd'));
    // 266 characters in all. The folder takes 202 of them and survives whole; the name loses its
    // end, extension included.
    const QString shorter = "/" + QString(200, 'd') + "/" + QString(60, 'n') + ".avi";
    const TInfoFields g = InfoFieldsFrom("File Name: " + shorter + "\r\n", {}, {});
    EXPECT_EQ(g.Folder, "/" + QString(200, 'd') + "/");
    EXPECT_EQ(g.FileName, QString(43, 'n'));  // 245 - 202
}

// Runs real files through a fresh window and probe for each test. The tests read the results back
// from the window's boxes by object name.
class InfoWindowFiles : public testsupport::FixtureSuite<InfoWindowFiles> {
public:
    static constexpr const char* FolderName = "info_window";
    // Order matters in two places: the nested folder must exist before ffmpeg writes into it, and
    // the subtitle file before it is used as an input.
    static void MakeInputs()
    {
        // ffmpeg's sine source gives 44100 Hz by default; that rate, the 128k and the two seconds
        // are what the first test expects to see.
        testsupport::MakeMedia(Out("song.mp3"), "-f lavfi -i sine=frequency=440:duration=2 -c:a libmp3lame -b:a 128k");
        testsupport::MakeMedia(Out("silent.mkv"), "-f lavfi -i testsrc2=size=320x240:rate=30000/1001:duration=1 "
                                                  "-c:v mpeg4");
        // A bare H.264 stream has no container around it that could state a length, which is how
        // the duration becomes "N/A".
        testsupport::MakeMedia(Out("raw.h264"), "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -c:v libx264 "
                                                "-f h264");
        // Two names of 120 characters stay within the usual 255-byte limit for one name. With
        // "/clip.mkv" they make 250 characters, so the path passes 245 wherever the output folder
        // lies.
        QDir().mkpath(QString::fromStdString(Out(std::string(120, 'a') + "/" + std::string(120, 'b'))));
        testsupport::MakeMedia(Out(std::string(120, 'a') + "/" + std::string(120, 'b') + "/clip.mkv"),
            testsupport::TestClipInputs() + " -c:v mpeg4 -c:a aac");
        testsupport::WriteFile(Out("cue.srt"), "1\n00:00:00,100 --> 00:00:00,500\nHi\n\n");
        // The order of the -map options fixes the stream numbers #0 to #3. The second sound stream
        // is made stereo and loses its default flag, so the two sound lines differ in every part
        // but the codec.
        testsupport::MakeMedia(Out("tracks.mkv"), testsupport::Ffmpeg()
            .Words("-f lavfi -i testsrc2=s=96x64:r=10:d=1 -f lavfi -i sine=d=1 -f lavfi -i sine=f=660:d=1 -i")
            .Arg(Out("cue.srt"))
            .Words("-map 0 -map 1 -map 2 -map 3 -c:v mpeg4 -c:a pcm_s16le -ac:a:1 2 -c:s srt "
                   "-metadata:s:a:0 language=eng -metadata:s:a:1 language=fre -metadata:s:a:1 title=Commentaire "
                   "-metadata:s:s:0 language=ger -disposition:a:0 default -disposition:a:1 0 "
                   "-disposition:s:0 forced"));
    }

protected:
    // The libraries must be loaded before a test uses the probe. If loading fails, the assertion
    // here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(TLibraryLoader::Instance().LoadSet(ProbeLibraries)); }
    // Object names are case-sensitive and mixed here ("Edit1", "edit4"). The result of findChild
    // is used unchecked, so a name must match exactly.
    QString Text(const char* box) const { return window.findChild<QLineEdit*>(box)->text(); }
    InfoWindow window;
    TAVProbe probe;
};

TEST_F(InfoWindowFiles, AudioOnlyMp3)
{
    ASSERT_TRUE(window.Fill(probe, QString::fromStdString(Out("song.mp3"))));
    EXPECT_EQ(Text("Edit1"), "song.mp3");
    EXPECT_EQ(Text("edit4"), QString::fromStdString(Folder()) + "/");
    // Only the first tenth is fixed, because MP3 encoding pads the sound and makes the file
    // slightly longer than two seconds.
    EXPECT_TRUE(Text("Edit2").startsWith("00:00:02.0")) << Text("Edit2").toStdString();
    EXPECT_EQ(Text("edit7"), "");
    EXPECT_EQ(Text("edit8"), "-1 X -1 pixels");
    EXPECT_EQ(Text("edit9"), "1 fps");
    EXPECT_EQ(Text("edit10"), "mp3");
    EXPECT_EQ(Text("edit11"), "128 kbps");
    EXPECT_EQ(Text("edit12"), "44100 Hz");
    // Taken from the file itself, so the test does not depend on the channel count the encoder
    // chose.
    EXPECT_EQ(Text("edit13"), QString::fromStdString(testsupport::StreamValue(Out("song.mp3"), "a:0", "channels")));
    EXPECT_FALSE(Text("edit6").isEmpty());
    EXPECT_EQ(probe.Context(), nullptr) << "the probe is free again";
}

// One window and one probe take three files in a row, so values left over from an earlier file
// would show.
TEST_F(InfoWindowFiles, VideoWithoutSoundAndAFileWithoutDuration)
{
    ASSERT_TRUE(window.Fill(probe, QString::fromStdString(Out("silent.mkv"))));
    EXPECT_TRUE(Text("edit7").startsWith("mpeg4")) << Text("edit7").toStdString();
    EXPECT_EQ(Text("edit8"), "320 X 240 pixels");
    EXPECT_EQ(Text("edit9"), "29.97 fps");
    // Missing sound leaves its boxes empty, unlike missing video, which shows "-1 X -1 pixels".
    for (const char* audio : {"edit10", "edit11", "edit12", "edit13"})
        EXPECT_EQ(Text(audio), "") << audio;

    ASSERT_TRUE(window.Fill(probe, QString::fromStdString(Out("raw.h264"))));
    EXPECT_EQ(Text("Edit2"), "N/A");
    EXPECT_TRUE(Text("edit7").startsWith("h264")) << Text("edit7").toStdString();

    // A file the probe cannot open: the boxes stay as they were.
    EXPECT_FALSE(window.Fill(probe, QString::fromStdString(Out("missing.avi"))));
    EXPECT_EQ(Text("Edit1"), "raw.h264");
}

// Every stream has a line, in the file's order, also those the boxes above leave out.
TEST_F(InfoWindowFiles, EveryStreamIsListed)
{
    // Without a list widget this returns no lines, so the comparison fails instead of crashing.
    auto lines = [this] {
        QStringList texts;
        const QListWidget* list = window.findChild<QListWidget*>("StreamList");
        for (int i = 0; list && i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    };
    ASSERT_TRUE(window.Fill(probe, QString::fromStdString(Out("tracks.mkv"))));
    // A line holds number, kind, language, codec, channels, quoted title and flags; parts without
    // a value are left out. Sound without a language is the exception and reads "unknown
    // language", as the MP3 below shows.
    EXPECT_EQ(lines(), QStringList({"#0 Video: mpeg4, 96x64", "#1 Audio: eng, pcm_s16le, 1 channel (Default)",
                           "#2 Audio: fre, pcm_s16le, 2 channels, \"Commentaire\"", "#3 Subtitle: ger, subrip (Forced)"}))
        << lines().join(" | ").toStdString();
    // The next file replaces the list.
    ASSERT_TRUE(window.Fill(probe, QString::fromStdString(Out("song.mp3"))));
    EXPECT_EQ(lines(), QStringList({"#0 Audio: unknown language, mp3, 1 channel"})) << lines().join(" | ").toStdString();
}

TEST_F(InfoWindowFiles, LongPathShownCutAndOpenShowsTheRealFolder)
{
    const std::string folder = Out(std::string(120, 'a') + "/" + std::string(120, 'b'));
    const QString path = QString::fromStdString(folder + "/clip.mkv");
    // With a shorter path nothing would be cut and the checks below would prove nothing.
    ASSERT_GT(path.size(), 245);
    ASSERT_TRUE(window.Fill(probe, path));
    const QString cut = path.left(245);
    // Folder and name put together give exactly the first 245 characters, so the split itself
    // loses none.
    EXPECT_EQ(Text("edit4") + Text("Edit1"), cut);
    // Codecs are found although the shown path names no existing file: the probe gets the full
    // path, and only the display is cut.
    EXPECT_TRUE(Text("edit7").startsWith("mpeg4")) << Text("edit7").toStdString();
    EXPECT_TRUE(Text("edit10").startsWith("aac")) << Text("edit10").toStdString();

    UrlCatcher opener;
    // Takes over "file" addresses, so the click starts no file manager. It is undone before the
    // assertion that could leave the test early.
    QDesktopServices::setUrlHandler("file", &opener, "open");
    window.findChild<QPushButton*>("bsSkinButton1")->click();
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(opener.urls.size(), 1);
    // The complete folder, although the window shows only the cut path.
    EXPECT_EQ(opener.urls[0].toLocalFile(), QString::fromStdString(folder));
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Widgets need a QApplication, and the fixture holds a window as a member, so this must exist
    // before the tests run.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

#include "InfoWindowTest.moc"
