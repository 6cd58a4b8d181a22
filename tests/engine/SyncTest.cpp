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
    }
    static std::string Avi() { return Out("in.avi"); }
    static std::string Mkv() { return Out("in.mkv"); }
};

struct SyncCase {
    std::string file;
    std::vector<std::string> arguments;  // the output's name goes last
    int events;
};

// Converts, then expects every event of the output within ±20 ms.
void ExpectInStep(const SyncCase& c)
{
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back(c.file);
    const TaskResult r = Convert(arguments);
    ASSERT_TRUE(r.completed) << c.file << ": " << r.error << r.failure;
    const SyncMeasurement m = MeasureSync(c.file);
    ASSERT_EQ(m.error, "") << c.file;
    EXPECT_EQ(int(m.events.size()), c.events) << c.file << "\n" << m.Describe();
    EXPECT_LE(std::abs(m.WorstOffsetMs()), 20.0) << c.file << "\n" << m.Describe();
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
