// The Old Film effect: dark vertical lines that drift and renew, a speckle that lets part of the
// picture show through them, and a film texture multiplied in.
#pragma once

#include <cstdint>
#include <vector>

#include "Bitmap.h"

class TEffectRandom;

// Where the film texture comes from: the next picture of a clip that wraps at its end.
class TFilmSource {
public:
    virtual ~TFilmSource() = default;
    // Fills picture with the film's next picture; false when there is none to give.
    virtual bool NextPicture(Bitmap& picture) = 0;
};

struct TOldFilmLine {
    double X = 0.0;   // column, pixels from the left edge
    double Dx = 0.0;  // drift per frame
    int Life = 0;     // frames left
};

// The set of lines one picture sequence (the dialog's preview or one conversion) draws.
class TOldFilmLines {
public:
    // value div 5 + 1 new lines at columns 0 .. width - 1.
    static int CountFor(int oldFilmValue) { return oldFilmValue / 5 + 1; }
    void Rebuild(int count, int width, TEffectRandom& random);
    void Clear() { lines_.clear(); }
    bool Empty() const { return lines_.empty(); }
    const std::vector<TOldFilmLine>& Lines() const { return lines_; }
    std::vector<TOldFilmLine>& Lines() { return lines_; }

    // Columns the lines fall on this frame (rounded, halves to even), then each line moves on and
    // one whose life has run out is replaced at the end of the set by a new one across width.
    void Advance(int width, TEffectRandom& random, std::vector<int>& columns);

    static TOldFilmLine NewLine(int width, TEffectRandom& random);

private:
    std::vector<TOldFilmLine> lines_;
};

// Buffers the compositing reuses from frame to frame.
struct TOldFilmScratch {
    std::vector<int> columns;
    std::vector<std::uint8_t> lined;            // per column: a line falls on it this frame
    std::vector<std::uint32_t> reachable;       // byte offsets the speckle can restore
    std::vector<std::uint8_t> saved;            // their values before the lines were drawn
    Bitmap film;                                // the film's picture at its own size
    Bitmap scaled;                              // scaled to the area
};

// Composites picture in place: lines, speckle, and (when film gives a picture) the film
// multiplied in. Lines outside the picture are not drawn.
void OldFilmComposite(Bitmap& picture, TOldFilmLines& lines, TFilmSource* film, TEffectRandom& random,
    TOldFilmScratch& scratch);
