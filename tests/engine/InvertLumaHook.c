/* A video-hook module for the tests: inverts the luma plane of planar YUV pictures. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
    uint8_t* data[4];
    int linesize[4];
} Picture;

typedef struct {
    int amount; /* added to the inverted value, from the first argument */
} Context;

int Configure(void** ctx, int argc, char* argv[])
{
    Context* c = calloc(1, sizeof(Context));
    if (!c)
        return -1;
    c->amount = argc > 1 ? atoi(argv[1]) : 0;
    if (argc > 2 && strcmp(argv[2], "fail") == 0) {
        free(c);
        return -1;
    }
    *ctx = c;
    return 0;
}

void Process(void* ctx, Picture* picture, int pixelFormat, int width, int height, int64_t pts)
{
    (void)pixelFormat;
    (void)pts;
    const Context* c = ctx;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = picture->data[0] + (ptrdiff_t)y * picture->linesize[0];
        for (int x = 0; x < width; ++x)
            row[x] = (uint8_t)(255 - row[x] + c->amount);
    }
}

void Release(void* ctx)
{
    free(ctx);
}
