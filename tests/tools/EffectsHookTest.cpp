// The film reader and the conversion's effects hook, up to real conversions whose frames are
// decoded by the ffmpeg tool and compared with its decode of the input.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <filesystem>
#include <unistd.h>

#include "Converter.h"
#include "EffectsHook.h"
#include "FilmReader.h"
#include "Fixture.h"
#include "LibraryLoader.h"
#include "Probe.h"
#include "Tool.h"

namespace fs = std::filesystem;

namespace {

// Every decoded picture of file as packed RGB, one string per picture.
std::vector<std::string> Pictures(const fs::path& file, int width, int height)
{
    // rgb24 gives three bytes a pixel with no padding between rows, so a picture is exactly width
    // x height x 3 bytes, 57600 for 160 x 120.
    const std::string bytes = testsupport::DecodeRaw(file.string(), "-f rawvideo -pix_fmt rgb24");
    std::vector<std::string> pictures;
    const size_t size = size_t(width) * height * 3;
    // An incomplete picture at the end is dropped, and an empty decode gives an empty list, so
    // callers check for that before they index. Width and height must be above 0, or the position
    // would not advance.
    for (size_t at = 0; at + size <= bytes.size(); at += size)
        pictures.push_back(bytes.substr(at, size));
    return pictures;
}

class EffectsHookTest : public ::testing::Test {
protected:
    // Runs once for the suite. The libraries are loaded before a converter is created, and both
    // inputs are made here: 0.4 s at 25 pictures a second is 10 pictures each.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(TLibraryLoader::Instance().LoadSet(ConverterLibraries)) << TLibraryLoader::Instance().LastError();
        // The process id keeps two test runs on the same machine from sharing a folder and
        // overwriting each other's output.
        folder_ = fs::temp_directory_path() / ("cw_effects_" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        // Lossless 24-bit pictures in and out, so that every changed pixel is the hook's doing.
        testsupport::MakeMedia((folder_ / "pattern.avi").string(),
            "-f lavfi -i testsrc2=size=160x120:rate=25:duration=0.4 -c:v rawvideo -pix_fmt bgr24");
        testsupport::MakeMedia((folder_ / "grey.avi").string(),
            "-f lavfi -i color=c=0xB0B0B0:size=320x240:rate=25:duration=0.4 -c:v rawvideo -pix_fmt bgr24");
    }
    static void TearDownTestSuite() { fs::remove_all(folder_); }

    // The callback keeps a reference to hook, so hook must outlive the converter's work. The tests
    // that create both declare the hook first, so it is destroyed last.
    static void Wire(TConverter& converter, TEffectsHook& hook)
    {
        converter.OnCustomHook = [&hook](TCustomConverter*, PHookInfo info) {
            // The task number picks the job record, so jobs must be added to the converter in the
            // same order as they stand in SetJobs.
            const TEffectsHook::TResult result = hook.Process(info->Task, *info->Picture);
            // The two flags follow from the one result: a changed picture is written back, and a
            // task without effects asks for its hook to be switched off.
            info->WriteBack = result == TEffectsHook::TResult::Changed;
            info->DisableHook = result == TEffectsHook::TResult::NoEffects;
        };
    }
    static fs::path AddJob(TConverter& converter, const char* input, const std::string& name)
    {
        TOutputOptions options;
        options.VideoCodec = "rawvideo";
        options.HookFrames = true;
        const fs::path output = folder_ / name;
        const int task = converter.AddTask((folder_ / input).string());
        // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns a path.
        EXPECT_GE(task, 0) << converter.LastFailure();
        EXPECT_TRUE(converter.SetOutputFile(task, output.string(), &options)) << converter.LastFailure();
        return output;
    }
    // Converts input through a converter wired to hook as the program wires it.
    static fs::path Convert(const char* input, const std::string& name, TEffectsHook& hook)
    {
        TConverter converter;
        Wire(converter, hook);
        const fs::path output = AddJob(converter, input, name);
        // Callers decode the output as soon as this returns and nothing here polls for the end, so
        // the conversion has to be finished by then.
        converter.StartTask(0);
        return output;
    }

