// Converter benchmarks: what the frame hook costs on a 720p H.264 conversion (an empty handler
// that keeps WriteBack on, against no hook), and whether memory grows over a batch of 20 tasks.
// Usage: converter_bench INPUT_720P_H264 OUTPUT_FOLDER
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "Converter.h"
#include "LibraryLoader.h"

namespace {

// Makes a fresh converter with a single task and returns the wall-clock seconds spent in StartTask
// alone, so building the task is not counted. A failed set-up ends the whole process with status
// 1, so no time is ever reported for a run that did not start.
double RunOnce(const std::string& input, const std::string& output, bool hook)
{
    TConverter converter;
    if (hook)
        converter.OnCustomHook = [](TCustomConverter*, PHookInfo info) { info->WriteBack = true; };
    TOutputOptions options;
    options.VideoCodec = "libx264";
    options.AudioCodec = "aac";
    // Follows the same flag as the handler above, so the plain run has neither a handler nor
    // hooked frames.
    options.HookFrames = hook;
    const int task = converter.AddTask(input);
    if (task < 0 || !converter.SetOutputFile(task, output, &options)) {
        std::fprintf(stderr, "set-up failed: %s\n", converter.LastFailure().c_str());
        std::exit(1);
    }
    const auto start = std::chrono::steady_clock::now();
    converter.StartTask(0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Scans the process status for the resident set size. The prefix is six characters long, and stol
// skips the blanks after it and stops at the unit, so "VmRSS:   51200 kB" gives 51200. Without
// such a line the result is -1.
long ResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s INPUT OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    if (!TLibraryLoader::Instance().LoadSet(ConverterLibraries)) {
        std::fprintf(stderr, "%s\n", TLibraryLoader::Instance().LastError().c_str());
        return 1;
    }
    const std::string input = argv[1], folder = argv[2];

    // Starts above any realistic run time, so the first round replaces it. The two kinds of run
    // alternate and the fastest of three counts, which keeps a passing load on the machine from
    // landing on one side only.
    double plain = 1e9, hooked = 1e9;
    for (int round = 0; round < 3; ++round) {
        plain = std::min(plain, RunOnce(input, folder + "/plain.mp4", false));
        hooked = std::min(hooked, RunOnce(input, folder + "/hooked.mp4", true));
    }
    std::printf("hook overhead: plain %.2f s, hooked %.2f s, ratio %.3f (goal <= 1.25)\n", plain, hooked, hooked / plain);

    // A batch of 20 tasks, one after another, in one converter run.
    TConverter converter;
    long afterFirst = -1, afterLast = -1;
    int ended = 0;
    // A negative task number belongs to no single task, so it must not advance the count. Tasks
    // are counted in the order they end, and the 20 tested here has to match the loop that adds
    // them.
    converter.OnTerminate = [&](TCustomConverter*, const TTerminateInfo& info) {
        if (info.Task < 0)
            return;
        ++ended;
        if (ended == 1)
            afterFirst = ResidentKilobytes();
        if (ended == 20)
            afterLast = ResidentKilobytes();
    };
    TOutputOptions options;
    options.VideoCodec = "mpeg4";
    options.FrameSize = "320x180";
    for (int i = 0; i < 20; ++i) {
        const int task = converter.AddTask(input);
        converter.SetOutputFile(task, folder + "/batch" + std::to_string(i) + ".avi", &options);
    }
    converter.StartTask(0);
    std::printf("resident memory: after task 1 %ld kB, after task 20 %ld kB, growth %ld kB\n", afterFirst, afterLast,
        afterLast - afterFirst);
    return 0;
}
