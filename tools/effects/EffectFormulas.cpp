// The effect chain's pixel routines. Hot loops walk raw rows through pointers; rows whose sources
// are all other rows take a branch-free path the compiler can vectorise, and only the edge rows
// and columns, where clamping makes a pass read its own output, take the general in-place loop.
#include "EffectFormulas.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Bitmap.h"
#include "EffectRandom.h"

// Hot row loops are built for the baseline processor and for newer vector units, and the best one
// is picked when the program starts. Sanitizer builds keep one version: their run-time is not up
// yet when the loader picks one.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define CW_VECTOR_CLONES __attribute__((target_clones("avx2", "sse4.1", "default")))
#else
#define CW_VECTOR_CLONES
#endif

namespace {

inline std::uint8_t ClampByte(int v)
{
    return std::uint8_t(std::clamp(v, 0, 255));
}

}  // namespace

void Ramp(TByteTable& table, int i0, int vs, int i1, int ve)
{
    if (i1 <= i0)
        return;
    const int len = i1 - i0;
    const std::int32_t step = ((ve - vs + 1) * 65536) / len;
    std::uint32_t acc = std::uint32_t(vs) * 65536u;
    for (int k = 0; k <= len; ++k) {
        table[std::size_t(i0 + k)] = std::uint8_t(acc >> 16);
        acc += std::uint32_t(step);
    }
}

TByteTable ColourCurve(int a)
{
    TByteTable table{};
    if (a > 0)
        Ramp(table, 0, std::min(a, 255), 255, 255);
    else
        Ramp(table, 0, 0, 255, 255 + a);
    return table;
}

TByteTable ContrastCurve(int a)
{
    TByteTable table{};
    if (a < 0) {
        Ramp(table, 0, -a, 255, 255 + a);
    } else if (a > 0) {
        a = std::min(a, 255);
        std::fill(table.begin(), table.begin() + a, std::uint8_t(0));
        Ramp(table, a, 0, 255 - a, 255);
        std::fill(table.begin() + (256 - a), table.end(), std::uint8_t(255));
    } else {
        Ramp(table, 0, 0, 255, 255);
    }
    return table;
}

namespace {

bool SameForAllChannels(const std::array<TByteTable, 3>& tables)
{
    return tables[0] == tables[1] && tables[1] == tables[2];
}

// uniform: the three tables are one (SameForAllChannels), so bytes need not be told apart.
void CurveRow(std::uint8_t* row, int width, const std::array<TByteTable, 3>& tables, bool uniform)
{
    if (uniform) {
        const std::uint8_t* table = tables[0].data();
        for (int i = 0; i < 3 * width; ++i)
            row[i] = table[row[i]];
        return;
    }
    const std::uint8_t* blue = tables[0].data();
    const std::uint8_t* green = tables[1].data();
    const std::uint8_t* red = tables[2].data();
    for (int x = 0; x < width; ++x, row += 3) {
        row[0] = blue[row[0]];
        row[1] = green[row[1]];
        row[2] = red[row[2]];
    }
}

}  // namespace

void ApplyCurves(Bitmap& picture, const std::array<TByteTable, 3>& tables)
{
    const bool uniform = SameForAllChannels(tables);
    for (int y = 0; y < picture.Height(); ++y)
        CurveRow(picture.StoredRow(y), picture.Width(), tables, uniform);
}

void ApplyCurve(Bitmap& picture, const TByteTable& table, unsigned channels)
{
    TByteTable identity;
    for (int i = 0; i < 256; ++i)
        identity[std::size_t(i)] = std::uint8_t(i);
    ApplyCurves(picture, {channels & cmBlue ? table : identity, channels & cmGreen ? table : identity,
                             channels & cmRed ? table : identity});
}

namespace {

// With S[v] = ((v + 1) s) div 256 and G[k] = (k + 1) - S[k], a channel c of a pixel whose mean is
// k becomes clamp(G[k] + S[c]). Written as arithmetic rather than table reads so that the
// compiler can work on many pixels at once; picking three bytes apart needs SSE4.1 or better.
CW_VECTOR_CLONES void SaturationRow(std::uint8_t* __restrict p, int width, int s)
{
    for (int x = 0; x < width; ++x) {
        const int b = p[3 * x], g = p[3 * x + 1], r = p[3 * x + 2];
        const int k = (b + g + r) / 3 + 1;
        const int base = k - ((k * s) >> 8);
        p[3 * x] = ClampByte(base + (((b + 1) * s) >> 8));
        p[3 * x + 1] = ClampByte(base + (((g + 1) * s) >> 8));
        p[3 * x + 2] = ClampByte(base + (((r + 1) * s) >> 8));
    }
}

}  // namespace

