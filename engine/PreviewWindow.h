// The floating window that shows a running task's frames when the converter's Preview is on. The
// engine knows only this interface; the application supplies windows through a factory, and every
// call on a window is made in the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class Bitmap;

class IPreviewWindow {
public:
    virtual ~IPreviewWindow() = default;
    // Shows the picture with the caption; false once the user has closed the window.
    virtual bool Show(const Bitmap& picture, int frameNo, const std::string& caption) = 0;
};

using PreviewWindowFactory = std::function<std::unique_ptr<IPreviewWindow>()>;

// Installs the factory (main thread, before tasks run); without one, Preview shows nothing.
void SetPreviewWindowFactory(PreviewWindowFactory factory);
PreviewWindowFactory GetPreviewWindowFactory();

// "%.2d:%.2d:%.2d.%.3d" of a time in microseconds, "N/A" when it has no value.
std::string PreviewCaption(int64_t timeUs);
