// One task's effects as the conversion applies them to each frame: a plain copy of the list
// entry's values, made when the jobs are built, so that the worker thread never reads the list.
#pragma once

#include "EffectChain.h"

class Bitmap;

struct TEffectJob {
    bool On = false;          // the entry's effects are switched on
    bool WholeFrame = false;  // the area follows each frame's own size
    int Left = 0, Top = 0, Right = 0, Bottom = 0;  // the area in picture pixels, from the top-left corner
    TEffectValues Values;
};

// The rectangle of frame the job changes, clipped to the frame; empty (Right <= Left or
// Bottom <= Top) when it changes nothing.
struct TPixelRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool Empty() const { return Right <= Left || Bottom <= Top; }
    friend bool operator==(const TPixelRect&, const TPixelRect&) = default;
};
TPixelRect EffectRect(const TEffectJob& job, int frameWidth, int frameHeight);

// Runs the chain over the job's area of frame. area is a reused buffer for the area picture.
// False when nothing was changed (effects off, all values 0, or an area outside the frame).
bool ApplyEffectJob(Bitmap& frame, const TEffectJob& job, TEffectState& state, Bitmap& area);

// Copies the rectangle (left, top) .. (left + target's size) of source into target, and back.
void CopyRect(const Bitmap& source, int left, int top, Bitmap& target);
void DrawAt(const Bitmap& source, Bitmap& target, int left, int top);