void Saturation(Bitmap& picture, int s)
{
    s = std::clamp(s, 0, 511);
    for (int y = 0; y < picture.Height(); ++y)
        SaturationRow(picture.StoredRow(y), picture.Width(), s);
}

void CurvesThenSaturation(Bitmap& picture, const std::array<TByteTable, 3>& tables, int s)
{
    s = std::clamp(s, 0, 511);
    const bool uniform = SameForAllChannels(tables);
    for (int y = 0; y < picture.Height(); ++y) {
        std::uint8_t* row = picture.StoredRow(y);
        CurveRow(row, picture.Width(), tables, uniform);
        SaturationRow(row, picture.Width(), s);
    }
}

void Mosaic(Bitmap& picture, int m)
{
    const int width = picture.Width(), height = picture.Height();
    if (m < 1 || picture.Empty())
        return;
    const int half = m / 2 + m % 2;
    // One block row at a time: its pattern is taken from the sample row before any of its rows is
    // written, then copied into each row of the block row.
    std::vector<std::uint8_t> pattern(std::size_t(width) * 3);
    for (int y0 = 0; y0 < height; y0 += m) {
        const std::uint8_t* sampleRow = picture.StoredRow(std::min(y0 + half, height - 1));
        for (int x0 = 0; x0 < width; x0 += m) {
            const std::uint8_t* colour = sampleRow + 3 * std::min(x0 + half, width - 1);
            const int x1 = std::min(x0 + m, width);
            for (int x = x0; x < x1; ++x)
                std::memcpy(&pattern[3 * std::size_t(x)], colour, 3);
        }
        for (int y = y0; y < std::min(y0 + m, height); ++y)
            std::memcpy(picture.StoredRow(y), pattern.data(), pattern.size());
    }
}

namespace {

// The middle of a row whose source rows a and b are other rows: bytes from .. to - 1, the corner
// pixels d bytes to each side.
CW_VECTOR_CLONES void BlurRow(std::uint8_t* __restrict o, const std::uint8_t* __restrict a,
    const std::uint8_t* __restrict b, int from, int to, int d)
{
    for (int i = from; i < to; ++i)
        o[i] = std::uint8_t((a[i - d] + a[i + d] + b[i - d] + b[i + d]) >> 2);
}

template <int W0, int W1, int W2, int W3, int W4>
[[gnu::always_inline]] inline void FixedConvolutionRow(std::uint8_t* __restrict o, const std::uint8_t* __restrict a,
    const std::uint8_t* __restrict b, int from, int to, int d)
{
    constexpr int total = W0 + W1 + W2 + W3 + W4;
    static_assert(total != 0);
    for (int i = from; i < to; ++i) {
        const int sum = W1 * a[i - d] + W0 * o[i] + W2 * a[i + d] + W3 * b[i - d] + W4 * b[i + d];
        o[i] = ClampByte(sum / total);
    }
}

// The two convolutions in use, with their weights as constants so that the division becomes a
// multiplication.
CW_VECTOR_CLONES void SharpenRow(std::uint8_t* __restrict o, const std::uint8_t* __restrict a,
    const std::uint8_t* __restrict b, int from, int to, int d)
{
    FixedConvolutionRow<-10, 1, 1, 1, 1>(o, a, b, from, to, d);
}

CW_VECTOR_CLONES void EmbossRow(std::uint8_t* __restrict o, const std::uint8_t* __restrict a,
    const std::uint8_t* __restrict b, int from, int to, int d)
{
    FixedConvolutionRow<10, 4, 4, -4, -4>(o, a, b, from, to, d);
}

// One blur pass of radius r, in place, rows in storage order.
void BlurPass(Bitmap& picture, int r)
{
    const int width = picture.Width(), height = picture.Height();
    const int d = 3 * r;
    for (int y = 0; y < height; ++y) {
        const int ya = std::max(y - r, 0), yb = std::min(y + r, height - 1);
        std::uint8_t* out = picture.StoredRow(y);
        const std::uint8_t* a = picture.StoredRow(ya);
        const std::uint8_t* b = picture.StoredRow(yb);
        auto pixel = [&](int x) {
            const int xl = 3 * std::max(x - r, 0), xr = 3 * std::min(x + r, width - 1);
            for (int c = 0; c < 3; ++c)
                out[3 * x + c] = std::uint8_t((a[xl + c] + a[xr + c] + b[xl + c] + b[xr + c]) >> 2);
        };
        if (ya == y || yb == y) {
            // The pass reads its own row here: keep the in-place order exactly.
            for (int x = 0; x < width; ++x)
                pixel(x);
            continue;
        }
        const int inner0 = std::min(r, width), inner1 = std::max(width - r, inner0);
        for (int x = 0; x < inner0; ++x)
            pixel(x);
        BlurRow(out, a, b, 3 * inner0, 3 * inner1, d);
        for (int x = inner1; x < width; ++x)
            pixel(x);
    }
}

// One convolution pass; Divide turns the weighted sum into the new value before clamping, Inner
// does the middle of rows that read only other rows.
template <typename Divide, typename Inner>
void ConvolutionPass(Bitmap& picture, int n, const TConvolutionWeights& w, Divide divide, Inner inner)
{
    const int width = picture.Width(), height = picture.Height();
    const int d = 3 * n;
    for (int y = 0; y < height; ++y) {
        const int ya = std::max(y - n, 0), yb = std::min(y + n, height - 1);
        std::uint8_t* out = picture.StoredRow(y);
        const std::uint8_t* a = picture.StoredRow(ya);
        const std::uint8_t* b = picture.StoredRow(yb);
        auto pixel = [&](int x) {
            const int xl = 3 * std::max(x - n, 0), xr = 3 * std::min(x + n, width - 1);
            for (int c = 0; c < 3; ++c) {
                const int sum = w.TopLeft * a[xl + c] + w.Centre * out[3 * x + c] + w.TopRight * a[xr + c] +
                    w.BottomLeft * b[xl + c] + w.BottomRight * b[xr + c];
                out[3 * x + c] = ClampByte(divide(sum));
            }
        };
        if (ya == y || yb == y) {
            for (int x = 0; x < width; ++x)
                pixel(x);
            continue;
        }
        const int inner0 = std::min(n, width), inner1 = std::max(width - n, inner0);
        for (int x = 0; x < inner0; ++x)
            pixel(x);
        inner(out, a, b, 3 * inner0, 3 * inner1, d);
        for (int x = inner1; x < width; ++x)
            pixel(x);
    }
}

}  // namespace

