// The 24-bit Bitmap layout and BitmapConverter against the ffmpeg tool's own conversion.
#include <gtest/gtest.h>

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
    // last row must still fit the buffer.
    for (const auto& [width, height] : {std::pair{64, 48}, std::pair{63, 47}, std::pair{360, 640}}) {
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

}  // namespace
