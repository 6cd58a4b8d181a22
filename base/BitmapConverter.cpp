// Conversion between decoded pictures and the 24-bit Bitmap, with the scalers kept between calls.
// The scaler writes straight into the bitmap's rows where their alignment allows; the way back
// into 8-bit 4:2:0, the frame hook's format, has its own vectorised loop, a few times faster than
// the scaler's for the same picture.
#include "BitmapConverter.h"

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "MediaApi.h"

namespace {
constexpr AVPixelFormat kBitmapFormat = AV_PIX_FMT_BGR24;
// Scaler rows aligned for its vector code; rows less aligned would make it warn and slow down.
constexpr int kBufferAlign = 32;
constexpr int kScalerAlign = 16;
// The scaler's vector code converts rows in blocks of up to this many pixels.
constexpr int kScalerBlock = 16;

int AlignedStride(int width)
{
    return (width * 3 + kBufferAlign - 1) & ~(kBufferAlign - 1);
}

bool ScalerAligned(const std::uint8_t* row, int stride)
{
    return reinterpret_cast<std::uintptr_t>(row) % kScalerAlign == 0 && stride % kScalerAlign == 0;
}

// Copies the stored picture (rows of BGR pixels, stride apart) into the upright bitmap.
void TurnInto(const std::uint8_t* stored, int stride, int storedWidth, int storedHeight, PictureTurn turn,
    Bitmap& target)
{
    const int width = target.Width(), height = target.Height();
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = target.ScanLine(y);
        int sx0, sy0, sx1, sy1;
        turn.StoredPosition(0, y, storedWidth, storedHeight, sx0, sy0);
        turn.StoredPosition(width > 1 ? 1 : 0, y, storedWidth, storedHeight, sx1, sy1);
        // Along an upright row the stored position moves by one pixel step, sideways or down.
        const std::ptrdiff_t step = std::ptrdiff_t(sy1 - sy0) * stride + 3 * (sx1 - sx0);
        const std::uint8_t* in = stored + std::ptrdiff_t(sy0) * stride + 3 * sx0;
        for (int x = 0; x < width; ++x, in += step) {
            out[3 * x] = in[0];
            out[3 * x + 1] = in[1];
            out[3 * x + 2] = in[2];
        }
    }
}

// The reverse of TurnInto: the upright bitmap back into stored rows.
void TurnBack(const Bitmap& source, PictureTurn turn, std::uint8_t* stored, int stride, int storedWidth,
    int storedHeight)
{
    const int width = source.Width(), height = source.Height();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = source.ScanLine(y);
        int sx0, sy0, sx1, sy1;
        turn.StoredPosition(0, y, storedWidth, storedHeight, sx0, sy0);
        turn.StoredPosition(width > 1 ? 1 : 0, y, storedWidth, storedHeight, sx1, sy1);
        const std::ptrdiff_t step = std::ptrdiff_t(sy1 - sy0) * stride + 3 * (sx1 - sx0);
        std::uint8_t* out = stored + std::ptrdiff_t(sy0) * stride + 3 * sx0;
        for (int x = 0; x < width; ++x, out += step) {
            out[0] = in[3 * x];
            out[1] = in[3 * x + 1];
            out[2] = in[3 * x + 2];
        }
    }
}

// BGR to Y'CbCr of BT.601 in 16-bit fixed point, limited (video) or full (JPEG) range, with each
// chroma sample the mean of its 2 x 2 pixels (one or two at an odd edge). The loops are written
// for the vectoriser: every pixel's three sums first, then the 2 x 2 means over plain arrays.
struct YuvCoefficients {
    int yr, yg, yb, yOffset;
    int ur, ug, ub, vr, vg, vb;
};
constexpr int kShift = 16;
constexpr YuvCoefficients kLimited{16829, 33039, 6416, (16 << kShift) + (1 << (kShift - 1)), -9714, -19070, 28784,
    28784, -24103, -4681};
constexpr YuvCoefficients kFull{19595, 38470, 7471, 1 << (kShift - 1), -11059, -21709, 32768, 32768, -27439,
    -5329};
// Per-pixel chroma is kept with 8 fractional bits in 16 bits: within +-32640 for full range.
constexpr int kChromaShift = kShift - 8;

// Built for the baseline processor and for newer vector units (the x86-64 base cannot pick three
// interleaved bytes apart quickly); the best one is picked when the program starts. Sanitizer
// builds keep one version: their run-time is not up yet when the loader picks one.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define CW_VECTOR_CLONES __attribute__((target_clones("default", "ssse3", "avx2")))
#else
#define CW_VECTOR_CLONES
#endif