void Blur(Bitmap& picture, int n)
{
    for (int r = 1; r <= n; ++r)
        BlurPass(picture, r);
}

void Convolution(Bitmap& picture, int n, const TConvolutionWeights& weights)
{
    if (picture.Empty())
        return;
    if (weights == SharpenWeights)
        return ConvolutionPass(picture, n, SharpenWeights, [](int sum) { return sum / -6; }, SharpenRow);
    if (weights == EmbossWeights)
        return ConvolutionPass(picture, n, EmbossWeights, [](int sum) { return sum / 10; }, EmbossRow);
    int total = weights.Centre + weights.TopLeft + weights.TopRight + weights.BottomLeft + weights.BottomRight;
    if (total == 0)
        total = 1;
    const TConvolutionWeights w = weights;
    ConvolutionPass(picture, n, weights, [total](int sum) { return sum / total; },
        [w, total](std::uint8_t* __restrict o, const std::uint8_t* __restrict a, const std::uint8_t* __restrict b,
            int from, int to, int d) {
            for (int i = from; i < to; ++i) {
                const int sum = w.TopLeft * a[i - d] + w.Centre * o[i] + w.TopRight * a[i + d] +
                    w.BottomLeft * b[i - d] + w.BottomRight * b[i + d];
                o[i] = ClampByte(sum / total);
            }
        });
}

void Noise(Bitmap& picture, int a, TEffectRandom& random)
{
    if (a <= 1)
        return;  // u is always 0 and so is a div 2
    a = std::min(a, 255);
    const int h = a / 2;
    const std::uint64_t range = std::uint64_t(a);
    const int bytes = 3 * picture.Width();
    for (int y = 0; y < picture.Height(); ++y) {
        std::uint8_t* row = picture.StoredRow(y);
        int i = 0;
        // Two draws from each 64-bit word, each mapped onto 0 .. a - 1 by multiply-shift.
        for (; i + 1 < bytes; i += 2) {
            const std::uint64_t word = random();
            const int u0 = int(((word >> 32) * range) >> 32);
            const int u1 = int(((word & 0xFFFFFFFFu) * range) >> 32);
            row[i] = ClampByte(row[i] + u0 - h);
            row[i + 1] = ClampByte(row[i + 1] + u1 - h);
        }
        if (i < bytes)
            row[i] = ClampByte(row[i] + int(random.Below(std::uint32_t(a))) - h);
    }
}

