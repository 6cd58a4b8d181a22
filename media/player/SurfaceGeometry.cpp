// Fitting a picture into the drawing area with the player's aspect rules.
#include "VideoSurface.h"

#include <cmath>

namespace {
// Nearest integer with halves to even, then the lowest bit cleared.
int EvenRounded(float value)
{
    return int(std::nearbyint(value)) & ~1;
}
}  // namespace

SurfaceRect FitPicture(int areaWidth, int areaHeight, float aspect)
{
    SurfaceRect rect;
    if (areaWidth <= 0 || areaHeight <= 0 || !(aspect > 0) || !std::isfinite(aspect))
        return rect;
    int height = areaHeight;
    int width = EvenRounded(float(height) * aspect);
    if (width > areaWidth) {
        width = areaWidth;
        height = EvenRounded(float(width) / aspect);
    }
    rect.width = width;
    rect.height = height;
    rect.x = (areaWidth - width) / 2;
    rect.y = (areaHeight - height) / 2;
    return rect;
}

float DrawingAspect(float aspectRatio, int areaWidth, int areaHeight, int pictureWidth, int pictureHeight,
    double sampleAspect)
{
    float aspect = aspectRatio;
    if (aspect < 0 && areaWidth > 0 && areaHeight > 0)
        return float(areaWidth) / float(areaHeight);
    if (!(aspect > 0)) {
        if (pictureHeight <= 0)
            return 0;
        const float sar = sampleAspect > 0 ? float(sampleAspect) : 1.0f;
        aspect = float(pictureWidth) * sar / float(pictureHeight);
    }
    return aspect;
}
