// Rate control in the job options: quality mode's options per encoder as a table, the picture
// never scaled up, and real encodes checked with ffprobe.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "Converter.h"
#include "Fixture.h"
#include "JobOptions.h"
#include "LibraryLoader.h"
#include "MediaApi.h"
#include "Probe.h"

namespace {

TTree QualityEntry(const char* extension, const char* videoEncoder, const char* audioEncoder, int rf)
{
    TTree e{};
    e.FilePath = e.NamePath = "/videos/a.avi";
    e.Extension = extension;
    e.Width = e.Height = -1;
    e.SourceWidth = 320;
    e.SourceHeight = 240;
    e.Volume = -1;
    e.ProfileText = "Profile";
    e.VideoEncoder = videoEncoder;
    e.AudioEncoder = audioEncoder;
    e.Video_Bitrate = 8000000;
    e.Audio_Bitrate = 128000;
    e.RateMode = TRateMode::Quality;
    e.Quality = rf;
    return e;
}

JobContext Context(const QString& folder = "/out")
{
    JobContext context;
    context.outputFolder = context.mergeFolder = folder;
    context.exists = [](const QString&) { return false; };
    return context;
}

}  // namespace

TEST(RateOptions, QualityModePerEncoder)
{
    struct Case {
        const char* extension;
        const char* video;
        const char* audio;
        int rf;
        const char* lines;      // quality lines, in order, within ExtraOptions
        bool videoBitrate;      // the profile's bit rate still goes to the encoder (as a ceiling)
        bool audioBitrate;
    };
    const Case cases[] = {
        {".mp4", "h264", "aac", 20, "crf=20\r\n", false, true},                 // native AAC keeps its rate
        {".mp4", "libx265", "aac", 20, "crf=22\r\n", false, true},
        {".webm", "libvpx-vp9", "libopus", 23, "crf=32\r\nb=0\r\nvbr=on\r\n", false, true},
        {".webm", "libvpx", "libvorbis", 23, "crf=32\r\naq=4\r\n", true, false},
        {".mkv", "libsvtav1", "libopus", 23, "preset=8\r\ncrf=32\r\nvbr=on\r\n", false, true},
        {".avi", "divx", "mp3", 18, "qscale=2\r\naq=5\r\n", false, false},       // 128k: LAME V5
        {".mpg", "mpeg2video", "mp2", 23, "qscale=4\r\n", false, true},
        {".avi", "mjpeg", "Default", 30, "qscale=6\r\naq=", false, false},       // AVI's own sound is MP3
        {".mp4", "Default", "Default", 26, "crf=26\r\n", false, true},           // MP4's own encoder is x264
        {".ogv", "libtheora", "libvorbis", 23, "qscale=6\r\naq=4\r\n", false, false},
    };
    for (const Case& c : cases) {
        TTree e = QualityEntry(c.extension, c.video, c.audio, c.rf);
        const TOutputOptions o = BuildOutputOptions(e, Context());
        const std::string name = std::string(c.extension) + " " + c.video;
        EXPECT_NE(o.ExtraOptions.find(c.lines), std::string::npos) << name << ": " << o.ExtraOptions;
        EXPECT_EQ(o.VideoBitrate > 0, c.videoBitrate) << name;
        EXPECT_EQ(o.AudioBitrate > 0, c.audioBitrate) << name;
    }
    // Bit-rate mode is today's: the rate, no quality line.
    TTree e = QualityEntry(".mp4", "h264", "aac", 20);
    e.RateMode = TRateMode::Bitrate;
    const TOutputOptions o = BuildOutputOptions(e, Context());
    EXPECT_EQ(o.VideoBitrate, 8000000);
    EXPECT_EQ(o.ExtraOptions.find("crf"), std::string::npos);
    // Crop lines and quality lines live side by side.
    e = QualityEntry(".mp4", "h264", "aac", 20);
    e.CropOn = true;
    e.CropRight = 300;
    e.CropBottom = 200;
    const std::string lines = BuildOutputOptions(e, Context()).ExtraOptions;
    EXPECT_NE(lines.find("crf=20"), std::string::npos) << lines;
    EXPECT_NE(lines.find("croptop=0"), std::string::npos) << lines;
}

