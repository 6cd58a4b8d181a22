// Storage management of the shared 24-bit picture type.
#include "Bitmap.h"

#include <algorithm>

// Resizing sets dimensions, stride and storage together, and filling relies on them to find each
// row.
void Bitmap::SetSize(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == 0 || height == 0)
        width = height = 0;
    if (width == width_ && height == height_)
        return;
    width_ = width;
    height_ = height;
    stride_ = StrideFor(width);
    // Zeroes every byte, so a new size starts black: 5 x 2 has stride 16 and takes 32 bytes.
    bits_.assign(std::size_t(stride_) * height_, 0);
}

void Bitmap::Fill(std::uint8_t blue, std::uint8_t green, std::uint8_t red)
{
    for (int i = 0; i < height_; ++i) {
        std::uint8_t* row = StoredRow(i);
        // Stops at width_, so padding bytes keep their values.
        for (int x = 0; x < width_; ++x) {
            row[3 * x] = blue;
            row[3 * x + 1] = green;
            row[3 * x + 2] = red;
        }
    }
}