    static inline fs::path folder_;
};

TEST_F(EffectsHookTest, FilmReaderWrapsAndRefusesWhatItCannotRead)
{
    TFilmReader film;
    ASSERT_TRUE(film.Open(OLDFILM_FILE)) << film.LastFailure();
    Bitmap picture;
    // 75 pictures, two per call: 60 calls wrap the film more than once.
    for (int i = 0; i < 60; ++i) {
        // By the 38th call the reader has to wrap: 37 calls use 74 of the 75 pictures, so the next
        // pair runs past the end.
        ASSERT_TRUE(film.NextPicture(picture)) << i;
        ASSERT_EQ(picture.Width(), 240);
        ASSERT_EQ(picture.Height(), 180);
    }
    film.Close();
    EXPECT_FALSE(film.NextPicture(picture));

    TFilmReader missing;
    EXPECT_FALSE(missing.Open((folder_ / "no such film.dat").string()));
    EXPECT_FALSE(missing.LastFailure().empty());
    const fs::path text = folder_ / "not a film.dat";
    // Unlike the missing file, this one exists and can be opened, so the refusal has to come from
    // its content.
    ASSERT_TRUE(testsupport::WriteFile(text.string(), "plain text\n"));
    EXPECT_FALSE(missing.Open(text.string()));
    // A failed Open must leave the reader without a film, so that asking for a picture fails
    // instead of returning an old one.
    EXPECT_FALSE(missing.NextPicture(picture));
}

TEST_F(EffectsHookTest, TasksWithoutEffectsAreLetGo)
{
    TEffectsHook hook;
    // The first flag switches the job on and the second selects the whole picture, which leaves
    // the four rectangle numbers unused at 0. Task 3 is one past these three records.
    hook.SetJobs({TEffectJob{true, true, 0, 0, 0, 0, {}}, TEffectJob{false, true, 0, 0, 0, 0, {.Brightness = 9}},
        TEffectJob{true, true, 0, 0, 0, 0, {.Brightness = 9}}});
    Bitmap frame(8, 8);
    EXPECT_EQ(hook.Process(0, frame), TEffectsHook::TResult::NoEffects) << "every value 0";
    EXPECT_EQ(hook.Process(1, frame), TEffectsHook::TResult::NoEffects) << "switched off";
    EXPECT_EQ(hook.Process(3, frame), TEffectsHook::TResult::NoEffects) << "no record";
    EXPECT_EQ(hook.Process(2, frame), TEffectsHook::TResult::Changed);
}

TEST_F(EffectsHookTest, AnAreaChangesOnlyItsRectangle)
{
    TEffectsHook hook;
    // Right and bottom are exclusive: columns 40 to 99 and rows 30 to 89 change, a square of 60 x
    // 60 pixels.
    const int left = 40, top = 30, right = 100, bottom = 90;
    hook.SetJobs({TEffectJob{true, false, left, top, right, bottom, {.Brightness = -255}}});
    const fs::path output = Convert("pattern.avi", "area.avi", hook);
    const auto before = Pictures(folder_ / "pattern.avi", 160, 120);
    const auto after = Pictures(output, 160, 120);
    // The loop below uses one index for both lists, so their lengths must match first.
    ASSERT_EQ(after.size(), before.size());
    ASSERT_FALSE(after.empty());
    for (size_t f = 0; f < after.size(); ++f)
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) {
                const size_t at = (size_t(y) * 160 + x) * 3;
                const bool inside = x >= left && x < right && y >= top && y < bottom;
                for (int c = 0; c < 3; ++c) {
                    // The strings hold char, which may be signed. Without the cast a byte of 200
                    // could read as -56.
                    const int was = uint8_t(before[f][at + c]), now = uint8_t(after[f][at + c]);
                    // Brightness -255 lowers white to 0: everything inside turns black.
                    ASSERT_EQ(now, inside ? 0 : was) << "frame " << f << " at " << x << "," << y;
                }
            }
}

