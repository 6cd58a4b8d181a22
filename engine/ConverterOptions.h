// The records an application fills to describe one task's inputs and outputs, and the records the
// converter hands to its frame-hook and preview handlers. Times are microseconds.
#pragma once

#include <cstdint>
#include <string>

#include "TimeValue.h"

class Bitmap;

constexpr int MaxFilesPerTask = 20;

// The threads a task's own stages get when it starts; 0 leaves the engine's choice (what a task
// running alone uses). The encoder's count is not among them: x264 and its kind write other bits
// with another count, and a batch writes the same files however many tasks run at once.
struct TTaskThreads {
    int decoder = 0;  // each decoder's threads
    int scaler = 0;   // the picture scaler's slices
};

struct TInputOptions {
    std::string FileName;           // filled from the file-name argument when empty
    std::string ForcedFormat;       // "f"
    int64_t SeekTime = NoTimeValue; // "ss" before the input
    int ProgramId = -1;             // "programid" when 0 or above
    std::string ExtraOptions;       // name=value lines
    int64_t UserTag = 0;
    int UserData = 0;
};

struct TStreamInfo {
    double CreationTime = -1.0;     // days since 1899-12-30, local time; 0 = now; below 0 = none
    int Year = -1;
    int Track = -1;
    std::string Title, Author, Copyright, Comment, Album, Genre;
};

// -1 (or -1.0) marks a value that is not applied; see SetOutputFile for the exceptions.
struct TOutputOptions {
    std::string FileName;
    std::string CallerNote;
    std::string ForcedFormat;
    int PacketSize = -1;
    int MuxRate = -1;
    float MuxDelay = -1.0f;
    float MuxPreload = -1.0f;
    std::string AudioCodec;
    std::string AudioPreset;
    bool NoAudio = false;
    int Volume = -1;                // 256 = unchanged
    int Channels = -1;
    int SampleRate = -1;
    int AudioBitrate = -1;
    int AudioBitrateTolerance = -1;
    std::string AudioLanguage;
    int AudioSyncMethod = 0;
    std::string AudioTag;
    std::string VideoCodec;
    std::string VideoPreset;
    bool NoVideo = false;
    std::string FrameRate;
    std::string FrameSize;
    std::string Aspect;
    int CropTop = -1, CropBottom = -1, CropLeft = -1, CropRight = -1;
    int PadTop = -1, PadBottom = -1, PadLeft = -1, PadRight = -1;
    uint32_t PadColor = 0;          // 0xBBGGRR: red in the lowest byte, as "padcolor" takes it
    int GopSize = -1;
    int VideoBitrate = -1;
    int MaxRate = -1, MinRate = -1;
    int VideoBitrateTolerance = -1;
    int RateBufferSize = -1;
    int VideoSyncMethod = -1;       // -1 automatic
    std::string VideoTag;
    std::string VideoFilters;
    std::string VideoLanguage;
    std::string SubtitleCodec;
    std::string SubtitlePreset;
    bool NoSubtitles = false;
    std::string SubtitleLanguage;
    std::string Tracks;             // "tracks": "all" or stream numbers of the first input; empty: one per kind
    std::string BurnSubtitles;      // "burnsubs": a subtitle stream number of the first input, or a subtitle file
    bool SyncByInput = false;
    bool KeepTimestamps = false;
    int64_t RecordStart = NoTimeValue;
    int64_t RecordLength = NoTimeValue;
    TStreamInfo Metadata;
    int TargetKind = 0;             // 1 vcd, 2 svcd, 3 dvd
    int TargetNorm = 0;             // 0 auto, 1 pal, 2 ntsc
    int TargetRateNorm = 1;         // frame-rate norm when TargetNorm is auto: 1 pal, else ntsc
    bool HookFrames = false;
    bool JoinInputs = false;
    std::string ExtraOptions;
    int64_t UserTag = 0;
    int UserData = 0;
};

// Handed to OnCustomHook in the task's thread; Picture may be drawn on (same size).
struct THookInfo {
    int Task = 0;
    Bitmap* Picture = nullptr;
    int FrameNo = 0;
    int64_t TimeUs = 0;
    bool WriteBack = true;          // in/out: convert the picture back into the frame
    bool DisableHook = false;       // in/out: stop hooking this task
};
using PHookInfo = THookInfo*;

struct TPreviewInfo {
    int Task = 0;
    const Bitmap* Picture = nullptr;
    int FrameNo = 0;
    int64_t TimeUs = 0;
};
