// The effect area and the whole-frame rule.
#include "FrameEffects.h"

#include <algorithm>
#include <cstring>

#include "Bitmap.h"

// Limits an effect chain to one rectangle of a frame. ApplyEffectJob gets the rectangle from
// EffectRect; a part of the frame is cut out with CopyRect, run through the chain in the caller's
// area buffer and put back with DrawAt, while a full-frame rectangle is processed in place.
TPixelRect EffectRect(const TEffectJob& job, int frameWidth, int frameHeight)
{
    if (job.WholeFrame)
        return {0, 0, frameWidth, frameHeight};
    // An area chosen on a picture larger than this frame stops at the frame's edges.
    return {std::clamp(job.Left, 0, frameWidth), std::clamp(job.Top, 0, frameHeight),
        std::clamp(job.Right, 0, frameWidth), std::clamp(job.Bottom, 0, frameHeight)};
}

void CopyRect(const Bitmap& source, int left, int top, Bitmap& target)
{
    const int width = std::min(target.Width(), source.Width() - left);
    const int height = std::min(target.Height(), source.Height() - top);
    // A negative left would widen the span computed above, so it is refused here. With a source
    // 100 wide, left 90 and a target 20 wide, 10 pixels are copied per row.
    if (width <= 0 || height <= 0 || left < 0 || top < 0)
        return;
    for (int y = 0; y < height; ++y)
        std::memcpy(target.ScanLine(y), source.ScanLine(top + y) + 3 * std::size_t(left), std::size_t(width) * 3);
}

void DrawAt(const Bitmap& source, Bitmap& target, int left, int top)
{
    const int width = std::min(source.Width(), target.Width() - left);
    const int height = std::min(source.Height(), target.Height() - top);
    if (width <= 0 || height <= 0 || left < 0 || top < 0)
        return;
    for (int y = 0; y < height; ++y)
        std::memcpy(target.ScanLine(top + y) + 3 * std::size_t(left), source.ScanLine(y), std::size_t(width) * 3);
}

bool ApplyEffectJob(Bitmap& frame, const TEffectJob& job, TEffectState& state, Bitmap& area)
{
    if (!job.On || job.Values.AllZero() || frame.Empty())
        return false;
    const TPixelRect rect = EffectRect(job, frame.Width(), frame.Height());
    // On a frame 640 wide, Left 700 and Right 900 both clamp to 640: nothing to change.
    if (rect.Empty())
        return false;
    if (rect == TPixelRect{0, 0, frame.Width(), frame.Height()}) {
        RunEffectChain(frame, job.Values, state);  // the whole frame: no copies
        return true;
    }
    area.SetSize(rect.Right - rect.Left, rect.Bottom - rect.Top);
    CopyRect(frame, rect.Left, rect.Top, area);
    RunEffectChain(area, job.Values, state);
    DrawAt(area, frame, rect.Left, rect.Top);
    return true;
}
