// Cuts of copied streams: the keyframe cut starts at the keyframe at or before -ss; the smart cut
// re-encodes the pictures from -ss to the next keyframe (and the end's group when it needs later
// pictures) and copies the source's own packets in between. Each output must decode with the
// ffmpeg tool without a word, hold exactly the span's pictures, start with the source's picture
// at the cut, carry the source's packets unchanged and keep sound with picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>
#include <sstream>

#include "AvSync.h"
#include "EngineTestSupport.h"

using namespace enginetest;
using testsupport::MeasureSync;
using testsupport::SyncMeasurement;

namespace {

// Six seconds at 25 pictures a second, keyframes at 0, 2 and 4 s: a moving (darkened) test
// picture, so that a picture off by one shows, with a white flash and a beep together each second
// from 1 s on, for the flash-and-beep measure.
struct Source {
    const char* name;
    const char* codecs;
    bool smart;           // a smart cut is possible (closed groups the encoder can join)
    double soundFrameMs;  // one frame of its sound
};

const Source kSources[] = {
    {"high.mp4", "-c:v libx264 -profile:v high -bf 3 -g 50 -keyint_min 50 -sc_threshold 0 -b:v 300k -c:a aac",
        true, 1024 / 48.0},
    {"main.mkv", "-c:v libx264 -profile:v main -bf 2 -g 50 -keyint_min 50 -sc_threshold 0 -b:v 300k -c:a aac",
        true, 1024 / 48.0},
    {"mpeg2.mkv", "-c:v mpeg2video -flags +cgop -sc_threshold 1000000000 -bf 2 -g 50 -b:v 800k -c:a mp2", true,
        1152 / 48.0},
    // Open groups (B-pictures that lean on the group before): the cut falls back to a re-encode.
    {"mpeg4.mp4", "-c:v mpeg4 -bf 2 -g 50 -sc_threshold 1000000000 -b:v 500k -c:a aac", false, 1024 / 48.0},
};

class SmartCutTest : public FixtureSuite<SmartCutTest> {
public:
    static constexpr const char* FolderName = "smartcut";
    static void MakeInputs()
    {
        const std::string pictures = "testsrc2=size=160x120:rate=25:duration=6,lutyuv=y=val/3,"
                                     "drawbox=c=white:t=fill:enable='gte(t,0.9995)*lt(mod(t-0.9995,1),0.1)'";
        const std::string sound = "aevalsrc='0.5*sin(2*PI*1000*t)*gte(t,0.99999)*lt(mod(t-0.99999,1),0.1)':s=48000:d=6";
        for (const Source& s : kSources)
            ASSERT_TRUE(MakeMedia(Out(s.name), Ffmpeg().Words("-f lavfi -i").Arg(pictures).Words("-f lavfi -i")
                                                   .Arg(sound).Words(s.codecs)));
    }
};

std::string Gray(const std::string& file, const std::string& seek = "")
{
    // After the input, -ss decodes up to the first picture from that time of the file on.
    return DecodeRaw(file, (seek.empty() ? "" : "-ss " + seek + " ") + "-frames:v 1 -f rawvideo -pix_fmt gray");
}

// Where the first picture lies after the file's start (a container that keeps B-pictures' decoding
// times non-negative starts its pictures a little late).
double PictureOffset(const std::string& file)
{
    const testsupport::ToolRun run = Ffprobe().Words("-select_streams v:0 -show_entries stream=start_time "
                                                     "-of csv=p=0").Arg(file).Run();
    const testsupport::ToolRun format = Ffprobe().Words("-show_entries format=start_time -of csv=p=0").Arg(file).Run();
    return std::atof(run.out.c_str()) - std::atof(format.out.c_str());
}

double Psnr(const std::string& a, const std::string& b)
{
    if (a.size() != b.size() || a.empty())
        return 0;
    double error = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(uint8_t(a[i])) - double(uint8_t(b[i]));
        error += d * d;
    }
    if (error == 0)
        return 99;
    return 10 * std::log10(255.0 * 255.0 / (error / double(a.size())));
}

int VideoFrames(const std::string& file)
{
    const testsupport::ToolRun run = Ffprobe().Words("-count_frames -select_streams v:0 -show_entries "
                                                     "stream=nb_read_frames -of csv=p=0").Arg(file).Run();
    return run.Ok() ? std::atoi(run.out.c_str()) : -1;
}

