// The 24-bit Bitmap layout and BitmapConverter against the ffmpeg tool's own conversion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "Bitmap.h"
#include "BitmapConverter.h"
#include "Fixtures.h"
#include "MediaApi.h"

namespace {

TEST(Bitmap, RowsArePaddedAndStoredBottomFirst)
{
    const std::pair<int, int> strides[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {160, 480}};
    for (const auto& [width, stride] : strides)
        EXPECT_EQ(Bitmap(width, 2).Stride(), stride) << width;

    Bitmap bitmap(3, 2);
    EXPECT_EQ(bitmap.SizeInBytes(), 24u);
    EXPECT_EQ(bitmap.StoredRow(0), bitmap.Bits());
    EXPECT_EQ(bitmap.ScanLine(1), bitmap.StoredRow(0));  // the bottom row comes first
    EXPECT_EQ(bitmap.ScanLine(0), bitmap.Bits() + 12);
    bitmap.Fill(1, 2, 3);
    EXPECT_EQ(bitmap.ScanLine(0)[6], 1);
    EXPECT_EQ(bitmap.ScanLine(0)[8], 3);
    EXPECT_EQ(bitmap.ScanLine(0)[9], 0);  // padding stays zero
    bitmap.SetSize(0, 5);
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(bitmap.SizeInBytes(), 0u);
}

class Converter : public ::testing::Test {
protected:
    void SetUp() override { fixtures::LoadLibraries(); }

    // One raw picture of testsrc2 in pixelFormat, and the ffmpeg tool's BGR24 conversion of it.
    static std::pair<std::string, std::string> RawPicture(const std::string& pixelFormat, int width, int height)
    {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        const std::string raw = fixtures::Make("picture_" + pixelFormat + "_" + size + ".raw",
            "-f lavfi -i testsrc2=size=" + std::to_string(width + width % 2) + "x" + std::to_string(height + height % 2) +
            " -vf format=rgb24,crop=" + std::to_string(width) + ":" + std::to_string(height) +
            ":0:0 -frames:v 1 -pix_fmt " + pixelFormat + " -f rawvideo");
        const std::string bgr = fixtures::Make("picture_" + pixelFormat + "_" + size + ".bgr",
            testsupport::Ffmpeg().Words("-f rawvideo -pix_fmt " + pixelFormat + " -s " + size + " -i").Arg(raw)
                .Words("-sws_flags bicubic -pix_fmt bgr24 -f rawvideo"));
        return {fixtures::ReadFile(raw), fixtures::ReadFile(bgr)};
    }

    static void ExpectSamePixels(const Bitmap& bitmap, const std::string& rows)
    {
        const size_t rowBytes = size_t(bitmap.Width()) * 3;
        ASSERT_EQ(rows.size(), rowBytes * bitmap.Height());
        for (int y = 0; y < bitmap.Height(); ++y)
            ASSERT_EQ(std::memcmp(bitmap.ScanLine(y), rows.data() + y * rowBytes, rowBytes), 0) << "row " << y;
    }

    BitmapConverter converter;
};

TEST_F(Converter, AnyPixelFormatMatchesTheTool)
{
    const char* const formats[] = {"yuv420p", "yuvj420p", "yuv422p", "yuv444p", "nv12", "gray", "rgb24", "bgr24",
        "rgba", "yuv420p10le", "pal8"};
    // 360 pixels (a portrait phone picture) is no multiple of the scaler's block of pixels: its
    // last row must still fit the buffer. 106 pixels make 16-byte aligned bitmap rows that the
    // scaler's blocks would still run past.
    for (const auto& [width, height] :
        {std::pair{64, 48}, std::pair{63, 47}, std::pair{360, 640}, std::pair{106, 60}}) {
        for (const char* name : formats) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(width) + "x" + std::to_string(height));
            auto [raw, expected] = RawPicture(name, width, height);
            // Decoded pictures carry padding the scaler may read into; so does this one.
            raw.append(size_t(width) * 8 + 256, '\0');
            const AVPixelFormat format = ff::av_get_pix_fmt(name);
            std::uint8_t* data[4];
            int linesize[4];
            ASSERT_GE(ff::av_image_fill_arrays(data, linesize, reinterpret_cast<const std::uint8_t*>(raw.data()), format,
                          width, height, 1),
                0);
            ASSERT_TRUE(converter.Convert(data, linesize, format, width, height));
            EXPECT_EQ(converter.Picture().Width(), width);
            ExpectSamePixels(converter.Picture(), expected);
        }
    }
}

