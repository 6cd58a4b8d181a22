// Every audio and subtitle stream kept by "-tracks": order, languages, titles, flags, the
// subtitle codec each container takes, one audio track for containers that hold one, and cue
// times after a cut.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "EngineTestSupport.h"

using namespace enginetest;

namespace {

// The three cues are placed around the 2.5 s cut of a later test: the first is over by then, the
// second (2.0 to 3.2 s) is showing, and the third starts after it. Changing a time here means
// changing the expected cue times below.
const char* const kEnglishSrt =
    "1\n00:00:01,000 --> 00:00:02,000\nFirst line\n\n"
    "2\n00:00:02,000 --> 00:00:03,200\nAcross the cut\n\n"
    "3\n00:00:03,500 --> 00:00:04,500\nAfter the cut\n";
const char* const kGermanSrt =
    "1\n00:00:00,500 --> 00:00:01,500\nZweite Spur\n\n"
    "2\n00:00:03,000 --> 00:00:04,000\nNach dem Schnitt\n";
// ASS writes times in hundredths of a second: the first cue runs from 1.20 to 2.80 s, so it spans
// the 2.5 s cut, and without a cut it is expected at 1.2 s.
const char* const kFrenchAss =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 160\nPlayResY: 120\n\n"
    "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
    "MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,DejaVu Sans,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,"
    "10,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:01.20,0:00:02.80,Default,,0,0,0,,Styled {\\i1}line{\\i0}\n"
    "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,Later\n";

// Three inputs shared by the tests. The stream numbers given to -tracks and expected in the log
// follow the -map order: in the Matroska file 0 is the video, 1 and 2 the English and German
// sound, 3 to 5 the English, German and French subtitles; the MP4 file keeps 0 to 3 of these.
class TrackTest : public FixtureSuite<TrackTest> {
public:
    static constexpr const char* FolderName = "tracks";
    // The order counts: the subtitle files must exist before ffmpeg reads them, and the MP4 file
    // is made from the finished Matroska file.
    static void MakeInputs()
    {
        const std::string f = Folder() + "/";
        testsupport::WriteFile(f + "en.srt", kEnglishSrt);
        testsupport::WriteFile(f + "de.srt", kGermanSrt);
        testsupport::WriteFile(f + "fr.ass", kFrenchAss);
        // Two languages of sound (stereo, mono), two SubRip tracks (the second forced) and one ASS;
        // sound without encoder delay, so no stream is shifted and the cues keep their times.
        MakeMedia(Mkv(), Ffmpeg()
                             .Words("-f lavfi -i testsrc2=s=160x120:r=25:d=5 -f lavfi -i sine=f=440:d=5 -f lavfi "
                                    "-i sine=f=660:d=5 -i")
                             .Arg(f + "en.srt")
                             .Arg("-i")
                             .Arg(f + "de.srt")
                             .Arg("-i")
                             .Arg(f + "fr.ass")
                             .Words("-map 0 -map 1 -map 2 -map 3 -map 4 -map 5 -c:v mpeg4 -c:a pcm_s16le -ac:a:0 2 "
                                    "-ac:a:1 1 -c:s:0 srt -c:s:1 srt -c:s:2 ass "
                                    "-metadata:s:a:0 language=eng -metadata:s:a:0 title=English "
                                    "-metadata:s:a:1 language=ger -metadata:s:a:1 title=Deutsch "
                                    "-metadata:s:s:0 language=eng -metadata:s:s:1 language=ger "
                                    "-metadata:s:s:1 title=Forced -metadata:s:s:2 language=fre "
                                    "-disposition:a:0 default -disposition:a:1 0 -disposition:s:0 0 "
                                    "-disposition:s:1 forced -disposition:s:2 0"));
        // Two audio tracks, the second (mono) the default, and mov_text.
        MakeMedia(Mp4(), Ffmpeg()
                             .Arg("-i")
                             .Arg(Mkv())
                             .Words("-map 0:v -map 0:a -map 0:s:0 -c:v copy -c:a aac -c:s mov_text "
                                    "-disposition:a:0 0 -disposition:a:1 default"));
        // A DVD-style program stream with a picture subtitle at 1 s and 3 s of the subtitle's clock.
        testsupport::WriteFile(f + "d.sub", DvdSubtitleSector(90000) + DvdSubtitleSector(3 * 90000));
        // The index repeats the sectors' clock, where 90000 ticks are one second. Its filepos is
        // hexadecimal: 800 is 2048, the byte at which the second sector of d.sub begins, so each
        // sector must stay 2048 bytes long.
        testsupport::WriteFile(f + "d.idx",
            "# VobSub index file, v7 (do not modify this line!)\nsize: 160x120\n"
            "palette: 000000, ffffff, 808080, ff0000, 00ff00, 0000ff, ffff00, ff00ff, 00ffff, 101010, 202020, "
            "303030, 404040, 505050, 606060, 707070\nid: en, index: 0\n"
            "timestamp: 00:00:01:000, filepos: 000000000\ntimestamp: 00:00:03:000, filepos: 000000800\n");
        MakeMedia(Ps(), Ffmpeg()
                            .Words("-f lavfi -i testsrc2=s=160x120:r=25:d=5 -f lavfi -i sine=d=5 -i")
                            .Arg(f + "d.idx")
                            .Words("-map 0 -map 1 -map 2 -c:v mpeg2video -c:a mp2 -c:s copy -f vob"));
    }
    static std::string Mkv() { return Out("in.mkv"); }
    static std::string Mp4() { return Out("in.mp4"); }
    static std::string Ps() { return Out("in.vob"); }
};

// What one output stream must look like. The cases fill it by position, so the order of the fields
// matters and a new one belongs at the end: {"subtitle", "mov_text", "eng", "", -1, -1, 1.0}
// passes over title, channels and forced to reach firstCue.
struct Expected {
    std::string kind;       // "video", "audio", "subtitle"
    std::string codec;
    std::string language = {};  // empty: not checked
    std::string title = {};     // empty: not checked
    int channels = -1;      // -1: not checked
    int forced = -1;        // -1: not checked
    double firstCue = -1;   // subtitles: seconds of the first shown cue; -1: not checked
    int isDefault = -1;     // -1: not checked
};

// Start times of the packets of subtitle stream n that show something (MP4 stores the gaps
// between cues as empty samples).
std::vector<double> CueTimes(const std::string& path, int n)
{
    // n counts the subtitle streams alone, from 0, as ffprobe's s:n does.
    const testsupport::Json answer =
        ProbeJson(path, "-select_streams s:" + std::to_string(n) + " -show_entries packet=pts_time,size");
    std::vector<double> times;
    // A mov_text sample begins with a two-byte text length, so an empty one is 2 bytes in size and
    // a cue with text is larger.
    for (const testsupport::Json& p : answer["packets"].Items())
        if (std::stoi(p["size"].Text()) > 2)
            times.push_back(std::stod(p["pts_time"].Text()));
    return times;
}

// Containers may start later than zero, so cue times are compared after taking this away: a cue at
// 1.54 s in a file starting at 0.54 s would lie 1.0 s in.
double StartOf(const std::string& path)
{
    return std::stod(Probe(path).format.at("start_time"));
}

// Compares the streams one by one in file order, so the right tracks in the wrong order fail. The
// ASSERT checks leave only this function; the caller then goes on with its own checks.
void ExpectStreams(const std::string& path, const std::vector<Expected>& expected, const std::string& label)
{
    const ProbedFile probed = Probe(path);
    ASSERT_EQ(probed.streams.size(), expected.size()) << label;
    // Index among the subtitle streams for CueTimes, while i counts all streams: in the mkv.mp4
    // case stream 3 is subtitle 0.
    int subtitle = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& s = probed.streams[i];
        const Expected& e = expected[i];
        // A key ffprobe left out reads as an empty string, so a missing tag shows up as a failed
        // comparison instead of an exception.
        const auto value = [&s](const std::string& key) {
            const auto it = s.find(key);
            return it == s.end() ? std::string() : it->second;
        };
        SCOPED_TRACE(label + ", stream " + std::to_string(i));
        EXPECT_EQ(value("codec_type"), e.kind);
        EXPECT_EQ(value("codec_name"), e.codec);
        if (!e.language.empty()) {
            EXPECT_EQ(value("tags.language"), e.language);
        }
        if (!e.title.empty()) {
            EXPECT_EQ(value("tags.title"), e.title);
        }
        if (e.channels >= 0) {
            EXPECT_EQ(value("channels"), std::to_string(e.channels));
        }
        if (e.forced >= 0) {
            EXPECT_EQ(value("disposition.forced"), std::to_string(e.forced));
        }
        if (e.isDefault >= 0) {
            EXPECT_EQ(value("disposition.default"), std::to_string(e.isDefault));
        }
        if (e.kind == "subtitle") {
            if (e.firstCue >= 0) {
                const std::vector<double> cues = CueTimes(path, subtitle);
                ASSERT_FALSE(cues.empty());
                EXPECT_NEAR(cues[0] - StartOf(path), e.firstCue, 0.001);
            }
            // Counted even when the cue time is not checked, or the next subtitle would be
            // measured against the wrong stream.
            ++subtitle;
        }
    }
}

}  // namespace

