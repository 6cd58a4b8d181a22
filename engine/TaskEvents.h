// Records a task hands out while it runs: the progress report and the end of the task.
#pragma once

#include <cstdint>
#include <string>

struct TProgressInfo {
    int Task = 0;
    int InputIndex = 0;           // -1 in the final report
    int FrameNo = -1;             // frames written by the first video output stream, -1: no video
    int FramesPerSecond = -1;
    float Quantizer = -1.0f;
    float Kbps = 0.0f;
    int64_t BytesWritten = 0;     // size of the first output file so far
    int64_t TimeDone = 0;         // µs of output time reached
    int64_t TimeTotal = -1;       // expected length in µs, -1 when unknown
};

struct TTerminateInfo {
    int Task = 0;                 // -1: all tasks have ended
    bool Completed = false;
    bool Failed = false;
    std::string FailureText;
};