TEST_F(Converter, BitmapRowsAreTakenAsTheyAre)
{
    // Even sizes with rows already 4-byte padded: the rows are copied, whatever their content.
    Bitmap source(64, 48);
    for (size_t i = 0; i < source.SizeInBytes(); ++i)
        source.Bits()[i] = std::uint8_t(i * 7);
    const std::uint8_t* data[4] = {source.ScanLine(0), nullptr, nullptr, nullptr};
    const int linesize[4] = {-source.Stride(), 0, 0, 0};
    // A stride that differs (negative here) goes through the scaler, with the same result.
    ASSERT_TRUE(converter.Convert(data, linesize, AV_PIX_FMT_BGR24, 64, 48));
    for (int y = 0; y < 48; ++y)
        EXPECT_EQ(std::memcmp(converter.Picture().ScanLine(y), source.ScanLine(y), 64 * 3), 0) << y;

    std::string top(source.SizeInBytes(), '\0');
    for (int y = 0; y < 48; ++y)
        std::memcpy(top.data() + y * source.Stride(), source.ScanLine(y), source.Stride());
    const std::uint8_t* rows[4] = {reinterpret_cast<const std::uint8_t*>(top.data()), nullptr, nullptr, nullptr};
    const int stride[4] = {source.Stride(), 0, 0, 0};
    Bitmap target;
    ASSERT_TRUE(converter.ConvertTo(target, rows, stride, AV_PIX_FMT_BGR24, 64, 48));
    EXPECT_EQ(target, source);
}

TEST_F(Converter, WritesBackIntoAPicture)
{
    const auto [raw, expected] = RawPicture("rgb24", 63, 47);
    const std::uint8_t* data[4] = {reinterpret_cast<const std::uint8_t*>(raw.data()), nullptr, nullptr, nullptr};
    const int linesize[4] = {63 * 3, 0, 0, 0};
    ASSERT_TRUE(converter.Convert(data, linesize, AV_PIX_FMT_RGB24, 63, 47));
    std::string back(raw.size(), '\0');
    std::uint8_t* out[4] = {reinterpret_cast<std::uint8_t*>(back.data()), nullptr, nullptr, nullptr};
    ASSERT_TRUE(converter.ConvertBack(converter.Picture(), out, linesize, AV_PIX_FMT_RGB24));
    EXPECT_EQ(back, raw);
}

TEST_F(Converter, RefusesWhatItCannotConvert)
{
    std::uint8_t pixels[64 * 48 * 4] = {};
    const std::uint8_t* data[4] = {pixels, nullptr, nullptr, nullptr};
    const int linesize[4] = {64 * 4, 0, 0, 0};
    EXPECT_FALSE(converter.Convert(data, linesize, AV_PIX_FMT_NONE, 64, 48));
    EXPECT_FALSE(converter.Convert(data, linesize, AV_PIX_FMT_NB + 5, 64, 48));
    EXPECT_FALSE(converter.Convert(data, linesize, AV_PIX_FMT_RGBA, 0, 48));
    EXPECT_FALSE(converter.Convert(nullptr, linesize, AV_PIX_FMT_RGBA, 64, 48));
    std::uint8_t* out[4] = {pixels, nullptr, nullptr, nullptr};
    EXPECT_FALSE(converter.ConvertBack(Bitmap(64, 48), out, linesize, AV_PIX_FMT_NONE));
    EXPECT_FALSE(converter.ConvertBack(Bitmap(), out, linesize, AV_PIX_FMT_RGBA));
    // Reset, then work again.
    converter.Reset();
    EXPECT_TRUE(converter.Picture().Empty());
    EXPECT_TRUE(converter.Convert(data, linesize, AV_PIX_FMT_RGBA, 64, 48));
}

