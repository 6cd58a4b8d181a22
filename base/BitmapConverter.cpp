// Conversion between decoded pictures and the 24-bit Bitmap, with the scalers kept between calls.
#include "BitmapConverter.h"

#include <cstring>

#include "MediaApi.h"

namespace {
constexpr AVPixelFormat kBitmapFormat = AV_PIX_FMT_BGR24;
// Scaler rows aligned for its vector code; the bitmap's own 4-byte rows would make it warn.
constexpr int kBufferAlign = 32;

int AlignedStride(int width)
{
    return (width * 3 + kBufferAlign - 1) & ~(kBufferAlign - 1);
}
}  // namespace

BitmapConverter::~BitmapConverter()
{
    Reset();
}

void BitmapConverter::Reset()
{
    bitmap_.Clear();
    if (buffer_)
        ff::av_free(buffer_);
    buffer_ = nullptr;
    bufferSize_ = 0;
    if (toBitmap_)
        ff::sws_freeContext(toBitmap_);
    if (fromBitmap_)
        ff::sws_freeContext(fromBitmap_);
    toBitmap_ = fromBitmap_ = nullptr;
}

bool BitmapConverter::Convert(const std::uint8_t* const data[], const int linesize[], int pixelFormat, int width,
    int height)
{
    return ConvertTo(bitmap_, data, linesize, pixelFormat, width, height);
}

bool BitmapConverter::Convert(const AVFrame& frame)
{
    return Convert(frame.data, frame.linesize, frame.format, frame.width, frame.height);
}

bool BitmapConverter::ConvertTo(Bitmap& target, const std::uint8_t* const data[], const int linesize[],
    int pixelFormat, int width, int height)
{
    // The scaler aborts the process on a format it does not know: refuse those first.
    if (width <= 0 || height <= 0 || !data || !data[0] || !ff::sws_isSupportedInput(AVPixelFormat(pixelFormat)))
        return false;
    target.SetSize(width, height);
    const int rowBytes = width * 3;

    // Already bitmap rows: copy them as they are.
    if (pixelFormat == kBitmapFormat && width % 2 == 0 && height % 2 == 0 && linesize[0] == target.Stride()) {
        for (int y = 0; y < height; ++y)
            std::memcpy(target.ScanLine(y), data[0] + std::size_t(y) * linesize[0], rowBytes);
        return true;
    }

    const int stride = AlignedStride(width);
    // The scaler writes whole blocks of pixels: a row whose width is no multiple of its block runs
    // past the row's end, so the last one needs room beyond the picture.
    const int needed = stride * (height + 1) + kBufferAlign;
    if (needed > bufferSize_) {
        std::uint8_t* grown = static_cast<std::uint8_t*>(ff::av_malloc(needed));
        if (!grown)
            return false;
        if (buffer_)
            ff::av_free(buffer_);
        buffer_ = grown;
        bufferSize_ = needed;
    }
    toBitmap_ = ff::sws_getCachedContext(toBitmap_, width, height, AVPixelFormat(pixelFormat), width, height,
        kBitmapFormat, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!toBitmap_)
        return false;
    std::uint8_t* dst[4] = {buffer_, nullptr, nullptr, nullptr};
    int dstStride[4] = {stride, 0, 0, 0};
    if (ff::sws_scale(toBitmap_, data, linesize, 0, height, dst, dstStride) != height)
        return false;
    for (int y = 0; y < height; ++y)
        std::memcpy(target.ScanLine(y), buffer_ + std::size_t(y) * stride, rowBytes);
    return true;
}

bool BitmapConverter::ConvertBack(const Bitmap& source, std::uint8_t* const data[], const int linesize[],
    int pixelFormat)
{
    const int width = source.Width();
    const int height = source.Height();
    if (source.Empty() || !data || !data[0] || !ff::sws_isSupportedOutput(AVPixelFormat(pixelFormat)))
        return false;
    fromBitmap_ = ff::sws_getCachedContext(fromBitmap_, width, height, kBitmapFormat, width, height,
        AVPixelFormat(pixelFormat), SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!fromBitmap_)
        return false;
    // The top row is the last one in storage: walk the storage backwards.
    const std::uint8_t* src[4] = {source.ScanLine(0), nullptr, nullptr, nullptr};
    const int srcStride[4] = {-source.Stride(), 0, 0, 0};
    return ff::sws_scale(fromBitmap_, src, srcStride, 0, height, data, linesize) == height;
}