// Hashes of a file's video packets, in file order.
std::vector<std::string> PacketHashes(const std::string& file)
{
    const testsupport::ToolRun run = Ffprobe().Words("-select_streams v:0 -show_data_hash MD5 -show_entries "
                                                     "packet=data_hash -of csv=p=0").Arg(file).Run();
    std::vector<std::string> hashes;
    std::istringstream lines(run.out);
    // Side data a container keeps beside some packets comes on lines of its own.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("MD5:", 0) == 0)
            hashes.push_back(line);
    return hashes;
}

// Warnings and errors of the ffmpeg tool decoding the whole file.
std::string DecodeComplaints(const std::string& file)
{
    const testsupport::ToolRun run = testsupport::Ffmpeg().Words("-v warning").Arg("-i").Arg(file)
                                         .Words("-f null -").Run();
    return run.Ok() ? run.err : "ffmpeg failed: " + run.err;
}

double FirstPictureTime(const std::string& file)
{
    const testsupport::ToolRun run = Ffprobe().Words("-select_streams v:0 -show_entries frame=pts_time "
                                                     "-read_intervals %+#1 -of csv=p=0").Arg(file).Run();
    return run.Ok() ? std::atof(run.out.c_str()) : -1;
}

double FirstTime(const std::string& file)
{
    const testsupport::ToolRun run = Ffprobe().Words("-show_entries packet=pts_time -of csv=p=0").Arg(file).Run();
    double first = 1e9;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line != "N/A")
            first = std::min(first, std::atof(line.c_str()));
    return first;
}

struct CutLog {
    bool smart = false, fallback = false;
    long head = 0, tail = 0, copied = 0;
};

CutLog ReadCutLog(const std::vector<std::string>& lines)
{
    CutLog log;
    const std::regex done(R"(Smart cut: re-encoded (\d+) frames at the start and (\d+) at the end, copied (\d+))");
    for (const std::string& line : lines) {
        std::smatch m;
        if (std::regex_search(line, m, done)) {
            log.smart = true;
            log.head = std::stol(m[1]);
            log.tail = std::stol(m[2]);
            log.copied = std::stol(m[3]);
        }
        if (line.rfind("Smart cut not possible: ", 0) == 0)
            log.fallback = true;
    }
    return log;
}

}  // namespace

TEST_F(SmartCutTest, EveryCutDecodesCleanlyWithTheSpansPicturesAndTheSourcesPackets)
{
    struct Cut {
        const char* what;
        double start, length;  // seconds; length 0: to the end
        int frames;
    };
    const Cut cuts[] = {
        {"on a keyframe", 2.0, 2.52, 63},
        {"one picture after a keyframe", 2.04, 2.52, 63},
        {"mid-group", 2.84, 2.52, 63},
        {"two pictures before a keyframe", 3.92, 1.6, 40},
        {"the last picture", 5.96, 0, 1},
    };
    for (const Source& source : kSources) {
        const std::string in = Out(source.name);
        const std::vector<std::string> sourceOrder = PacketHashes(in);
        ASSERT_EQ(sourceOrder.size(), 150u) << in;
        const double offset = PictureOffset(in);
        for (const Cut& cut : cuts) {
            SCOPED_TRACE(std::string(source.name) + ", " + cut.what);
            const std::string out = Out("cut_" + std::to_string(int(cut.start * 100)) + "_" + source.name);
            const double start = cut.start + offset;
            std::vector<std::string> arguments = {"-i", in, "-ss", std::to_string(start)};
            if (cut.length > 0)
                arguments.insert(arguments.end(), {"-t", std::to_string(cut.length)});
            arguments.insert(arguments.end(), {"-smartcut", "1", "-vcodec", "copy", "-acodec", "copy", out});
            TakeLogLines();
            const TaskResult r = Convert(arguments);
            ASSERT_TRUE(r.completed) << r.error << r.failure;
            const CutLog log = ReadCutLog(TakeLogLines());

            EXPECT_EQ(DecodeComplaints(out), "");
            EXPECT_EQ(VideoFrames(out), cut.frames);
            const double first = FirstTime(out);
            EXPECT_GE(first, 0.0);
            EXPECT_LT(FirstPictureTime(out) - first, source.soundFrameMs / 1000);

            // The source's picture from just under half a picture before the start on: the one
            // the cut starts with.
            const double psnr = Psnr(Gray(out), Gray(in, std::to_string(start - 0.019)));
            if (source.smart && cut.start == 2.0)
                EXPECT_EQ(psnr, 99) << "a cut on a keyframe starts with the source's own picture";
            else
                EXPECT_GE(psnr, 35);

            EXPECT_NE(log.smart, log.fallback);
            // A span inside one group is re-encoded whole, open or not.
            if (cut.length > 0)
                EXPECT_EQ(log.smart, source.smart);
            if (log.smart) {
                EXPECT_EQ(log.head + log.tail + log.copied, cut.frames);
                // In decode order: the head's pictures, the copied run, the tail's. The run is the
                // source's own packets, one after another; the re-encoded ones are not.
                const std::vector<std::string> hashes = PacketHashes(out);
                ASSERT_EQ(long(hashes.size()), cut.frames);
                const std::vector<std::string> run(hashes.begin() + log.head, hashes.begin() + log.head + log.copied);
                if (!run.empty())
                    EXPECT_NE(std::search(sourceOrder.begin(), sourceOrder.end(), run.begin(), run.end()),
                        sourceOrder.end());
                if (log.head > 0)
                    EXPECT_EQ(std::search(sourceOrder.begin(), sourceOrder.end(), hashes.begin(),
                                  hashes.begin() + log.head), sourceOrder.end());
            }
            if (cut.length >= 1.5) {
                const SyncMeasurement m = MeasureSync(out);
                ASSERT_EQ(m.error, "");
                ASSERT_FALSE(m.events.empty()) << m.Describe();
                EXPECT_LE(m.WorstOffsetMs(), source.soundFrameMs) << m.Describe();
            }
        }
    }
}