TEST_F(Converter, TurnsMatchTheToolsFilters)
{
    // Every right-angle turn, with and without a mirror, on an odd size: the bitmap is the tool's
    // picture through the same filters, and the way back gives the stored picture again.
    const auto [raw, plain] = RawPicture("rgb24", 63, 47);
    const std::uint8_t* data[4] = {reinterpret_cast<const std::uint8_t*>(raw.data()), nullptr, nullptr, nullptr};
    const int linesize[4] = {63 * 3, 0, 0, 0};
    for (int bits = 1; bits < 8; ++bits) {
        const PictureTurn turn{bool(bits & 1), bool(bits & 2), bool(bits & 4)};
        SCOPED_TRACE(turn.FilterChain());
        const std::string expected = fixtures::Make("turned_" + std::to_string(bits) + ".bgr",
            testsupport::Ffmpeg().Words("-f rawvideo -pix_fmt rgb24 -s 63x47 -i").Arg(fixtures::Folder() +
                "/picture_rgb24_63x47.raw").Words("-vf " + turn.FilterChain() + " -pix_fmt bgr24 -f rawvideo"));
        ASSERT_TRUE(converter.Convert(data, linesize, AV_PIX_FMT_RGB24, 63, 47, turn));
        EXPECT_EQ(converter.Picture().Width(), turn.transpose ? 47 : 63);
        ExpectSamePixels(converter.Picture(), fixtures::ReadFile(expected));
        std::string back(raw.size(), '\0');
        std::uint8_t* out[4] = {reinterpret_cast<std::uint8_t*>(back.data()), nullptr, nullptr, nullptr};
        ASSERT_TRUE(converter.ConvertBack(converter.Picture(), out, linesize, AV_PIX_FMT_RGB24, turn));
        EXPECT_TRUE(back == raw);
    }
}

TEST_F(Converter, DisplayMatrixGivesTheToolsTurn)
{
    struct Case {
        double rotation;  // the matrix's counter-clockwise degrees
        bool hflip, vflip;  // the matrix's mirrors after it
        PictureTurn turn;
    };
    const Case cases[] = {
        {0, false, false, {}},
        {90, false, false, {true, true, false, 90}},    // the tool's "transpose=clock"
        {-90, false, false, {true, false, true, 270}},  // "transpose=cclock"
        {180, false, false, {false, true, true, 180}},
        {90, true, false, {true, false, false, 90}},    // "transpose=cclock_flip"
        {-90, true, false, {true, true, true, 270}},    // "transpose=clock_flip"
        {0, true, false, {false, true, false, 180}},
        {0, false, true, {false, false, true, 0}},
        {45, false, false, {}},  // not a right angle: left as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rotation) + (c.hflip ? " hflip" : "") + (c.vflip ? " vflip" : ""));
        std::int32_t matrix[9];
        ff::av_display_rotation_set(matrix, c.rotation);
        ff::av_display_matrix_flip(matrix, c.hflip, c.vflip);
        EXPECT_EQ(PictureTurn::FromDisplayMatrix(matrix), c.turn);
    }
    EXPECT_TRUE(PictureTurn::FromDisplayMatrix(nullptr).None());
}

