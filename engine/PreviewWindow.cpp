// The preview-window factory the application installs, and the caption of a preview picture.
#include "PreviewWindow.h"

#include <cstdio>
#include <mutex>

#include "ConverterOptions.h"

namespace {
std::mutex factoryLock;  // guards factory
PreviewWindowFactory factory;
}  // namespace

void SetPreviewWindowFactory(PreviewWindowFactory newFactory)
{
    std::lock_guard lock(factoryLock);
    factory = std::move(newFactory);
}

PreviewWindowFactory GetPreviewWindowFactory()
{
    std::lock_guard lock(factoryLock);
    return factory;
}

std::string PreviewCaption(int64_t timeUs)
{
    if (timeUs == NoTimeValue)
        return "N/A";
    const int64_t ms = timeUs / 1000;
    char text[64];
    std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d.%.3d", int(ms / 3600000), int(ms / 60000 % 60),
        int(ms / 1000 % 60), int(ms % 1000));
    return text;
}