CW_VECTOR_CLONES void PixelRow(const std::uint8_t* __restrict bgr, std::uint8_t* __restrict luma,
    std::int16_t* __restrict u, std::int16_t* __restrict v, int width, const YuvCoefficients k)
{
    for (int x = 0; x < width; ++x) {
        const int b = bgr[3 * x], g = bgr[3 * x + 1], r = bgr[3 * x + 2];
        luma[x] = std::uint8_t((k.yr * r + k.yg * g + k.yb * b + k.yOffset) >> kShift);
        u[x] = std::int16_t((k.ur * r + k.ug * g + k.ub * b) >> kChromaShift);
        v[x] = std::int16_t((k.vr * r + k.vg * g + k.vb * b) >> kChromaShift);
    }
}

// Means of 2 x 2 per-pixel values (rows top and bottom) into one row of a chroma plane; pairs
// full pairs, an odd last pixel counted twice.
CW_VECTOR_CLONES void ChromaRow(const std::int16_t* __restrict top, const std::int16_t* __restrict bottom,
    std::uint8_t* __restrict out, int width)
{
    constexpr int kOffset = (128 << (8 + 2)) + (1 << (8 + 1));
    const int pairs = width / 2;
    for (int c = 0; c < pairs; ++c) {
        const int value = (top[2 * c] + top[2 * c + 1] + bottom[2 * c] + bottom[2 * c + 1] + kOffset) >> (8 + 2);
        // Full-range blue or red can round up to 256.
        out[c] = std::uint8_t(value > 255 ? 255 : value);
    }
    if (width % 2) {
        const int value = (2 * (top[2 * pairs] + bottom[2 * pairs]) + kOffset) >> (8 + 2);
        out[pairs] = std::uint8_t(value > 255 ? 255 : value);
    }
}

// Rows first to last (first even) of a picture: rows is its top row, the next one stride bytes
// further (stride may be negative). scratch: four rows of width values.
void BgrToYuv420(const std::uint8_t* rows, std::ptrdiff_t stride, int width, int height, int first, int last,
    std::uint8_t* const data[], const int linesize[], const YuvCoefficients& k, std::vector<std::int16_t>& scratch)
{
    scratch.resize(std::size_t(width) * 4);
    std::int16_t* const u0 = scratch.data();
    std::int16_t* const v0 = u0 + width;
    std::int16_t* const u1 = v0 + width;
    std::int16_t* const v1 = u1 + width;
    for (int y = first; y < last; y += 2) {
        const std::uint8_t* top = rows + y * stride;
        PixelRow(top, data[0] + std::ptrdiff_t(y) * linesize[0], u0, v0, width, k);
        const bool pair = y + 1 < height;
        if (pair)
            PixelRow(top + stride, data[0] + std::ptrdiff_t(y + 1) * linesize[0], u1, v1, width, k);
        ChromaRow(u0, pair ? u1 : u0, data[1] + std::ptrdiff_t(y / 2) * linesize[1], width);
        ChromaRow(v0, pair ? v1 : v0, data[2] + std::ptrdiff_t(y / 2) * linesize[2], width);
    }
}
// Below this the hand-over to the helper costs more than it saves.
constexpr std::int64_t kSplitPixels = 320 * 240;
}  // namespace

