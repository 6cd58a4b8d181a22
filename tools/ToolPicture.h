// TToolPicture: the moving picture of the Crop and Effects dialogs, read from the entry's file
// through the dialog's own probe. Each step shows one picture and skips the next, wrapping at the
// end of the file.
#pragma once

#include <memory>
#include <string>

#include "Bitmap.h"

class TAVProbe;

class TToolPicture {
public:
    TToolPicture();
    ~TToolPicture();

    // Whether the probe's libraries are there (the dialog warns once when they are not).
    bool LibrariesLoaded() const;
    // Opens the file and keeps its first picture; false (nothing kept) when the file has no video
    // or fewer than two pictures that decode.
    bool Open(const std::string& fileName);
    void Close();
    // The next picture kept, one skipped; false when nothing could be decoded even from the start.
    bool Step();
    const Bitmap& Picture() const { return picture_; }

private:
    bool DecodeWrapping();

    std::unique_ptr<TAVProbe> probe_;
    Bitmap picture_;
    bool open_ = false;
};