namespace {

// One destination row from the four neighbour bytes of each destination byte, gathered into
// e00 .. e11; fx holds each byte's column fraction.
CW_VECTOR_CLONES void BlendRow(std::uint8_t* __restrict d, const std::uint8_t* __restrict e00,
    const std::uint8_t* __restrict e01, const std::uint8_t* __restrict e10, const std::uint8_t* __restrict e11,
    const std::uint32_t* __restrict fx, int bytes, std::uint32_t top, std::uint32_t bottom)
{
    for (int n = 0; n < bytes; ++n) {
        const std::uint32_t a1 = (top * fx[n]) >> 16, a0 = top - a1;
        const std::uint32_t b1 = (bottom * fx[n]) >> 16, b0 = bottom - b1;
        d[n] = std::uint8_t((a0 * e00[n] + a1 * e01[n] + b0 * e10[n] + b1 * e11[n]) >> 16);
    }
}

}  // namespace

void ScaleBilinear(const Bitmap& source, Bitmap& target)
{
    const int ws = source.Width(), hs = source.Height();
    const int wd = target.Width(), hd = target.Height();
    if (target.Empty())
        return;
    if (source.Empty()) {
        target.Fill(0, 0, 0);
        return;
    }
    const std::uint32_t xstep = std::uint32_t((std::int64_t(ws - 1) * 65536) / wd);
    const std::uint32_t ystep = std::uint32_t((std::int64_t(hs - 1) * 65536) / hd);
    const int bytes = 3 * wd;
    // Per destination byte: the byte offsets of its two source columns and the column fraction.
    const auto size = static_cast<std::size_t>(bytes);
    std::vector<std::int32_t> left(size), right(size);
    std::vector<std::uint32_t> fraction(size);
    for (int i = 0; i < wd; ++i) {
        const std::uint32_t sx = std::uint32_t(i) * xstep;
        const int c0 = int(sx >> 16);
        // A one-pixel-wide source has no second column to blend with.
        const int c1 = std::min(c0 + 1, ws - 1);
        for (int c = 0; c < 3; ++c) {
            left[std::size_t(3 * i + c)] = 3 * c0 + c;
            right[std::size_t(3 * i + c)] = 3 * c1 + c;
            fraction[std::size_t(3 * i + c)] = sx & 0xFFFF;
        }
    }
    // The neighbours of the current source row pair, gathered once per pair: enlarging pictures
    // reuse a pair for several destination rows.
    std::vector<std::uint8_t> gathered(size * 4);
    std::uint8_t* e00 = gathered.data();
    std::uint8_t* e01 = e00 + bytes;
    std::uint8_t* e10 = e01 + bytes;
    std::uint8_t* e11 = e10 + bytes;
    int gatheredRow = -1;
    for (int j = 0; j < hd; ++j) {
        const std::uint32_t sy = std::uint32_t(j) * ystep;
        const int r0 = int(sy >> 16);
        const int r1 = r0 < hs - 1 ? r0 + 1 : r0;
        if (r0 != gatheredRow) {
            const std::uint8_t* s0 = source.StoredRow(r0);
            const std::uint8_t* s1 = source.StoredRow(r1);
            for (int n = 0; n < bytes; ++n) {
                e00[n] = s0[left[std::size_t(n)]];
                e01[n] = s0[right[std::size_t(n)]];
                e10[n] = s1[left[std::size_t(n)]];
                e11[n] = s1[right[std::size_t(n)]];
            }
            gatheredRow = r0;
        }
        const std::uint32_t fy = sy & 0xFFFF;
        BlendRow(target.StoredRow(j), e00, e01, e10, e11, fraction.data(), bytes, 65536 - fy, fy + 1);
    }
}

namespace {

CW_VECTOR_CLONES void MultiplyRow(std::uint8_t* __restrict p, const std::uint8_t* __restrict q, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = std::uint8_t((p[i] * q[i]) >> 8);
}

}  // namespace

void Multiply(Bitmap& picture, const Bitmap& other)
{
    const int bytes = 3 * std::min(picture.Width(), other.Width());
    const int rows = std::min(picture.Height(), other.Height());
    for (int y = 0; y < rows; ++y)
        MultiplyRow(picture.StoredRow(y), other.StoredRow(y), bytes);
}
