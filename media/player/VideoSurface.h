// VideoSurface: where the player draws. The application implements it with a widget; tests with a
// recording surface. The player calls ShowPicture and ShowImage from its play thread only, one
// call at a time, and never after TCustomPlayer::DetachSurface has returned.
#pragma once

#include <cstdint>

// A planar YUV 4:2:0 picture owned by the player, valid during the call.
struct SurfacePicture {
    const std::uint8_t* data[3] = {};
    int linesize[3] = {};
    int width = 0;
    int height = 0;
    double time = 0;  // seconds from the file start
};

struct SurfaceRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const SurfaceRect&) const = default;
};

class VideoSurface {
public:
    virtual ~VideoSurface() = default;
    // Shows picture scaled into target inside an area of areaWidth x areaHeight; the rest is black.
    virtual void ShowPicture(const SurfacePicture& picture, const SurfaceRect& target, int areaWidth,
        int areaHeight) = 0;
    // Shows a whole-area image of 32-bit 0xffRRGGBB pixels (the waveform of files without video).
    virtual void ShowImage(const std::uint32_t* pixels, int stride, int width, int height) = 0;
    // Client size of the host area now; any thread.
    virtual void ClientSize(int& width, int& height) const = 0;
};

// The rectangle a picture of aspect (width / height) is drawn into, centred in the area: as high as
// the area unless that makes it too wide; width and height even.
SurfaceRect FitPicture(int areaWidth, int areaHeight, float aspect);

// Picture aspect for drawing: aspectRatio below 0 fills the area, 0 keeps the picture's own shape
// (with its sample aspect ratio when above 0), above 0 is used as given.
float DrawingAspect(float aspectRatio, int areaWidth, int areaHeight, int pictureWidth, int pictureHeight,
    double sampleAspect);
