/* A video-hook module without Configure: fine alone, refused when given arguments. */
#include <stdint.h>

void Process(void* ctx, void* picture, int pixelFormat, int width, int height, int64_t pts)
{
    (void)ctx; (void)picture; (void)pixelFormat; (void)width; (void)height; (void)pts;
}
