// BitmapConverter: turns a decoded picture of any pixel format into the 24-bit Bitmap through a
// cached bicubic scaler, and writes a Bitmap back into a picture for hooks that draw on it. A
// picture stored sideways (PictureTurn) comes out upright and goes back sideways.
// One converter belongs to one thread at a time; it keeps its scalers and buffer between calls.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Bitmap.h"
#include "PictureTurn.h"

struct AVFrame;
struct SwsContext;

class BitmapConverter {
public:
    BitmapConverter();
    ~BitmapConverter();
    BitmapConverter(const BitmapConverter&) = delete;
    BitmapConverter& operator=(const BitmapConverter&) = delete;

    // Converts planes data/linesize of the given library pixel format and stored size into
    // Picture(), turned upright by turn. False (Picture() keeps the new size, contents undefined)
    // when no scaler can be made.
    bool Convert(const std::uint8_t* const data[], const int linesize[], int pixelFormat, int width, int height,
        PictureTurn turn = {});
    bool Convert(const AVFrame& frame, PictureTurn turn = {});
    // Same, into the caller's bitmap.
    bool ConvertTo(Bitmap& target, const std::uint8_t* const data[], const int linesize[], int pixelFormat,
        int width, int height, PictureTurn turn = {});

    // Writes the upright source back into a stored picture of pixelFormat (planes data/linesize),
    // turned back the way turn undoes.
    bool ConvertBack(const Bitmap& source, std::uint8_t* const data[], const int linesize[], int pixelFormat,
        PictureTurn turn = {});

    Bitmap& Picture() { return bitmap_; }
    const Bitmap& Picture() const { return bitmap_; }

    // Frees the bitmap, the buffer and both scalers.
    void Reset();

private:
    // A scratch picture of stride x height bytes; false when it cannot be had.
    bool ReserveBuffer(int stride, int height);

    Bitmap bitmap_;
    std::uint8_t* buffer_ = nullptr;  // BGR24 rows in stored orientation, for turns and odd strides
    int bufferSize_ = 0;
    SwsContext* toBitmap_ = nullptr;
    SwsContext* fromBitmap_ = nullptr;
    std::vector<std::int16_t> chromaRows_;  // per-pixel chroma of two rows on the way back
    // Large pictures go back in two halves, the lower one on a helper thread of this converter.
    class HalfWorker;
    std::unique_ptr<HalfWorker> helper_;
    std::vector<std::int16_t> helperRows_;  // the helper's chromaRows_
};
