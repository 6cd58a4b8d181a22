// The corpus matrix in small: hard cases made here (odd clocks, claimed rates, sound that starts
// early or late, negative starts, very short files, 5.1, mono 8 kHz, 96 kHz) through six everyday
// profiles, each also converted by the ffmpeg tool with the same codecs and sizes. Wherever the tool
// converts, the engine converts too; lengths agree within 2 % or one picture; sound against
// picture at the start is within 20 ms or no worse than the tool's. bench/corpus_matrix.sh runs
// the same on any folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "EngineTestSupport.h"

using namespace enginetest;

namespace {

struct HardCase {
    const char* file;
    const char* making;  // the ffmpeg tool's options that make it
};

const HardCase kCases[] = {
    {"vfr.mp4",
        "-f lavfi -i testsrc2=size=160x120:rate=30:duration=3 -f lavfi -i sine=frequency=440:duration=3 "
        "-vf settb=1/90000,setpts='(N/30+0.006*sin(N*N*1.3))/TB' -fps_mode vfr -enc_time_base 1/90000 "
        "-c:v libx264 -c:a aac -video_track_timescale 90000"},
    {"bigtb.avi", "-f lavfi -i testsrc2=size=160x120:rate=1000000/66667:duration=2 -c:v cinepak"},
    {"sound_early.mkv",
        "-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -itsoffset -0.5 -f lavfi "
        "-i sine=frequency=440:duration=3.5 -c:v libx264 -c:a aac"},
    {"sound_late.mkv",
        "-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -itsoffset 0.5 -f lavfi "
        "-i sine=frequency=440:duration=2.5 -c:v libx264 -c:a aac"},
    {"negative_start.mkv",
        "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f lavfi -i sine=frequency=440:duration=2 "
        "-output_ts_offset -1 -c:v libx264 -c:a aac"},
    {"claims1000.wmv", "-f lavfi -i testsrc2=size=84x33:rate=1:duration=2 -c:v wmv2"},
    {"short.mp4",
        "-f lavfi -i testsrc2=size=160x120:rate=25:duration=0.12 -f lavfi -i sine=frequency=440:duration=0.12 "
        "-c:v libx264 -c:a aac"},
    {"surround.mkv",
        "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f lavfi -i sine=frequency=440:duration=2 -ac 6 "
        "-c:v libx264 -c:a ac3"},
    {"mono8k.wav", "-f lavfi -i sine=frequency=440:duration=2:sample_rate=8000 -ac 1"},
    {"stereo96k.flac", "-f lavfi -i sine=frequency=440:duration=2:sample_rate=96000 -ac 2"},
};

struct Profile {
    const char* extension;
    const char* ours;  // the engine's options
    const char* tool;  // the ffmpeg tool's, for the same codecs and sizes
};

const Profile kProfiles[] = {
    {"mp4", "-vcodec libx264 -acodec aac", "-c:v libx264 -c:a aac"},
    {"mkv", "-vcodec libx264 -acodec aac", "-c:v libx264 -c:a aac"},
    {"webm", "-vcodec libvpx-vp9 -acodec libopus -deadline realtime -cpu-used 8",
        "-c:v libvpx-vp9 -c:a libopus -deadline realtime -cpu-used 8"},
    {"avi", "-vcodec mpeg4 -acodec libmp3lame", "-c:v mpeg4 -c:a libmp3lame"},
    {"mp3", "-vn 1 -acodec libmp3lame", "-vn -c:a libmp3lame"},
    {"3gp", "-vcodec h263 -s 176x144 -acodec aac -ar 22050 -ac 1",
        "-c:v h263 -s 176x144 -c:a aac -ar 22050 -ac 1"},
};

double Number(const std::map<std::string, std::string>& values, const std::string& key, double otherwise = NAN)
{
    const auto found = values.find(key);
    if (found == values.end() || found->second.empty() || found->second == "N/A")
        return otherwise;
    return std::atof(found->second.c_str());
}

// One picture's length from a "num/den" rate; 0 when there is none.
double PictureSeconds(const std::string& rate)
{
    const size_t slash = rate.find('/');
    const double num = std::atof(rate.c_str()), den = slash == std::string::npos ? 1 : std::atof(rate.c_str() + slash + 1);
    return num > 0 && den > 0 ? den / num : 0;
}

// Sound's first time stamp against the picture's, in ms; NAN without both.
double SoundAgainstPicture(const ProbedFile& file)
{
    return (Number(file.Stream("audio"), "start_time") - Number(file.Stream("video"), "start_time")) * 1000;
}

class CorpusMatrixTest : public FixtureSuite<CorpusMatrixTest> {
public:
    static constexpr const char* FolderName = "corpus_matrix";
    static void MakeInputs()
    {
        for (const HardCase& c : kCases)
            MakeMedia(Out(c.file), c.making);
    }
};

}  // namespace

TEST_F(CorpusMatrixTest, EveryHardCaseConvertsAsLongAsTheToolsAndInStep)
{
    for (const HardCase& c : kCases) {
        for (const Profile& p : kProfiles) {
            SCOPED_TRACE(std::string(c.file) + " -> " + p.extension);
            const std::string in = Out(c.file), ours = Out(std::string("ours.") + p.extension),
                              tool = Out(std::string("tool.") + p.extension);
            std::filesystem::remove(ours);
            std::filesystem::remove(tool);
            const bool toolConverts = Ffmpeg().Words("-i").Arg(in).Words(p.tool).Arg(tool).Run().Ok();
            std::vector<std::string> arguments = {"-i", in};
            for (const std::string& word : testsupport::Words(p.ours))
                arguments.push_back(word);
            arguments.push_back(ours);
            const TaskResult result = Convert(arguments);
            if (!toolConverts)
                continue;
            ASSERT_TRUE(result.completed) << result.error << result.failure;
            const ProbedFile mine = Probe(ours), theirs = Probe(tool);
            const double length = Number(mine.format, "duration"), toolLength = Number(theirs.format, "duration");
            if (!std::isnan(toolLength)) {
                const double picture = PictureSeconds(theirs.Stream("video")["avg_frame_rate"]);
                EXPECT_NEAR(length, toolLength, std::max(0.02 * toolLength, picture) + 0.0005);
            }
            const double offset = SoundAgainstPicture(mine), toolOffset = SoundAgainstPicture(theirs);
            if (!std::isnan(offset)) {
                const double allowed = std::isnan(toolOffset) ? 20 : std::max(20.0, std::abs(toolOffset) + 0.5);
                EXPECT_LE(std::abs(offset), allowed) << "tool: " << toolOffset << " ms";
            }
        }
    }
}
