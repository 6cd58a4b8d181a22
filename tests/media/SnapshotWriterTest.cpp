// Snapshot names and the snapshot writer, with the pictures decoded back by the ffmpeg tools.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "Bitmap.h"
#include "Fixtures.h"
#include "LibraryLoader.h"
#include "SnapshotWriter.h"

namespace fs = std::filesystem;

namespace {

// Checks the file names made for snapshots and the pictures written under them. The name test
// works on path strings alone, while the fixture loads the converter libraries, empties a folder
// and fills a picture from raw BGR rows. WriteSnapshot then writes that picture, and the ffmpeg
// tools read the file back, so the comparison does not depend on the writer's own view of its
// output.
TEST(SnapshotName, StaysOneComponentInTheFolder)
{
    // Slashes and backslashes both separate folders, and only the last extension is removed. For
    // "/videos/.." the cut at the last dot leaves ".", which the number turns into the ordinary
    // name "._3.PNG". An empty base name still gives "_3.PNG".
    const struct {
        const char* mediaFile;
        const char* baseName;
    } cases[] = {
        {"/videos/movie.flv", "movie"},
        {"movie.flv", "movie"},
        {"/videos/a.b.c.mkv", "a.b.c"},
        {"/videos/noextension", "noextension"},
        {"/videos/../../etc/passwd", "passwd"},
        {"..\\..\\secret\\clip.avi", "clip"},
        {"C:\\Videos\\clip.wmv", "clip"},
        {"/videos/..", "."},
        {"/videos/", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SnapshotBaseName(c.mediaFile), c.baseName) << c.mediaFile;
        const fs::path path = SnapshotFileName("/pictures/shots", c.mediaFile, 3, sfPng);
        // A separator left in the base name would show here as a different parent folder.
        EXPECT_EQ(path.parent_path(), "/pictures/shots") << c.mediaFile;
        EXPECT_EQ(path.filename(), std::string(c.baseName) + "_3.PNG") << c.mediaFile;
    }
    EXPECT_EQ(SnapshotFileName("/pictures/", "/v/movie.flv", 5, sfPng), "/pictures/movie_5.PNG");
    const char* extensions[] = {".JPG", ".BMP", ".TGA", ".TIFF", ".GIF", ".PNG"};
    // The array is indexed by the format value, so its order must follow the sf constants.
    for (int format = 0; format < SnapshotFormatCount; ++format)
        EXPECT_STREQ(SnapshotExtension(format), extensions[format]);
    // Values outside the range on either side fall back to the JPEG extension.
    EXPECT_STREQ(SnapshotExtension(6), ".JPG");
    EXPECT_STREQ(SnapshotExtension(-1), ".JPG");
}

// GoogleTest builds a new fixture object for each test, so neither the picture nor the folder path
// carries over from one to the next.
class Snapshot : public ::testing::Test {
protected:
    static constexpr int Width = 67;  // odd on purpose: no format may need even sizes
    static constexpr int Height = 45;

    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so no test works without the
        // libraries or with a half-filled picture.
        ASSERT_TRUE(TLibraryLoader::Instance().LoadSet(ConverterLibraries)) << TLibraryLoader::Instance().LastError();
        // Named after the running test, so that one test never clears the folder of the other.
        folder = fs::path(fixtures::Folder()) / ("snapshots_" + std::string(
            ::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The conversion to bgr24 comes before the crop because a format with subsampled chroma
        // could have the odd size rounded to an even one.
        const std::string raw = fixtures::Make("snapshot_source_67x45.raw",
            "-f lavfi -i testsrc2=size=68x46 -vf format=bgr24,crop=67:45:0:0 -frames:v 1 -f rawvideo");
        const std::string rows = fixtures::ReadFile(raw);
        // 67 * 45 * 3 = 9045 bytes. The row copies below rely on this length.
        ASSERT_EQ(rows.size(), size_t(Width) * Height * 3);
        picture.SetSize(Width, Height);
        for (int y = 0; y < Height; ++y)
            std::memcpy(picture.ScanLine(y), rows.data() + size_t(y) * Width * 3, size_t(Width) * 3);
    }

    // The file decoded by the ffmpeg tool into top-down BGR rows.
    static std::string DecodeBack(const fs::path& file)
    {
        return testsupport::DecodeRaw(file.string(), "-frames:v 1 -f rawvideo -pix_fmt bgr24");
    }

    // Peak signal-to-noise ratio in decibels over the colour bytes; a mean squared error of 1
    // gives about 48.1. It indexes rows without a length check, so rows must hold Width * Height *
    // 3 bytes.
    double Psnr(const std::string& rows) const
    {
        double squares = 0;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width * 3; ++x) {
                // Without the cast, a byte such as 200 would read as -56 where char is signed.
                const double d = double(picture.ScanLine(y)[x]) - double(std::uint8_t(rows[size_t(y) * Width * 3 + x]));
                squares += d * d;
            }
        const double mse = squares / (double(Width) * Height * 3);
        // 100 stands for identical pictures and avoids a division by zero. No other result reaches
        // it: a single byte off by one gives an error of 1 / 9045, about 87.7 dB.
        return mse == 0 ? 100 : 10 * std::log10(255.0 * 255.0 / mse);
    }

