// What picture effects cost a conversion: a 720p H.264 conversion with brightness, contrast and
// saturation applied to every frame through the frame hook, against the same conversion without.
// Usage: effects_hook_bench INPUT_720P_H264 OUTPUT_FOLDER
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <sys/resource.h>

#include "Converter.h"
#include "EffectsHook.h"
#include "LibraryLoader.h"

namespace {

// RoundTrip hands each picture to a handler that changes nothing but still asks for write-back,
// which separates the cost of passing pictures through the hook from that of the effects.
enum class Mode { Plain, RoundTrip, Effects };

// Processor time of the whole process (every thread), seconds.
double CpuSeconds()
{
    // User and system time are added, each as seconds plus microseconds: 2 s and 500000 µs make
    // 2.5. Threads that have already ended still count, so the difference taken around a
    // conversion includes its finished workers.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Keeps the smallest wall and processor times independently, so the two may come from different
// rounds. The large starting values give way to the first real measurement.
struct Timing {
    double wall = 1e9, cpu = 1e9;
    void Keep(const Timing& other)
    {
        wall = std::min(wall, other.wall);
        cpu = std::min(cpu, other.cpu);
    }
};

Timing RunOnce(const std::string& input, const std::string& output, Mode mode)
{
    const bool effects = mode != Mode::Plain;
    TConverter converter;
    // The effects handler below captures this by reference, so it has to stay alive for as long as
    // StartTask can call that handler.
    TEffectsHook hook;
    if (mode == Mode::RoundTrip)
        converter.OnCustomHook = [](TCustomConverter*, PHookInfo info) { info->WriteBack = true; };
    if (mode == Mode::Effects) {
        hook.SetJobs({TEffectJob{true, true, 0, 0, 0, 0, {.Brightness = 30, .Contrast = 20, .Saturation = 60}}});
        converter.OnCustomHook = [&hook](TCustomConverter*, PHookInfo info) {
            // The result drives both flags: a picture is written back only when it was changed,
            // and the hook is switched off only when the task has no effects. Any other result
            // leaves both false.
            const TEffectsHook::TResult result = hook.Process(info->Task, *info->Picture);
            info->WriteBack = result == TEffectsHook::TResult::Changed;
            info->DisableHook = result == TEffectsHook::TResult::NoEffects;
        };
    }
    TOutputOptions options;
    options.VideoCodec = "libx264";
    options.AudioCodec = "aac";
    options.HookFrames = effects;
    const int task = converter.AddTask(input);
    if (task < 0 || !converter.SetOutputFile(task, output, &options)) {
        std::fprintf(stderr, "set-up failed: %s\n", converter.LastFailure().c_str());
        std::exit(1);
    }
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    converter.StartTask(0);
    // Braced values are evaluated left to right, so the wall clock is read before the processor
    // time is queried.
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), CpuSeconds() - cpuStart};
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
    // An optional third argument sets the rounds. Text that is not a number reads as 0 and is
    // raised to 1, since with no round at all the starting values would be printed as results.
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    Timing plain, roundTrip, effects;
    for (int round = 0; round < rounds; ++round) {
        plain.Keep(RunOnce(input, folder + "/plain.mp4", Mode::Plain));
        roundTrip.Keep(RunOnce(input, folder + "/roundtrip.mp4", Mode::RoundTrip));
        effects.Keep(RunOnce(input, folder + "/effects.mp4", Mode::Effects));
    }
    // With plain at 10 s and effects at 11.2 s the ratio is 1.120, within the goal.
    std::printf("effects through the hook: plain %.2f s, brightness+contrast+saturation %.2f s, wall ratio %.3f "
                "(goal <= 1.15, best of %d)\n", plain.wall, effects.wall, effects.wall / plain.wall, rounds);
    std::printf("processor time: plain %.2f s, effects %.2f s, ratio %.3f (a steadier figure on a busy machine)\n",
        plain.cpu, effects.cpu, effects.cpu / plain.cpu);
    // Comparing these ratios with the effects ratios above shows roughly how much of the cost is
    // the effect arithmetic itself.
    std::printf("the picture round trip alone (empty hook): wall %.2f s, ratio %.3f; processor %.2f s, ratio %.3f\n",
        roundTrip.wall, roundTrip.wall / plain.wall, roundTrip.cpu, roundTrip.cpu / plain.cpu);
    return 0;
}