TEST_F(TrackTest, EveryTrackKeptAsTheContainerHoldsIt)
{
    // The PS's times count from its own start, as the conversion's do.
    const double psCue = 1.54 - StartOf(Ps());
    struct Case {
        // Ends in the output's extension, which sets the container, and also selects the log
        // checks after the conversion.
        std::string name;
        std::string input;
        std::vector<std::string> options;
        std::vector<Expected> streams;
    };
    const Expected mkvVideo{"video", "mpeg4"};
    // Streams are listed in the order the output holds them. -ac acts as an upper limit: with 2
    // the mono German track stays at one channel, with 1 the stereo English one is mixed down.
    // Empty or -1 values go unchecked, as the titles in MP4 and the languages in AVI.
    const std::vector<Case> cases = {
        {"mkv.mp4", Mkv(), {"-vcodec", "mpeg4", "-acodec", "aac", "-ac", "2"},
            {mkvVideo, {"audio", "aac", "eng", "", 2}, {"audio", "aac", "ger", "", 1},
                {"subtitle", "mov_text", "eng", "", -1, -1, 1.0}, {"subtitle", "mov_text", "ger", "", -1, -1, 0.5},
                {"subtitle", "mov_text", "fre", "", -1, -1, 1.2}}},
        {"mkv.mkv", Mkv(), {"-vcodec", "mpeg4", "-acodec", "pcm_s16le"},
            {mkvVideo, {"audio", "pcm_s16le", "eng", "English", 2, 0, -1, 1},
                {"audio", "pcm_s16le", "ger", "Deutsch", 1, 0, -1, 0},
                {"subtitle", "subrip", "eng", "", -1, 0, 1.0}, {"subtitle", "subrip", "ger", "Forced", -1, 1, 0.5},
                {"subtitle", "ass", "fre", "", -1, 0, 1.2}}},
        // Vorbis starts before zero, so the muxer shifts every stream: cue times are checked without sound.
        {"mkv.webm", Mkv(), {"-vcodec", "libvpx", "-acodec", "libvorbis", "-ac", "1"},
            {{"video", "vp8"}, {"audio", "vorbis", "eng", "English", 1}, {"audio", "vorbis", "ger", "Deutsch", 1},
                {"subtitle", "webvtt", "eng"}, {"subtitle", "webvtt", "ger", "", -1, 1}, {"subtitle", "webvtt", "fre"}}},
        {"mkv-silent.webm", Mkv(), {"-vcodec", "libvpx", "-an", "1"},
            {{"video", "vp8"}, {"subtitle", "webvtt", "eng", "", -1, -1, 1.0},
                {"subtitle", "webvtt", "ger", "", -1, 1, 0.5}, {"subtitle", "webvtt", "fre", "", -1, -1, 1.2}}},
        {"mp4.avi", Mp4(), {"-vcodec", "mpeg4", "-acodec", "mp2"},
            {mkvVideo, {"audio", "mp2", "", "", 2}, {"audio", "mp2", "", "", 1}}},
        {"ps.mkv", Ps(), {"-vcodec", "mpeg4", "-acodec", "pcm_s16le"},
            {mkvVideo, {"audio", "pcm_s16le"}, {"subtitle", "dvd_subtitle", "", "", -1, -1, psCue}}},
        // One audio track only: the default one, mono here, not the first. (FLV's reader lists
        // the sound first.)
        {"mp4.flv", Mp4(), {"-vcodec", "flv", "-acodec", "libmp3lame", "-ar", "44100"},
            {{"audio", "mp3", "", "", 1}, {"video", "flv1"}}},
        {"mkv.mp3", Mkv(), {"-vn", "1", "-acodec", "libmp3lame"}, {{"audio", "mp3", "", "", 2}}},
        {"mkv.mka", Mkv(), {"-vn", "1", "-acodec", "flac"}, {{"audio", "flac", "eng", "English", 2},
            {"subtitle", "subrip", "eng"}, {"subtitle", "subrip", "ger"}, {"subtitle", "ass", "fre"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = Out("out-" + c.name);
        std::vector<std::string> arguments = {"-i", c.input};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {"-tracks", "all", output});
        // Throws away what earlier conversions logged, so the lines taken after Convert belong to
        // this case.
        TakeLogLines();
        const TaskResult r = Convert(arguments);
        ASSERT_TRUE(r.completed) << r.error << r.failure;
        ExpectStreams(output, c.streams, c.name);
        const std::vector<std::string> log = TakeLogLines();
        if (c.name == "mp4.avi") {
            EXPECT_TRUE(LogContains(log, "Subtitle #0.3 (mov_text, eng) left out: avi holds no subtitles"));
        }
        // The first sound track is the default one in the Matroska file, so it stays; the limit
        // does not touch the subtitles, which are all expected.
        if (c.name == "mkv.mka") {
            EXPECT_TRUE(LogContains(log, "A sound file keeps one audio track: #0.1 (eng), leaving out 1 other"));
        }
        // The second track is the default in the MP4 file, so German stays although English comes
        // first.
        if (c.name == "mp4.flv") {
            EXPECT_TRUE(LogContains(log, "flv keeps one audio track: #0.2 (ger), leaving out 1 other"));
        }
    }
}

// Cue times are again taken from the output's own start. A cue that began before the cut is
// expected at 0, neither negative nor dropped: 2.0 - 2.5 becomes 0, while 3.0 - 2.5 stays 0.5.
TEST_F(TrackTest, CutShiftsCuesAndKeepsTheOneShowingAtTheCut)
{
    // From 2.5 s: the English cue of 2.0-3.2 s shows from the cut on, the German one of 3.0 s
    // follows half a second later, the French one of 1.2-2.8 s shows from the cut too.
    struct Case {
        std::string name;
        std::string input;
        std::vector<std::string> options;
        std::vector<double> firstCues;
    };
    // The first picture subtitle, at 1.54 s, is not expected after the cut, so the second, at 3.54
    // s, is the one measured: less the file's start, then less the 2.5 s cut off.
    const double psCue = 3.54 - StartOf(Ps()) - 2.5;
    const std::vector<Case> cases = {
        {"mkv.mp4", Mkv(), {"-vcodec", "mpeg4", "-acodec", "aac"}, {0.0, 0.5, 0.0}},
        {"mkv.mkv", Mkv(), {"-vcodec", "mpeg4", "-acodec", "pcm_s16le"}, {0.0, 0.5, 0.0}},
        {"mkv.webm", Mkv(), {"-vcodec", "libvpx", "-an", "1"}, {0.0, 0.5, 0.0}},
        {"ps.mkv", Ps(), {"-vcodec", "mpeg4", "-acodec", "pcm_s16le"}, {psCue}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = Out("cut-" + c.name);
        std::vector<std::string> arguments = {"-i", c.input};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {"-ss", "2.5", "-tracks", "all", output});
        const TaskResult r = Convert(arguments);
        ASSERT_TRUE(r.completed) << r.error << r.failure;
        for (size_t n = 0; n < c.firstCues.size(); ++n) {
            const std::vector<double> cues = CueTimes(output, int(n));
            ASSERT_FALSE(cues.empty()) << n;
            EXPECT_NEAR(cues[0] - StartOf(output), c.firstCues[n], 0.001) << "subtitle " << n;
        }
    }
    // The cue spanning the cut ends when it did: 3.2 s, 0.7 s after the cut.
    const testsupport::Json english =
        ProbeJson(Out("cut-mkv.mkv"), "-select_streams s:0 -show_entries packet=pts_time,duration_time");
    ASSERT_FALSE(english["packets"].Items().empty());
    // A cue moved to the cut but left at its full length would measure 1.2 s (2.0 to 3.2) and
    // fail.
    EXPECT_NEAR(std::stod(english["packets"][0]["duration_time"].Text()), 0.7, 0.001);
}

// The list names sound and subtitle streams; the video is not in "2,4" and is expected in the
// output all the same.
TEST_F(TrackTest, ChosenStreamsOnlyAndBadListsRefused)
{
    // Streams 2 (German sound) and 4 (forced German SubRip) only.
    const std::string output = Out("chosen.mkv");
    const TaskResult r = Convert({"-i", Mkv(), "-vcodec", "mpeg4", "-acodec", "pcm_s16le", "-tracks", "2,4", output});
    ASSERT_TRUE(r.completed) << r.error << r.failure;
    ExpectStreams(output, {{"video", "mpeg4"}, {"audio", "pcm_s16le", "ger", "Deutsch", 1}, {"subtitle", "subrip", "ger",
        "Forced", -1, 1, 0.5}}, "chosen");

    // A malformed or empty list is reported through error; for a well-formed number that no stream
    // has, 9 where the input ends at 5, the message may come through error or failure.
    EXPECT_NE(Convert({"-i", Mkv(), "-tracks", "2,x", Out("bad.mkv")}).error, "");
    EXPECT_NE(Convert({"-i", Mkv(), "-tracks", "", Out("bad.mkv")}).error, "");
    const TaskResult missing = Convert({"-i", Mkv(), "-tracks", "9", Out("bad.mkv")});
    EXPECT_FALSE(missing.completed);
    EXPECT_NE(missing.error + missing.failure, "");
    EXPECT_FALSE(std::filesystem::exists(Out("bad.mkv")));
}

// Two inputs feed one output: the MP4 file gives picture, sound and the English cues, expected as
// SubRip in Matroska, and the .srt file adds a German track that must come last.
TEST_F(TrackTest, SubtitleFilesAfterTheVideoFollowItsOwnSubtitles)
{
    // The file's language comes from the option before it; its cues keep their times although
    // the file itself starts with its first cue.
    const std::string output = Out("external.mkv");
    const TaskResult r = Convert({"-i", Mp4(), "-ilang", "ger", "-i", Out("de.srt"), "-vcodec", "mpeg4", "-acodec",
        "pcm_s16le", "-tracks", "all", output});
    ASSERT_TRUE(r.completed) << r.error << r.failure;
    // The German cue is expected at 0.5 s; it would come out at 0 if the .srt file's times were
    // counted from its first cue.
    ExpectStreams(output, {{"video", "mpeg4"}, {"audio", "pcm_s16le", "eng", "", 2}, {"audio", "pcm_s16le", "ger", "", 1},
        {"subtitle", "subrip", "eng", "", -1, -1, 1.0}, {"subtitle", "subrip", "ger", "", -1, -1, 0.5}}, "external");
}
