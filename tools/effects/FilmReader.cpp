// Reading the Old Film texture.
#include "FilmReader.h"

#include <exception>

#include "AVProbe.h"

TFilmReader::TFilmReader() : probe_(std::make_unique<TAVProbe>()) {}

TFilmReader::~TFilmReader() = default;

bool TFilmReader::Open(const std::string& fileName)
{
    Close();
    try {
        if (!probe_->OpenMedia(fileName)) {
            lastFailure_ = probe_->LastFailure();
            return false;
        }
        if (probe_->SelectPictureStream(-1) < 0 || !probe_->DecodeNextPicture()) {
            lastFailure_ = "No picture in " + fileName;
            probe_->CloseMedia();
            return false;
        }
    } catch (const std::exception& error) {
        lastFailure_ = error.what();
        return false;
    }
    open_ = true;
    return Rewind();
}

void TFilmReader::Close()
{
    if (open_)
        probe_->CloseMedia();
    open_ = false;
}

bool TFilmReader::Rewind()
{
    if (!open_)
        return false;
    try {
        return probe_->SeekTo(0, 0);
    } catch (const std::exception& error) {
        lastFailure_ = error.what();
        return false;
    }
}

bool TFilmReader::DecodeWrapping()
{
    // A film that has pictures gives one within two rounds; a second failure from the start means
    // it stopped giving any.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (probe_->DecodeNextPicture())
            return true;
        if (!probe_->Eof() || !probe_->SeekTo(0, 0))
            return false;
    }
    return false;
}

bool TFilmReader::NextPicture(Bitmap& picture)
{
    if (!open_)
        return false;
    try {
        DecodeWrapping();  // skipped: the film moves two pictures per frame
        if (!DecodeWrapping())
            return false;
        return probe_->PictureToBitmap(picture);
    } catch (const std::exception& error) {
        lastFailure_ = error.what();
        return false;
    }
}
