// BitmapConverter: turns a decoded picture of any pixel format into the 24-bit Bitmap through a
// cached bicubic scaler, and writes a Bitmap back into a picture for hooks that draw on it.
// One converter belongs to one thread at a time; it keeps its scalers and buffer between calls.
#pragma once

#include <cstdint>

#include "Bitmap.h"

struct AVFrame;
struct SwsContext;

class BitmapConverter {
public:
    BitmapConverter() = default;
    ~BitmapConverter();
    BitmapConverter(const BitmapConverter&) = delete;
    BitmapConverter& operator=(const BitmapConverter&) = delete;

    // Converts planes data/linesize of the given library pixel format and size into Picture().
    // False (Picture() keeps the new size, contents undefined) when no scaler can be made.
    bool Convert(const std::uint8_t* const data[], const int linesize[], int pixelFormat, int width, int height);
    bool Convert(const AVFrame& frame);
    // Same, into the caller's bitmap.
    bool ConvertTo(Bitmap& target, const std::uint8_t* const data[], const int linesize[], int pixelFormat,
        int width, int height);

    // Writes source back into a picture of pixelFormat at the bitmap's size (planes data/linesize).
    bool ConvertBack(const Bitmap& source, std::uint8_t* const data[], const int linesize[], int pixelFormat);

    Bitmap& Picture() { return bitmap_; }
    const Bitmap& Picture() const { return bitmap_; }

    // Frees the bitmap, the buffer and both scalers.
    void Reset();

private:
    Bitmap bitmap_;
    std::uint8_t* buffer_ = nullptr;  // BGR24 rows from the scaler, bufferStride_ apart
    int bufferSize_ = 0;
    SwsContext* toBitmap_ = nullptr;
    SwsContext* fromBitmap_ = nullptr;
};
