// Small picture helpers of the effect tests: pictures from explicit pixels or a seeded random
// fill, and pixel access in stored-row order.
#pragma once

#include <cstdint>
#include <random>

#include "Bitmap.h"

namespace effecttest {

struct Bgr {
    int b, g, r;
    friend bool operator==(const Bgr&, const Bgr&) = default;
};

// Pixel in stored row y (0 = bottom), column x.
inline Bgr At(const Bitmap& p, int y, int x)
{
    const std::uint8_t* q = p.StoredRow(y) + 3 * x;
    return {q[0], q[1], q[2]};
}
inline void Set(Bitmap& p, int y, int x, Bgr c)
{
    std::uint8_t* q = p.StoredRow(y) + 3 * x;
    q[0] = std::uint8_t(c.b);
    q[1] = std::uint8_t(c.g);
    q[2] = std::uint8_t(c.r);
}

inline Bitmap RandomPicture(int width, int height, unsigned seed)
{
    Bitmap p(width, height);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < 3 * width; ++i)
            p.StoredRow(y)[i] = std::uint8_t(random());
    return p;
}

}  // namespace effecttest
