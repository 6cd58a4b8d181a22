// Library error codes and stream kinds as the engine words them.
#include "ErrorTexts.h"


std::string LibraryErrorText(int code)
{
    char buffer[256];
    return ff::ErrorText(code, buffer, sizeof buffer);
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