TEST(RateOptions, QualityModeNeverScalesUp)
{
    struct Case {
        int width, height, sourceWidth, sourceHeight;
        const char* size;  // empty: the profile's own box applies
    };
    const Case cases[] = {
        {1280, 720, 640, 480, "640x480"},     // a small source keeps its size
        {1280, 720, 1000, 1000, "720x720"},   // fits the box, shape kept, nothing enlarged
        {1280, 720, 1920, 1080, ""},          // larger source: scaled down as always
        {640, 480, 640, 480, ""},
        {1280, 720, 0, 0, ""},                // source unknown
        {1280, 720, 321, 241, "320x240"},     // even sides
    };
    for (const Case& c : cases)
        EXPECT_EQ(NoUpscaleSize(c.width, c.height, c.sourceWidth, c.sourceHeight), c.size) << c.sourceWidth;

    TTree e = QualityEntry(".mp4", "h264", "aac", 20);
    e.Width = 1280;
    e.Height = 720;
    TOutputOptions o = BuildOutputOptions(e, Context());
    EXPECT_EQ(o.FrameSize, "320x240");
    EXPECT_EQ(o.PadLeft, -1);
    e.RateMode = TRateMode::Bitrate;  // bit-rate mode keeps its letterboxed frame
    o = BuildOutputOptions(e, Context());
    EXPECT_EQ(o.FrameSize, "960x720");
}

// Real encodes in quality mode: ffprobe finds the encoder's stream, the source's size and frame
// rate, and a better quality step spends more bytes.
TEST(RateOptions, QualityModeEncodes)
{
    ASSERT_TRUE(TLibraryLoader::Instance().LoadSet(ConverterLibraries));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath("source.avi");
    ASSERT_TRUE(testsupport::MakeMedia(source.toStdString(), "-f lavfi -i testsrc2=size=200x150:rate=15:duration=2 "
        "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -ac 2 -c:v mpeg4 -q:v 2 -c:a pcm_s16le -shortest"));

    TConverter converter;
    TTerminateInfo ended;
    converter.OnTerminate = [&](TCustomConverter*, const TTerminateInfo& info) {
        if (info.Task >= 0)
            ended = info;
    };
    const auto convert = [&](TTree entry, const QString& name) {
        entry.FilePath = source;
        entry.NamePath = name;
        entry.SourceWidth = 200;
        entry.SourceHeight = 150;
        const TInputOptions input = BuildInputOptions(entry, Context(dir.path()));
        const TOutputOptions output = BuildOutputOptions(entry, Context(dir.path()));
        converter.ClearTasks();
        const int task = converter.AddTask(input.FileName, &input);
        EXPECT_TRUE(converter.SetOutputFile(task, output.FileName, &output)) << converter.LastFailure();
        ended = TTerminateInfo{};
        converter.StartTask(0);
        EXPECT_TRUE(ended.Completed && !ended.Failed) << name.toStdString() << ": " << ended.FailureText;
        return output.FileName;
    };

    struct Case {
        const char* extension;
        const char* video;
        const char* audio;
        const char* videoCodec;
        const char* audioCodec;
    };
    const Case cases[] = {
        {".mp4", "h264", "aac", "h264", "aac"},
        {".mkv", "libx265", "libopus", "hevc", "opus"},
        {".webm", "libvpx-vp9", "libopus", "vp9", "opus"},
        {".webm", "libsvtav1", "libopus", "av1", "opus"},
        {".avi", "mpeg4", "mp3", "mpeg4", "mp3"},
        {".mpg", "mpeg2video", "mp2a", "mpeg2video", "mp2"},
        {".ogg", "libtheora", "libvorbis", "theora", "vorbis"},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.video) + c.extension;
        TTree entry = QualityEntry(c.extension, c.video, c.audio, 20);
        entry.Width = 1280;  // a larger box: quality mode keeps the source's 200x150
        entry.Height = 720;
        entry.Sample_Rate = 48000;
        const std::string file = convert(entry, QString::fromStdString(c.video) + "-hi");
        const testsupport::ProbedFile probed = testsupport::Probe(file);
        const auto video = probed.Stream("video");
        const auto audio = probed.Stream("audio");
        EXPECT_EQ(video.count("codec_name") ? video.at("codec_name") : "", c.videoCodec) << name;
        EXPECT_EQ(audio.count("codec_name") ? audio.at("codec_name") : "", c.audioCodec) << name;
        EXPECT_EQ(video.count("width") ? video.at("width") + "x" + video.at("height") : "", "200x150") << name;
        if (std::string(c.extension) != ".mpg")  // MPEG-2 has no 15 fps: the format's nearest
            EXPECT_EQ(video.count("avg_frame_rate") ? video.at("avg_frame_rate") : "", "15/1") << name;
        const qint64 high = QFileInfo(QString::fromStdString(file)).size();
        entry.Quality = 34;
        const qint64 low = QFileInfo(QString::fromStdString(convert(entry, QString::fromStdString(c.video) + "-lo"))).size();
        EXPECT_LT(low, high) << name << ": RF 34 should be smaller than RF 20";
    }
}
