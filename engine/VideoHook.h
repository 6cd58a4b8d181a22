// External video hooks ("vhook"): modules loaded at run time that process every decoded picture.
#pragma once

#include <cstdint>
#include <string>

// The picture layout the modules were written against: four planes and their line lengths.
struct TVhookPicture {
    uint8_t* data[4];
    int linesize[4];
};

using TVhookConfigure = int (*)(void** ctx, int argc, char* argv[]);
using TVhookProcess = void (*)(void* ctx, TVhookPicture* picture, int pixelFormat, int width, int height,
    int64_t pts);
using TVhookRelease = void (*)(void* ctx);

struct TVideoHook {
    std::string module;
    void* ctx = nullptr;
    TVhookProcess process = nullptr;
    TVhookRelease release = nullptr;
};