TEST_F(Converter, PictureThroughTheHookUnchangedComesBackAsItWas)
{
    // The way back into 8-bit 4:2:0, the frame hook's format, has its own loop (in two halves on
    // two threads for the larger picture): a picture that goes to the bitmap and back unchanged
    // keeps its values within a rounding step or two.
    for (const auto& [width, height] : {std::pair{64, 48}, std::pair{640, 360}}) {
        for (const char* name : {"yuv420p", "yuvj420p"}) {
            const std::string size = std::to_string(width) + "x" + std::to_string(height);
            SCOPED_TRACE(std::string(name) + " " + size);
            // Colours within reach of 8-bit RGB, so that no value is clipped on the way.
            const std::string raw = fixtures::ReadFile(fixtures::Make("soft_" + size + "_" + name + ".raw",
                "-f lavfi -i testsrc2=size=" + size + " -vf hue=s=0.5,format=rgb24 -frames:v 1 -pix_fmt " + name +
                    " -f rawvideo"));
            const AVPixelFormat format = ff::av_get_pix_fmt(name);
            ASSERT_EQ(int(raw.size()), ff::av_image_get_buffer_size(format, width, height, 1));
            std::uint8_t* planes[4];
            int lines[4];
            ff::av_image_fill_arrays(planes, lines, reinterpret_cast<const std::uint8_t*>(raw.data()), format, width,
                height, 1);
            ASSERT_TRUE(converter.Convert(planes, lines, format, width, height));
            std::string back(raw.size(), '\0');
            ff::av_image_fill_arrays(planes, lines, reinterpret_cast<std::uint8_t*>(back.data()), format, width,
                height, 1);
            ASSERT_TRUE(converter.ConvertBack(converter.Picture(), planes, lines, format));
            int lumaWorst = 0, chromaWorst = 0;
            for (size_t i = 0; i < back.size(); ++i) {
                int& worst = i < size_t(width) * height ? lumaWorst : chromaWorst;
                worst = std::max(worst, std::abs(int(std::uint8_t(back[i])) - int(std::uint8_t(raw[i]))));
            }
            EXPECT_LE(lumaWorst, 4);
            EXPECT_LE(chromaWorst, 4);
            if (height < 360)
                continue;
            // The halves meet at row 180: rows 176-239 alone (too few to be split) come out the same.
            Bitmap band(width, 64);
            for (int y = 0; y < 64; ++y)
                std::memcpy(band.ScanLine(y), converter.Picture().ScanLine(176 + y), size_t(width) * 3);
            std::string small(size_t(ff::av_image_get_buffer_size(format, width, 64, 1)), '\0');
            std::uint8_t* bandPlanes[4];
            int bandLines[4];
            ff::av_image_fill_arrays(bandPlanes, bandLines, reinterpret_cast<std::uint8_t*>(small.data()), format,
                width, 64, 1);
            BitmapConverter single;
            ASSERT_TRUE(single.ConvertBack(band, bandPlanes, bandLines, format));
            for (int p = 0; p < 3; ++p) {
                const int rows = p == 0 ? 64 : 32, first = p == 0 ? 176 : 88, bytes = p == 0 ? width : width / 2;
                for (int y = 0; y < rows; ++y)
                    ASSERT_EQ(std::memcmp(planes[p] + size_t(first + y) * lines[p], bandPlanes[p] + size_t(y) * bandLines[p],
                                  size_t(bytes)), 0) << "plane " << p << " row " << first + y;
            }
        }
    }
}

TEST_F(Converter, OneColourWritesBackAsOneColourToTheLastOddRowAndColumn)
{
    for (const auto& [width, height] : {std::pair{63, 47}, std::pair{641, 361}}) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        Bitmap colour(width, height);
        colour.Fill(40, 160, 200);
        const std::string bgr = fixtures::Folder() + "/colour_" + size + ".bgr";
        std::string rows;
        for (int y = 0; y < height; ++y)
            rows.append(reinterpret_cast<const char*>(colour.ScanLine(y)), size_t(width) * 3);
        fixtures::WriteFile(bgr, rows);
        for (const char* name : {"yuv420p", "yuvj420p"}) {
            SCOPED_TRACE(std::string(name) + " " + size);
            const std::string expected = fixtures::ReadFile(fixtures::Make("colour_" + size + "." + name,
                testsupport::Ffmpeg().Words("-f rawvideo -pix_fmt bgr24 -s " + size + " -i").Arg(bgr)
                    .Words(std::string("-pix_fmt ") + name + " -f rawvideo")));
            const AVPixelFormat format = ff::av_get_pix_fmt(name);
            std::string back(expected.size(), '\0');
            std::uint8_t* planes[4];
            int lines[4];
            ASSERT_EQ(ff::av_image_fill_arrays(planes, lines, reinterpret_cast<std::uint8_t*>(back.data()), format,
                          width, height, 1),
                int(back.size()));
            ASSERT_TRUE(converter.ConvertBack(colour, planes, lines, format));
            // Every sample of a plane is the tool's value of its first one: the tool's own last
            // column and row mix in something else.
            const size_t lumaSize = size_t(width) * height;
            const size_t chromaSize = size_t((width + 1) / 2) * ((height + 1) / 2);
            const size_t planeStart[3] = {0, lumaSize, lumaSize + chromaSize};
            for (size_t i = 0; i < back.size(); ++i) {
                const size_t plane = i < planeStart[1] ? 0 : i < planeStart[2] ? 1 : 2;
                ASSERT_LE(std::abs(int(std::uint8_t(back[i])) - int(std::uint8_t(expected[planeStart[plane]]))), 1)
                    << i;
            }
        }
    }
}

}  // namespace
