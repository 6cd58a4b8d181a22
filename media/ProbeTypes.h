// Records the probe fills for its callers: the file, one audio stream, one video stream.
// Numbers are -1 (DisplayAspect -1.0) and strings empty until a summary fills them.
#pragma once

#include <cstdint>
#include <string>

#include "TimeValue.h"

struct TFileStreamInfo {
    std::int64_t StartTime = -1;  // µs; -1 when absent
    std::int64_t Duration = -1;   // µs; -1 when absent
    std::int64_t BitRate = -1;    // bit/s; 0 when the library knows none
    std::int64_t TimeStamp = -1;  // creation time, s since 1970 UTC; 0 when none
    int Year = -1;                // 0 when none
    int Track = -1;               // 0 when none
    std::string Title, Author, Copyright, Comment, Album, Genre;
};

struct TAudioStreamInfo {
    std::string Language;
    std::string CodecName;
    std::int64_t StartTime = -1;   // stream time base, NoTimeValue when absent
    std::int64_t StartTimeUs = -1;
    std::int64_t Duration = -1;    // stream time base, NoTimeValue when absent
    std::int64_t DurationUs = -1;
    std::int64_t BitRate = -1;
    int Channels = -1;
    int SampleRate = -1;
    int SampleFormat = -1;
};

struct TVideoStreamInfo {
    std::string Language;
    std::string CodecName;
    std::int64_t StartTime = -1;
    std::int64_t StartTimeUs = -1;
    std::int64_t Duration = -1;
    std::int64_t DurationUs = -1;
    std::int64_t BitRate = -1;
    int Height = -1;  // height before width, as callers expect
    int Width = -1;
    float DisplayAspect = -1.0f;
    int PixelFormat = -1;
    int FrameRateNum = -1;
    int FrameRateDen = -1;
};
