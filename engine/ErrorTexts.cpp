// Library error codes as the engine words them for a file.
#include "ErrorTexts.h"

#include <cstdarg>
#include <cstdio>

std::string LibraryErrorText(int code)
{
    char buffer[256];
    return ff::ErrorText(code, buffer, sizeof buffer);
}

std::string OpenErrorText(int code, const std::string& fileName)
{
    const char* name = fileName.c_str();
    // Today's libraries report an unknown format as "invalid data" and a missing file as ENOENT.
    switch (code) {
    case AVERROR_INVALIDDATA:
    case -42:
        return Printf("%s: Unknown format", name);
    case -33:
        return Printf("%s: Incorrect image filename syntax.\r\nUse '%%d' to specify the image number:\r\n"
                      "  for img1.jpg, img2.jpg, ..., use 'img%%d.jpg';\r\n"
                      "  for img001.jpg, img002.jpg, ..., use 'img%%03d.jpg'.", name);
    case AVERROR(EINVAL):
        return Printf("%s: Error while parsing header", name);
    case AVERROR(ENOMEM):
        return Printf("%s: memory allocation error occurred", name);
    case AVERROR(EIO):
        return Printf("%s: I/O error occurred\r\nUsually that means that input file is truncated and/or "
                      "corrupted.", name);
    case AVERROR(ENOENT):
        return Printf("%s: no such file or directory", name);
    default:
        return Printf("%s: Error while opening file", name);
    }
}

const char* KindName(AVMediaType type)
{
    switch (type) {
    case AVMEDIA_TYPE_VIDEO: return "Video";
    case AVMEDIA_TYPE_AUDIO: return "Audio";
    case AVMEDIA_TYPE_SUBTITLE: return "Subtitle";
    case AVMEDIA_TYPE_ATTACHMENT: return "Attachment";
    default: return "Unknown";
    }
}
