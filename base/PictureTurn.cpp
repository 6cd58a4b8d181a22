// Reading the display matrix into a turn, and the turn as filters and as pixel positions.
#include "PictureTurn.h"

#include <cmath>

#include "MediaApi.h"

PictureTurn PictureTurn::FromDisplayMatrix(const std::int32_t* matrix)
{
    PictureTurn turn;
    if (!matrix)
        return turn;
    // The matrix turns counter-clockwise; what makes the picture upright is the opposite.
    double theta = -std::round(ff::av_display_rotation_get(matrix));
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    if (std::fabs(theta - 90) < 1.0) {
        // A positive second-row first value means the picture is also mirrored.
        turn = matrix[3] > 0 ? PictureTurn{true, false, false} : PictureTurn{true, true, false};
        turn.degrees = 90;
    } else if (std::fabs(theta - 180) < 1.0) {
        turn = PictureTurn{false, matrix[0] < 0, matrix[4] < 0};
        turn.degrees = 180;
    } else if (std::fabs(theta - 270) < 1.0) {
        turn = matrix[3] < 0 ? PictureTurn{true, true, true} : PictureTurn{true, false, true};
        turn.degrees = 270;
    } else if (std::fabs(theta) < 1.0) {
        turn.vflip = matrix[4] < 0;
    }
    return turn;
}

PictureTurn PictureTurn::OfStream(const AVStream& stream)
{
    std::size_t size = 0;
    const std::uint8_t* data = ff::av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(std::int32_t))
        return {};
    return FromDisplayMatrix(reinterpret_cast<const std::int32_t*>(data));
}

const char* PictureTurn::TransposeDirection() const
{
    // The transpose filter's four directions are the transpose with each pair of flips but one;
    // that one ("cclock_flip") is the plain transpose.
    if (hflip && vflip)
        return "clock_flip";
    if (hflip)
        return "clock";
    return vflip ? "cclock" : "cclock_flip";
}

std::string PictureTurn::FilterChain() const
{
    if (transpose)
        return std::string("transpose=") + TransposeDirection();
    if (hflip && vflip)
        return "hflip,vflip";
    return hflip ? "hflip" : vflip ? "vflip" : "";
}

void PictureTurn::StoredPosition(int x, int y, int storedWidth, int storedHeight, int& storedX, int& storedY) const
{
    const int width = UprightWidth(storedWidth, storedHeight), height = UprightHeight(storedWidth, storedHeight);
    const int u = hflip ? width - 1 - x : x;
    const int v = vflip ? height - 1 - y : y;
    storedX = transpose ? v : u;
    storedY = transpose ? u : v;
}
