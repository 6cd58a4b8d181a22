// Sound against picture through the engine: clips with a white flash and a 1 kHz beep together
// once a second, converted, then measured with the ffmpeg tools (A−V of every event).
#include <gtest/gtest.h>

#include <cmath>

#include "AvSync.h"
#include "EngineTestSupport.h"

using namespace enginetest;
using testsupport::MakeSyncClip;
using testsupport::MeasureSync;
using testsupport::SyncMeasurement;

namespace {

class SyncTest : public FixtureSuite<SyncTest> {
public:
    static constexpr const char* FolderName = "sync";
    static void MakeInputs()
    {
        ASSERT_TRUE(MakeSyncClip(Avi(), {.seconds = 5}));
        // Matroska keeps milliseconds: the pictures start 21 ms after the sound, between two slots.
        ASSERT_TRUE(MakeSyncClip(Mkv(), {.seconds = 5, .codecs = "-c:v libx264 -c:a aac"}));
        // MPEG audio: its frames of 26 ms decode to a little more sound than there is picture.
        ASSERT_TRUE(MakeSyncClip(Part(), {.seconds = 8, .codecs = "-c:v mpeg4 -q:v 2 -c:a mp2"}));
    }
    static std::string Part() { return Out("part.avi"); }
    static std::string Avi() { return Out("in.avi"); }
    static std::string Mkv() { return Out("in.mkv"); }
};

std::vector<std::string> PcmOutput(std::vector<std::string> arguments)
{
    arguments.insert(arguments.end(), {"-vcodec", "mpeg4", "-acodec", "pcm_s16le"});
    return arguments;
}

struct SyncCase {
    std::string file;
    std::vector<std::string> arguments;  // the output's name goes last
    int events;
};

// Converts, then expects every event of the output within ±20 ms.
SyncMeasurement ExpectInStep(const SyncCase& c)
{
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back(c.file);
    const TaskResult r = Convert(arguments);
    EXPECT_TRUE(r.completed) << c.file << ": " << r.error << r.failure;
    const SyncMeasurement m = MeasureSync(c.file);
    EXPECT_EQ(m.error, "") << c.file;
    EXPECT_EQ(int(m.events.size()), c.events) << c.file << "\n" << m.Describe();
    EXPECT_LE(std::abs(m.WorstOffsetMs()), 20.0) << c.file << "\n" << m.Describe();
    return m;
}

}  // namespace

TEST_F(SyncTest, PicturesTakeTheirNearestSlot)
{
    const SyncCase cases[] = {
        {Out("plain.avi"), {"-i", Mkv(), "-vcodec", "mpeg4", "-acodec", "mp2"}, 4},
        {Out("plain.mp4"), {"-i", Mkv(), "-vcodec", "libx264", "-acodec", "aac"}, 4},
        {Out("rate30.avi"), {"-i", Avi(), "-vsync", "1", "-r", "30", "-vcodec", "mpeg4", "-acodec", "pcm_s16le"}, 4},
    };
    for (const SyncCase& c : cases)
        ExpectInStep(c);
}

TEST_F(SyncTest, JoinedInputsStayInStepFromSeamToSeam)
{
    const SyncMeasurement own = MeasureSync(Part());
    ASSERT_EQ(own.error, "");
    const SyncCase cases[] = {
        {Out("three.avi"), PcmOutput({"-i", Part(), "-i", Part(), "-i", Part(), "-join"}), 21},
        // The record start is cut from the joined whole, once, from both streams alike.
        {Out("started.avi"), PcmOutput({"-i", Part(), "-i", Part(), "-ss", "2", "-join"}), 13},
    };
    for (const SyncCase& c : cases) {
        const SyncMeasurement m = ExpectInStep(c);
        // Every event keeps the inputs' own offset: nothing is added at a seam.
        for (const testsupport::SyncEvent& e : m.events)
            EXPECT_NEAR(e.offsetMs, own.events.front().offsetMs, 3.0) << c.file << "\n" << m.Describe();
        const std::vector<double> video = PacketTimes(c.file, "video"), audio = PacketTimes(c.file, "audio");
        ASSERT_FALSE(video.empty() || audio.empty());
        EXPECT_NEAR(audio.back(), video.back(), 0.1) << c.file;
    }
    EXPECT_NEAR(PacketTimes(Out("started.avi"), "video").back(), 13.96, 0.05);
}

TEST_F(SyncTest, ARecordStartCutsTheSoundAtItsSample)
{
    // 1.52 s is a picture's time, 5 ms into an MPEG audio frame: cutting whole frames would lose
    // 21 ms of sound.
    const SyncMeasurement own = MeasureSync(Part());
    ASSERT_EQ(own.error, "");
    const SyncMeasurement m = ExpectInStep({Out("cut.avi"), PcmOutput({"-i", Part(), "-ss", "1.52"}), 6});
    for (const testsupport::SyncEvent& e : m.events)
        EXPECT_NEAR(e.offsetMs, own.events.front().offsetMs, 3.0) << m.Describe();
}