    // The order of directory entries is unspecified, so compare a list only when one name is
    // expected, or else just its size.
    std::vector<std::string> FilesInFolder() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path folder;
    Bitmap picture;
};

TEST_F(Snapshot, EachFormatDecodesBackWithItsCodecAndSize)
{
    // JPEG loses detail in its coding and GIF in its palette of at most 256 colours, so these two
    // get a lower limit.
    const struct {
        int format;
        const char* codec;
        double minimumPsnr;  // 100: the same pixels
    } cases[] = {
        {sfJpeg, "mjpeg", 40},
        {sfBmp, "bmp", 100},
        {sfTga, "targa", 100},
        {sfTiff, "tiff", 100},
        {sfGif, "gif", 30},
        {sfPng, "png", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec);
        const fs::path file = SnapshotFileName(folder.string(), "/videos/movie.flv", c.format + 1, c.format);
        std::string failure;
        ASSERT_TRUE(WriteSnapshot(picture, file.string(), c.format, failure)) << failure;
        const auto probed = fixtures::ProbeFlat(file.string(), "-show_streams");
        EXPECT_EQ(probed.at("streams.stream.0.codec_name"), c.codec);
        EXPECT_EQ(probed.at("streams.stream.0.width"), std::to_string(Width));
        EXPECT_EQ(probed.at("streams.stream.0.height"), std::to_string(Height));
        const std::string rows = DecodeBack(file);
        ASSERT_EQ(rows.size(), size_t(Width) * Height * 3);
        EXPECT_GE(Psnr(rows), c.minimumPsnr);
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::others_read, fs::perms::others_read)
            << "a picture is as readable as any file the user makes";
    }
    // Six formats with six different extensions make six files.
    EXPECT_EQ(FilesInFolder().size(), 6u) << "no temporary file is left behind";
}

TEST_F(Snapshot, FailuresLeaveNothingAndKeepAnOlderPicture)
{
    std::string failure;
    const fs::path missing = folder / "missing" / "movie_1.PNG";
    EXPECT_FALSE(WriteSnapshot(picture, missing.string(), sfPng, failure));
    EXPECT_FALSE(failure.empty());
    EXPECT_FALSE(fs::exists(missing.parent_path()));

    const fs::path older = folder / "movie_1.PNG";
    fixtures::WriteFile(older.string(), "older picture");
    // Cleared so that the text checked below must come from this call.
    failure.clear();
    // An empty bitmap has to be refused before the existing file is touched.
    EXPECT_FALSE(WriteSnapshot(Bitmap(), older.string(), sfPng, failure));
    EXPECT_FALSE(failure.empty());
    EXPECT_EQ(fixtures::ReadFile(older.string()), "older picture");

    // A good picture replaces the older one of the same name.
    ASSERT_TRUE(WriteSnapshot(picture, older.string(), sfPng, failure)) << failure;
    EXPECT_EQ(Psnr(DecodeBack(older)), 100);
    // The single name also shows that the failed attempts left no extra file here.
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"movie_1.PNG"});
}

}  // namespace
