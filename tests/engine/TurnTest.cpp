// Phone videos stored sideways: the display matrix turns the picture upright before crop and
// size apply, as the ffmpeg tool does, and a copied stream keeps its matrix.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineTestSupport.h"

using namespace enginetest;

namespace {

enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };

class TurnTest : public FixtureSuite<TurnTest> {
public:
    static constexpr const char* FolderName = "turn";
    static void MakeInputs()
    {
        // A white marker in the top-left corner of a 320 x 240 picture, stored with each turn.
        MakeMedia(Out("upright.mp4"), "-f lavfi -i color=black:s=320x240:r=25:d=1 "
                                      "-vf drawbox=x=0:y=0:w=64:h=48:color=white:t=fill -c:v libx264 -pix_fmt yuv420p");
        for (int degrees : {90, 180, 270})
            MakeMedia(Rotated(degrees),
                Ffmpeg().Words("-i").Arg(Out("upright.mp4")).Words("-c copy -metadata:s:v:0 rotate=" +
                    std::to_string(degrees)));
    }
    static std::string Rotated(int degrees) { return Out("rotate" + std::to_string(degrees) + ".mp4"); }
};

// The corner of the first picture that holds the marker (the brightest 16 x 16 corner).
Corner MarkerCorner(const std::string& file, int width, int height)
{
    const std::string luma = DecodeRaw(file, "-frames:v 1 -f rawvideo -pix_fmt gray");
    EXPECT_EQ(luma.size(), size_t(width) * height);
    if (luma.size() != size_t(width) * height)
        return Corner::TopLeft;
    auto mean = [&](int x0, int y0) {
        int sum = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                sum += uint8_t(luma[size_t(y0 + y) * width + x0 + x]);
        return sum / 256;
    };
    const int levels[] = {mean(0, 0), mean(width - 16, 0), mean(0, height - 16), mean(width - 16, height - 16)};
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (levels[i] > levels[best])
            best = i;
    EXPECT_GT(levels[best], 200) << file;
    return Corner(best);
}

std::string Rotation(const std::string& file)
{
    for (const auto& [key, value] : testsupport::ProbeFlat(file, "-show_streams -select_streams v"))
        if (key.ends_with(".rotation"))
            return value;
    return "";
}

// The ffmpeg 5.1 tool's own reading of these fixtures: "rotate=90" shows turned counter-clockwise.
struct TurnCase {
    int degrees;
    int width, height;
    Corner corner;
};
const TurnCase kTurns[] = {
    {90, 240, 320, Corner::BottomLeft},
    {180, 320, 240, Corner::BottomRight},
    {270, 240, 320, Corner::TopRight},
};

}  // namespace

TEST_F(TurnTest, ConvertsUprightPixelForPixelAsTheTool)
{
    for (const TurnCase& c : kTurns) {
        SCOPED_TRACE(c.degrees);
        const std::string out = Out("raw" + std::to_string(c.degrees) + ".avi");
        const TaskResult r = Convert({"-i", Rotated(c.degrees), "-vcodec", "rawvideo", "-pix_fmt", "yuv420p", out});
        ASSERT_TRUE(r.completed) << r.error << r.failure;
        const auto video = Probe(out).Stream("video");
        EXPECT_EQ(video.at("width"), std::to_string(c.width));
        EXPECT_EQ(video.at("height"), std::to_string(c.height));
        EXPECT_EQ(MarkerCorner(out, c.width, c.height), c.corner);
        // The same decoded pictures turned the same way: the tool's upright picture exactly.
        const std::string ours = DecodeRaw(out, "-frames:v 1 -f rawvideo -pix_fmt yuv420p");
        const std::string tool = DecodeRaw(Rotated(c.degrees), "-frames:v 1 -f rawvideo -pix_fmt yuv420p");
        EXPECT_TRUE(ours == tool);
    }
}

TEST_F(TurnTest, CropAndSizeApplyToTheUprightPicture)
{
    struct Case {
        const char* name;
        int degrees;
        std::vector<std::string> options;
        int width, height;
        Corner corner;
    } const cases[] = {
        // Upright, the 90-degree fixture is 240 x 320 with the marker at the bottom left; a crop of
        // the stored picture's left would give 240 x 280 instead.
        {"cropped.mp4", 90, {"-cropright", "40"}, 200, 320, Corner::BottomLeft},
        // The crop bounds are the upright picture's: 250 rows off a 240-row stored picture is fine.
        {"low.mp4", 90, {"-croptop", "250"}, 240, 70, Corner::BottomLeft},
        {"sized.mp4", 270, {"-s", "120x160"}, 120, 160, Corner::TopRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = Out(c.name);
        std::vector<std::string> arguments{"-i", Rotated(c.degrees), "-vcodec", "mpeg4", "-qscale", "2"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(out);
        const TaskResult r = Convert(arguments);
        ASSERT_TRUE(r.completed) << r.error << r.failure;
        const auto video = Probe(out).Stream("video");
        EXPECT_EQ(video.at("width"), std::to_string(c.width));
        EXPECT_EQ(video.at("height"), std::to_string(c.height));
        EXPECT_EQ(MarkerCorner(out, c.width, c.height), c.corner);
        // An encoded stream is upright itself: no matrix turns it again.
        EXPECT_EQ(Rotation(out), "");
    }
}

TEST_F(TurnTest, CopiedStreamKeepsItsDisplayMatrix)
{
    for (const TurnCase& c : kTurns) {
        SCOPED_TRACE(c.degrees);
        const std::string out = Out("copy" + std::to_string(c.degrees) + ".mp4");
        const TaskResult r = Convert({"-i", Rotated(c.degrees), "-vcodec", "copy", out});
        ASSERT_TRUE(r.completed) << r.error << r.failure;
        EXPECT_NE(Rotation(out), "");
        EXPECT_EQ(Rotation(out), Rotation(Rotated(c.degrees)));
    }
}
