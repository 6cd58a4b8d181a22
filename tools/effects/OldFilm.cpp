// Old Film compositing.
#include "OldFilm.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "EffectFormulas.h"
#include "EffectRandom.h"

TOldFilmLine TOldFilmLines::NewLine(int width, TEffectRandom& random)
{
    TOldFilmLine line;
    line.X = width > 0 ? double(random.Below(std::uint32_t(width))) : 0.0;
    line.Dx = (int(random.Below(10)) - 5) / 5.0;
    line.Life = 10 + int(random.Below(90));
    return line;
}

void TOldFilmLines::Rebuild(int count, int width, TEffectRandom& random)
{
    lines_.clear();
    for (int i = 0; i < count; ++i)
        lines_.push_back(NewLine(width, random));
}

void TOldFilmLines::Advance(int width, TEffectRandom& random, std::vector<int>& columns)
{
    columns.clear();
    int expired = 0;
    for (TOldFilmLine& line : lines_) {
        columns.push_back(int(std::nearbyint(line.X)));
        line.X += line.Dx;
        if (--line.Life <= 0)
            ++expired;
    }
    if (expired == 0)
        return;
    std::erase_if(lines_, [](const TOldFilmLine& line) { return line.Life <= 0; });
    for (int i = 0; i < expired; ++i)
        lines_.push_back(NewLine(width, random));
}

void OldFilmComposite(Bitmap& picture, TOldFilmLines& lines, TFilmSource* film, TEffectRandom& random,
    TOldFilmScratch& s)
{
    const int width = picture.Width(), height = picture.Height();
    if (picture.Empty())
        return;
    const int stride = picture.Stride();

    // Lines: one black column each, from the top row to the bottom row.
    lines.Advance(width, random, s.columns);
    s.lined.assign(std::size_t(width), 0);
    for (int column : s.columns)
        if (column >= 0 && column < width)
            s.lined[std::size_t(column)] = 1;

    // The speckle copies W x H random bytes p in 0 .. 3WH - 1 of the picture's storage from its
    // state before the lines. Only bytes under a line differ from that state, so it is enough to
    // know how many draws hit those bytes (binomial) and to pick each hit among them: the same
    // distribution as drawing every position, at the cost of the few hits.
    const std::uint64_t span = 3ull * std::uint64_t(width) * std::uint64_t(height);
    s.reachable.clear();
    s.saved.clear();
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.StoredRow(y);
        for (int x = 0; x < width; ++x) {
            if (!s.lined[std::size_t(x)])
                continue;
            for (int c = 0; c < 3; ++c) {
                const std::uint64_t offset = std::uint64_t(y) * std::uint64_t(stride) + 3u * std::uint64_t(x) + c;
                if (offset < span) {
                    s.reachable.push_back(std::uint32_t(offset));
                    s.saved.push_back(row[3 * x + c]);
                }
                row[3 * x + c] = 0;
            }
        }
    }
    if (!s.reachable.empty()) {
        const std::uint64_t draws = std::uint64_t(width) * std::uint64_t(height);
        std::binomial_distribution<std::uint64_t> hits(draws, double(s.reachable.size()) / double(span));
        const std::uint64_t count = hits(random);
        std::uint8_t* bits = picture.Bits();
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint32_t k = random.Below(std::uint32_t(s.reachable.size()));
            bits[s.reachable[k]] = s.saved[k];
        }
    }

    // The film's next picture, scaled to the area and multiplied in.
    if (!film || !film->NextPicture(s.film) || s.film.Empty())
        return;
    s.scaled.SetSize(width, height);
    ScaleBilinear(s.film, s.scaled);
    Multiply(picture, s.scaled);
}