TEST_F(EffectsHookTest, TasksRunningAtOnceEachGetTheirOwnEffects)
{
    TEffectsHook hook;
    hook.SetJobs({TEffectJob{true, true, 0, 0, 0, 0, {.Brightness = -255}}, TEffectJob{},
        TEffectJob{true, true, 0, 0, 0, 0, {.OldFilm = 5}}});
    // The film is opened before the tasks start, because the third job draws on it as soon as its
    // first picture arrives.
    ASSERT_TRUE(hook.OpenFilm(OLDFILM_FILE)) << hook.FilmFailure();
    TConverter converter;
    Wire(converter, hook);
    const fs::path black = AddJob(converter, "pattern.avi", "parallel_black.avi");
    const fs::path same = AddJob(converter, "pattern.avi", "parallel_same.avi");
    const fs::path film = AddJob(converter, "pattern.avi", "parallel_film.avi");
    converter.StartTask(3);
    // Waits at most 600 x 100 ms, about a minute, so a conversion that hangs fails the test
    // instead of blocking it.
    for (int wait = 0; wait < 600 && !converter.AllDone(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(converter.AllDone());

    const auto before = Pictures(folder_ / "pattern.avi", 160, 120);
    ASSERT_FALSE(before.empty());
    const auto blackPictures = Pictures(black, 160, 120);
    ASSERT_EQ(blackPictures.size(), before.size());
    // Brightness -255 turns each byte to 0. One that is not 0 would mean that this task got
    // another job's effects or missed its own.
    for (const std::string& picture : blackPictures)
        EXPECT_EQ(picture, std::string(picture.size(), '\0'));
    // The default job has no effects, so its output must equal the input byte for byte although
    // both neighbours change theirs.
    EXPECT_EQ(Pictures(same, 160, 120), before);
    const auto filmPictures = Pictures(film, 160, 120);
    ASSERT_EQ(filmPictures.size(), before.size());
    EXPECT_NE(filmPictures[0], before[0]);
}

TEST_F(EffectsHookTest, OldFilmDrawsVisibleLines)
{
    TEffectsHook hook;
    hook.SetJobs({TEffectJob{true, true, 0, 0, 0, 0, {.OldFilm = 30}}});
    ASSERT_TRUE(hook.OpenFilm(OLDFILM_FILE)) << hook.FilmFailure();
    const fs::path output = Convert("grey.avi", "oldfilm.avi", hook);
    const auto pictures = Pictures(output, 320, 240);
    ASSERT_FALSE(pictures.empty());
    // Column brightness of the first picture. A line column keeps only the bytes the speckle gave
    // back (about 28 %); the film's own scratches dim theirs to about half.
    std::vector<double> columns(320, 0.0);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            for (int c = 0; c < 3; ++c)
                columns[size_t(x)] += uint8_t(pictures[0][(size_t(y) * 320 + x) * 3 + c]);
    int lines = 0;
    for (int x = 0; x < 320; ++x) {
        // The neighbours are three columns away, held inside the picture at the edges, so uneven
        // film brightness is measured locally rather than against one fixed level.
        const double around = (columns[size_t(std::max(x - 3, 0))] + columns[size_t(std::min(x + 3, 319))]) / 2;
        // 0.36 lies between a line, at about 0.28 of its surroundings, and a film scratch, at
        // about 0.5. The comparison adds 1 for each column below it.
        lines += columns[size_t(x)] < 0.36 * around;
    }
    // Fewer than seven may be counted. Lines can share a column, and one with another line three
    // columns away is missed: the surroundings drop to (1 + 0.28) / 2 = 0.64, and 0.28 / 0.64 =
    // 0.44 is above the limit.
    EXPECT_GE(lines, 3) << "Old Film 30 draws seven lines";
    EXPECT_LE(lines, 7);
    // The film is multiplied in and the colours are drawn toward grey: nothing stays as it was.
    EXPECT_NE(pictures[0], Pictures(folder_ / "grey.avi", 320, 240).at(0));
}

}  // namespace
