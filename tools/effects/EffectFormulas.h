// The pixel routines the effect chain is made of. They work on the 24-bit Bitmap in its stored-row
// order (row 0 = bottom row), in place, with coordinates clamped at the picture's edges, and give
// exactly the pixel values the effect formulas define: the dialog's preview and the conversion
// share them, so a converted frame looks like its preview.
#pragma once

#include <array>
#include <cstdint>

class Bitmap;
class TEffectRandom;

using TByteTable = std::array<std::uint8_t, 256>;

// Fills entries i0 .. i1 of table with a 16.16 fixed-point ramp from vs to ve (nothing when
// i1 <= i0); each entry keeps only the low 8 bits, so a ramp may wrap.
void Ramp(TByteTable& table, int i0, int vs, int i1, int ve);

// Brightness and the red, green and blue balance: a > 0 lifts black to a, a < 0 lowers white to
// 255 + a, 0 is the identity.
TByteTable ColourCurve(int a);
// a < 0 shrinks the range toward the middle (inverting below -128); a > 0 stretches it, becoming a
// threshold at 256 - a from 128 on.
TByteTable ContrastCurve(int a);

// Channels a table set applies to: bit 0 blue, bit 1 green, bit 2 red.
enum TChannelMask : unsigned { cmBlue = 1, cmGreen = 2, cmRed = 4, cmAll = 7 };
// Every byte v of each channel c becomes tables[c][v] (c: 0 blue, 1 green, 2 red).
void ApplyCurves(Bitmap& picture, const std::array<TByteTable, 3>& tables);
void ApplyCurve(Bitmap& picture, const TByteTable& table, unsigned channels);

// s = 256 keeps the colours (every channel grows by 1), 0 gives grey, up to 511 spreads the
// colours away from the grey. Out-of-range values are clamped to 0 .. 511.
void Saturation(Bitmap& picture, int s);
// ApplyCurves, then Saturation, row by row while each row is in the cache: the same bytes as the
// two passes.
void CurvesThenSaturation(Bitmap& picture, const std::array<TByteTable, 3>& tables, int s);
// Blocks of m x m pixels take the colour of the pixel half a block in; m < 1 does nothing.
void Mosaic(Bitmap& picture, int m);
// n passes with radius 1 .. n, each averaging the four corner pixels.
void Blur(Bitmap& picture, int n);

// Weights of a corner convolution: centre, (y - n, x - n), (y - n, x + n), (y + n, x - n),
// (y + n, x + n).
struct TConvolutionWeights {
    int Centre, TopLeft, TopRight, BottomLeft, BottomRight;
    friend bool operator==(const TConvolutionWeights&, const TConvolutionWeights&) = default;
};
inline constexpr TConvolutionWeights SharpenWeights{-10, 1, 1, 1, 1};
inline constexpr TConvolutionWeights EmbossWeights{10, 4, 4, -4, -4};
void Convolution(Bitmap& picture, int n, const TConvolutionWeights& weights);

// Adds u - a div 2 to each channel, u uniform in 0 .. a - 1; a <= 1 changes nothing.
void Noise(Bitmap& picture, int a, TEffectRandom& random);

// Bilinear 16.16 scaling of source to target's size (the weights add up to 65537, as the
// formulas fix). target must already have its size; an empty source leaves it black.
void ScaleBilinear(const Bitmap& source, Bitmap& target);
// Each byte of picture becomes (byte x other's byte) div 256; other has the picture's size.
void Multiply(Bitmap& picture, const Bitmap& other);