// The helper thread of one converter: it runs one job at a time, handed over and waited for
// under lock_.
class BitmapConverter::HalfWorker {
public:
    HalfWorker() : thread_([this] { Loop(); }) {}
    ~HalfWorker()
    {
        {
            std::lock_guard lock(lock_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    // Runs other on the helper and mine on the caller's thread; returns when both are done.
    void Run(const std::function<void()>& other, const std::function<void()>& mine)
    {
        {
            std::lock_guard lock(lock_);
            job_ = &other;
        }
        changed_.notify_all();
        mine();
        std::unique_lock lock(lock_);
        changed_.wait(lock, [this] { return job_ == nullptr; });
    }

private:
    void Loop()
    {
        std::unique_lock lock(lock_);
        for (;;) {
            changed_.wait(lock, [this] { return stop_ || job_ != nullptr; });
            if (stop_)
                return;
            lock.unlock();
            (*job_)();
            lock.lock();
            job_ = nullptr;
            changed_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    const std::function<void()>* job_ = nullptr;  // lock_: the helper's job while it has one
    bool stop_ = false;                           // lock_
    std::thread thread_;
};

BitmapConverter::BitmapConverter() = default;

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

bool BitmapConverter::ReserveBuffer(int stride, int height)
{
    // The scaler writes whole blocks of pixels: a row whose width is no multiple of its block runs
    // past the row's end, so the last one needs room beyond the picture.
    const int needed = stride * (height + 1) + kBufferAlign;
    if (needed <= bufferSize_)
        return true;
    std::uint8_t* grown = static_cast<std::uint8_t*>(ff::av_malloc(needed));
    if (!grown)
        return false;
    if (buffer_)
        ff::av_free(buffer_);
    buffer_ = grown;
    bufferSize_ = needed;
    return true;
}

bool BitmapConverter::Convert(const std::uint8_t* const data[], const int linesize[], int pixelFormat, int width,
    int height, PictureTurn turn)
{
    return ConvertTo(bitmap_, data, linesize, pixelFormat, width, height, turn);
}

bool BitmapConverter::Convert(const AVFrame& frame, PictureTurn turn)
{
    return Convert(frame.data, frame.linesize, frame.format, frame.width, frame.height, turn);
}

bool BitmapConverter::ConvertTo(Bitmap& target, const std::uint8_t* const data[], const int linesize[],
    int pixelFormat, int width, int height, PictureTurn turn)
{
    // The scaler aborts the process on a format it does not know: refuse those first.
    if (width <= 0 || height <= 0 || !data || !data[0] || !ff::sws_isSupportedInput(AVPixelFormat(pixelFormat)))
        return false;
    target.SetSize(turn.UprightWidth(width, height), turn.UprightHeight(width, height));
    const int rowBytes = width * 3;

    // Already bitmap rows: copy them as they are.
    if (turn.None() && pixelFormat == kBitmapFormat && width % 2 == 0 && height % 2 == 0 &&
        linesize[0] == target.Stride()) {
        for (int y = 0; y < height; ++y)
            std::memcpy(target.ScanLine(y), data[0] + std::size_t(y) * linesize[0], rowBytes);
        return true;
    }

    toBitmap_ = ff::sws_getCachedContext(toBitmap_, width, height, AVPixelFormat(pixelFormat), width, height,
        kBitmapFormat, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!toBitmap_)
        return false;
    // Upright, aligned and whole blocks of pixels (nothing written past a row's end): the scaler
    // writes the bitmap's rows itself, top row first.
    if (turn.None() && width % kScalerBlock == 0 && ScalerAligned(target.ScanLine(0), target.Stride())) {
        std::uint8_t* dst[4] = {target.ScanLine(0), nullptr, nullptr, nullptr};
        int dstStride[4] = {-target.Stride(), 0, 0, 0};
        return ff::sws_scale(toBitmap_, data, linesize, 0, height, dst, dstStride) == height;
    }
    const int stride = AlignedStride(width);
    if (!ReserveBuffer(stride, height))
        return false;
    std::uint8_t* dst[4] = {buffer_, nullptr, nullptr, nullptr};
    int dstStride[4] = {stride, 0, 0, 0};
    if (ff::sws_scale(toBitmap_, data, linesize, 0, height, dst, dstStride) != height)
        return false;
    if (!turn.None()) {
        TurnInto(buffer_, stride, width, height, turn, target);
        return true;
    }
    for (int y = 0; y < height; ++y)
        std::memcpy(target.ScanLine(y), buffer_ + std::size_t(y) * stride, rowBytes);
    return true;
}

bool BitmapConverter::ConvertBack(const Bitmap& source, std::uint8_t* const data[], const int linesize[],
    int pixelFormat, PictureTurn turn)
{
    if (source.Empty() || !data || !data[0] || !ff::sws_isSupportedOutput(AVPixelFormat(pixelFormat)))
        return false;
    // The stored picture's size: the upright one turned back.
    const int width = turn.UprightWidth(source.Width(), source.Height());
    const int height = turn.UprightHeight(source.Width(), source.Height());
    // The top row is the last one in storage: walk the storage backwards.
    const std::uint8_t* rows = source.ScanLine(0);
    int rowStride = -source.Stride();
    if (!turn.None()) {
        rowStride = AlignedStride(width);
        if (!ReserveBuffer(rowStride, height))
            return false;
        TurnBack(source, turn, buffer_, rowStride, width, height);
        rows = buffer_;
    }
    if (pixelFormat == AV_PIX_FMT_YUV420P || pixelFormat == AV_PIX_FMT_YUVJ420P) {
        const YuvCoefficients& k = pixelFormat == AV_PIX_FMT_YUVJ420P ? kFull : kLimited;
        // Large pictures: the lower half on the helper thread while this one does the upper.
        const int half = (height / 4) * 2;
        if (std::int64_t(width) * height >= kSplitPixels && std::thread::hardware_concurrency() > 1) {
            if (!helper_)
                helper_ = std::make_unique<HalfWorker>();
            helper_->Run([&] { BgrToYuv420(rows, rowStride, width, height, half, height, data, linesize, k, helperRows_); },
                [&] { BgrToYuv420(rows, rowStride, width, height, 0, half, data, linesize, k, chromaRows_); });
        } else {
            BgrToYuv420(rows, rowStride, width, height, 0, height, data, linesize, k, chromaRows_);
        }
        return true;
    }
    fromBitmap_ = ff::sws_getCachedContext(fromBitmap_, width, height, kBitmapFormat, width, height,
        AVPixelFormat(pixelFormat), SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!fromBitmap_)
        return false;
    const std::uint8_t* src[4] = {rows, nullptr, nullptr, nullptr};
    const int srcStride[4] = {rowStride, 0, 0, 0};
    return ff::sws_scale(fromBitmap_, src, srcStride, 0, height, data, linesize) == height;
}
