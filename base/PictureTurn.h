// PictureTurn: how a stored video picture is turned upright, read from the display matrix that
// phones write beside portrait video. The engine, the probe's picture reader, the bitmap
// conversion and the player all turn pictures by this one record.
#pragma once

#include <cstdint>
#include <string>

struct AVStream;

struct PictureTurn {
    // Applied in this order: transpose (rows become columns), then mirror left-right, then
    // upside-down. These three cover every right-angle rotation with or without a mirror.
    bool transpose = false;
    bool hflip = false;
    bool vflip = false;
    // Clockwise degrees that turn the stored picture upright (0, 90, 180 or 270), for reports.
    int degrees = 0;

    // The turn a display matrix (9 values, 16.16 fixed point) asks for, decided as the ffmpeg
    // tool's automatic rotation does. Angles that are not right angles are left unturned.
    static PictureTurn FromDisplayMatrix(const std::int32_t* matrix);
    // The turn of a stream's display matrix (none without one).
    static PictureTurn OfStream(const AVStream& stream);

    bool None() const { return !transpose && !hflip && !vflip; }
    int UprightWidth(int storedWidth, int storedHeight) const { return transpose ? storedHeight : storedWidth; }
    int UprightHeight(int storedWidth, int storedHeight) const { return transpose ? storedWidth : storedHeight; }
    // The transpose filter's direction that does a transposing turn ("clock", "cclock_flip"...).
    const char* TransposeDirection() const;
    // The filter chain that does the same ("transpose=clock", "hflip,vflip"); empty for none.
    std::string FilterChain() const;
    // Where pixel (x, y) of the upright picture (0, 0 = top left) lies in the stored picture.
    void StoredPosition(int x, int y, int storedWidth, int storedHeight, int& storedX, int& storedY) const;

    bool operator==(const PictureTurn&) const = default;
};
