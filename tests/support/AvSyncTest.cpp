// The A−V measurement on clips whose offset is known: it must find every event and measure it
// within a few milliseconds, and say why when there is nothing to measure.
#include <gtest/gtest.h>

#include <cmath>

#include "AvSync.h"
#include "Fixture.h"

using namespace testsupport;

namespace {

// Makes clips whose sound offset is known and checks what MeasureSync and FlashTimes report for
// them. The tests write their own clips, so nothing is prepared for the suite, and they share one
// folder, so a file name must not be used by two tests. The error cases also depend on the order
// inside MeasureSync, which looks for flashes first and goes on to the sound only when it found
// some.
class AvSync : public FixtureSuite<AvSync> {
public:
    static constexpr const char* FolderName = "avsync";
    static void MakeInputs() {}
};

}  // namespace

TEST_F(AvSync, MeasuresKnownOffsets)
{
    struct {
        const char* file;
        SyncClip clip;
        double toleranceMs;
    } cases[] = {
        {"in_step.avi", {.audioDelayMs = 0}, 2},
        {"late.avi", {.audioDelayMs = 100}, 2},
        {"early.avi", {.audioDelayMs = -60}, 2},
        {"late_30.mkv", {.rate = "30", .seconds = 4, .audioDelayMs = 100}, 2},
        {"early_30.mkv", {.rate = "30", .seconds = 4, .firstEvent = 0.2, .audioDelayMs = -60}, 2},
        // A sound stream whose first time stamp is late: its content is still in step.
        {"late_stream.mkv", {.audioStartMs = 200}, 2},
        {"late_stream_early.mkv", {.audioDelayMs = -60, .audioStartMs = 300}, 2},
        // Lossy sound: the encoders' own delays are compensated by their containers.
        {"lossy.mp4", {.audioDelayMs = 100, .codecs = "-c:v libx264 -c:a aac"}, 5},
    };
    for (const auto& c : cases) {
        const std::string file = Out(c.file);
        ASSERT_TRUE(MakeSyncClip(file, c.clip)) << c.file;
        const SyncMeasurement m = MeasureSync(file);
        ASSERT_EQ(m.error, "") << c.file;
        // Flashes come at firstEvent, then every second while the clip lasts: 5 − 1 gives 4 (at 1,
        // 2, 3 and 4 s), and 4 − 0.2 = 3.8 rounds up to 4 (the last at 3.2 s).
        const int expected = int(std::ceil(c.clip.seconds - c.clip.firstEvent));
        EXPECT_EQ(int(m.events.size()), expected) << c.file << "\n" << m.Describe();
        for (const SyncEvent& e : m.events)
            EXPECT_NEAR(e.offsetMs, c.clip.audioDelayMs, c.toleranceMs) << c.file << "\n" << m.Describe();
    }
}

TEST_F(AvSync, FlashesFallOnTheirPictures)
{
    const std::string file = Out("flashes.avi");
    ASSERT_TRUE(MakeSyncClip(file, {.seconds = 3.5}));
    const std::vector<double> flashes = FlashTimes(file);
    ASSERT_EQ(flashes.size(), 3u);
    // Pictures are 0.04 s apart at the default 25 per second, so a flash found one picture off
    // fails by far.
    for (size_t i = 0; i < flashes.size(); ++i)
        EXPECT_NEAR(flashes[i], 1.0 + double(i), 1e-6);
}

TEST_F(AvSync, SaysWhyNothingWasMeasured)
{
    const std::string silent = Out("silent.avi"), still = Out("still.avi"), pictureOnly = Out("picture_only.avi");
    // The flash in the first 0.2 s is needed: without it the measurement would end at "no flash"
    // and never look at the sound.
    ASSERT_TRUE(MakeMedia(silent, Ffmpeg().Words("-f lavfi -i color=c=black:size=64x48:duration=2 -f lavfi -i anullsrc=d=2 -vf")
        .Arg("drawbox=c=white:t=fill:enable='lt(t,0.2)'").Words("-c:v mpeg4 -c:a pcm_s16le -shortest")));
    ASSERT_TRUE(MakeMedia(still, "-f lavfi -i color=c=gray:size=64x48:duration=2 -f lavfi -i sine=d=2 "
        "-c:v mpeg4 -c:a pcm_s16le -shortest"));
    // The flash at 1 s falls within the 2 s, so only the sound dropped by -an is missing.
    ASSERT_TRUE(MakeSyncClip(pictureOnly, {.seconds = 2, .codecs = "-c:v mpeg4 -an"}));
    struct {
        std::string file;
        std::string error;
    } cases[] = {
        {silent, "no beep in " + silent},
        {still, "no flash in " + still},
        {pictureOnly, "no sound decoded from " + pictureOnly},
        {Out("missing.avi"), "no pictures decoded from " + Out("missing.avi")},
    };
    for (const auto& c : cases) {
        const SyncMeasurement m = MeasureSync(c.file);
        // Only the start is compared, because ffmpeg's own message may follow it.
        EXPECT_EQ(m.error.substr(0, c.error.size()), c.error);
        EXPECT_TRUE(m.events.empty());
    }
}
