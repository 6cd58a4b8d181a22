// Reading the tool dialogs' moving picture.
#include "ToolPicture.h"

#include <exception>

#include "AVProbe.h"

TToolPicture::TToolPicture() : probe_(std::make_unique<TAVProbe>()) {}
TToolPicture::~TToolPicture() = default;

bool TToolPicture::LibrariesLoaded() const
{
    return probe_->LibrariesLoaded();
}

// Succeeds only when two pictures decode. picture_ then holds the first, and the second has
// already been read past. Each failure closes the file again.
bool TToolPicture::Open(const std::string& fileName)
{
    Close();
    try {
        if (!probe_->OpenMedia(fileName) || probe_->SelectPictureStream(-1) < 0)
            return Close(), false;
        if (!probe_->DecodeNextPicture() || !probe_->PictureToBitmap(picture_))
            return Close(), false;
        if (!probe_->DecodeNextPicture())
            return Close(), false;
    } catch (const std::exception&) {
        Close();
        return false;
    }
    open_ = true;
    return true;
}

void TToolPicture::Close()
{
    // Open calls Close first, even when no file has been opened yet, hence the check.
    if (probe_->Context())
        probe_->CloseMedia();
    open_ = false;
}

bool TToolPicture::DecodeWrapping()
{
    // At the end the file starts again; a file that gives nothing from its start gives up.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (probe_->DecodeNextPicture())
            return true;
        // Only the end of the file leads to a rewind and a second try; other failures return at
        // once.
        if (!probe_->Eof() || !probe_->SeekTo(0, 0))
            return false;
    }
    return false;
}

bool TToolPicture::Step()
{
    if (!open_)
        return false;
    try {
        if (!DecodeWrapping() || !probe_->PictureToBitmap(picture_))
            return false;
        // Reads past one more picture, so after Open has used 1 and 2, the steps show 3, 5 and so
        // on. Its result is ignored because picture_ is already filled.
        DecodeWrapping();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
