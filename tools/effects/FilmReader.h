// TFilmReader: the Old Film texture read picture by picture from its own probe, so that the
// conversion's frame hook never shares the main window's probe. Used by one thread at a time.
#pragma once

#include <memory>
#include <string>

#include "OldFilm.h"

class TAVProbe;

class TFilmReader : public TFilmSource {
public:
    TFilmReader();
    ~TFilmReader() override;

    // Opens the film clip; false (with LastFailure) when it cannot be read or has no video.
    bool Open(const std::string& fileName);
    void Close();
    bool IsOpen() const { return open_; }
    // Back to the film's first picture.
    bool Rewind();
    const std::string& LastFailure() const { return lastFailure_; }

    // Skips one picture and hands out the next, wrapping at the film's end: the film advances two
    // pictures per frame.
    bool NextPicture(Bitmap& picture) override;

private:
    bool DecodeWrapping();

    std::unique_ptr<TAVProbe> probe_;
    bool open_ = false;
    std::string lastFailure_;
};
