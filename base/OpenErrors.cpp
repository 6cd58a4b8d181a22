// Open errors of inputs: classification and texts.
#include "OpenErrors.h"

#include "MediaApi.h"
#include "TextFormat.h"

namespace {

// Whether a demuxer clearly recognises the file's content (its name does not count, so an empty
// "x.mp4" is of unknown format): tells a broken header from an unknown format.
bool AnyDemuxerClaims(const std::string& url)
{
    AVIOContext* io = nullptr;
    if (ff::avio_open(&io, url.c_str(), AVIO_FLAG_READ) < 0)
        return false;
    const AVInputFormat* format = nullptr;
    const int score = ff::av_probe_input_buffer2(io, &format, "", nullptr, 0, 0);
    ff::avio_closep(&io);
    // A low score is a guess the library itself warns about: noise, not a format.
    return format && score > AVPROBE_SCORE_RETRY;
}

}  // namespace

TOpenError ClassifyOpenError(int libraryError, bool formatFound)
{
    switch (libraryError) {
    case AVERROR_INVALIDDATA:
        return formatFound ? oeParseHeader : oeUnknownFormat;
    case AVERROR(EILSEQ):
    case AVERROR_DEMUXER_NOT_FOUND:
        return oeUnknownFormat;
    case AVERROR(EDOM):
        return oeImageNumber;
    case AVERROR(EINVAL):
        return oeParseHeader;
    case AVERROR(ENOMEM):
        return oeNoMemory;
    case AVERROR(EIO):
    case AVERROR_EOF:  // a read past the end while reading the header: a cut file
        return oeIo;
    case AVERROR(ENOENT):
        return oeNoFile;
    default:
        return oeOther;
    }
}

std::string OpenErrorText(TOpenError error, const std::string& fileName)
{
    const char* name = fileName.c_str();
    switch (error) {
    case oeUnknownFormat:
        return Printf("%s: Unknown format", name);
    case oeImageNumber:
        return Printf("%s: Incorrect image filename syntax.\r\nUse '%%d' to specify the image number:\r\n"
                      "  for img1.jpg, img2.jpg, ..., use 'img%%d.jpg';\r\n"
                      "  for img001.jpg, img002.jpg, ..., use 'img%%03d.jpg'.",
            name);
    case oeParseHeader:
        return Printf("%s: Error while parsing header", name);
    case oeNoMemory:
        return Printf("%s: memory allocation error occurred", name);
    case oeIo:
        return Printf("%s: I/O error occurred\r\nUsually that means that input file is truncated and/or corrupted.",
            name);
    case oeNoFile:
        return Printf("%s: no such file or directory", name);
    case oeOther:
        break;
    }
    return Printf("%s: Error while opening file", name);
}

std::string InputOpenErrorText(int libraryError, const std::string& url, bool formatForced,
    const std::string& displayName)
{
    const bool claimed = formatForced || (libraryError == AVERROR_INVALIDDATA && AnyDemuxerClaims(url));
    return OpenErrorText(ClassifyOpenError(libraryError, claimed), displayName);
}