TEST_F(SmartCutTest, KeyframeCutCopiesFromTheKeyframeBeforeTheStartAndSaysSo)
{
    const std::string in = Out(kSources[0].name);
    const std::string out = Out("keyframe_cut.mp4");
    TakeLogLines();
    const TaskResult r = Convert({"-i", in, "-ss", "2.84", "-t", "2", "-vcodec", "copy", "-acodec", "copy", out});
    ASSERT_TRUE(r.completed) << r.error << r.failure;
    EXPECT_TRUE(LogContains(TakeLogLines(), "starts 0.84 s earlier, at a keyframe"));
    EXPECT_EQ(DecodeComplaints(out), "");
    EXPECT_EQ(Gray(out), Gray(in, "2.0"));
    EXPECT_GE(FirstTime(out), 0.0);
    // From 2.0 s to at least 4.84 s; the end may reach on to where no kept picture needs a later one.
    const int frames = VideoFrames(out);
    EXPECT_GE(frames, 71);
    EXPECT_LE(frames, 75);
    const std::vector<std::string> all = PacketHashes(in), ours = PacketHashes(out);
    ASSERT_EQ(int(ours.size()), frames) << "no pre-roll packets";
    EXPECT_NE(std::search(all.begin(), all.end(), ours.begin(), ours.end()), all.end())
        << "the source's packets from its keyframe on, unchanged";
    const SyncMeasurement m = MeasureSync(out);
    ASSERT_EQ(m.error, "");
    ASSERT_FALSE(m.events.empty());
    EXPECT_LE(m.WorstOffsetMs(), kSources[0].soundFrameMs) << m.Describe();
}

TEST_F(SmartCutTest, SmartCutRefusesWhatItCannotCut)
{
    const std::string in = Out(kSources[0].name);
    const struct {
        std::vector<std::string> arguments;
        const char* failure;
    } cases[] = {
        {{"-i", in, "-ss", "1", "-smartcut", "1", "-vcodec", "mpeg4", "-acodec", "copy"},
            "-smartcut takes every stream copied (-vcodec copy -acodec copy)"},
        {{"-i", in, "-smartcut", "1", "-vcodec", "copy", "-acodec", "copy"}, "-smartcut takes -ss or -t"},
        {{"-i", in, "-ss", "9", "-smartcut", "1", "-vcodec", "copy", "-acodec", "copy"},
            "The clip starts after the end of the video"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        const std::string out = Out("refused.mp4");
        arguments.push_back(out);
        const TaskResult r = Convert(arguments);
        EXPECT_TRUE(r.failed) << c.failure;
        EXPECT_EQ(r.failure, c.failure);
        EXPECT_FALSE(std::filesystem::exists(out)) << c.failure;
    }
}
