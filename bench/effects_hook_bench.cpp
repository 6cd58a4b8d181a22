// What picture effects cost a conversion: a 720p H.264 conversion with brightness, contrast and
// saturation applied to every frame through the frame hook, against the same conversion without.
// Usage: effects_hook_bench INPUT_720P_H264 OUTPUT_FOLDER
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "Converter.h"
#include "EffectsHook.h"
#include "LibraryLoader.h"

namespace {

enum class Mode { Plain, RoundTrip, Effects };

double RunOnce(const std::string& input, const std::string& output, Mode mode)
{
    const bool effects = mode != Mode::Plain;
    TConverter converter;
    TEffectsHook hook;
    if (mode == Mode::RoundTrip)
        converter.OnCustomHook = [](TCustomConverter*, PHookInfo info) { info->WriteBack = true; };
    if (mode == Mode::Effects) {
        hook.SetJobs({TEffectJob{true, true, 0, 0, 0, 0, {.Brightness = 30, .Contrast = 20, .Saturation = 60}}});
        converter.OnCustomHook = [&hook](TCustomConverter*, PHookInfo info) {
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
    converter.StartTask(0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    double plain = 1e9, roundTrip = 1e9, effects = 1e9;
    for (int round = 0; round < rounds; ++round) {
        plain = std::min(plain, RunOnce(input, folder + "/plain.mp4", Mode::Plain));
        roundTrip = std::min(roundTrip, RunOnce(input, folder + "/roundtrip.mp4", Mode::RoundTrip));
        effects = std::min(effects, RunOnce(input, folder + "/effects.mp4", Mode::Effects));
    }
    std::printf("effects through the hook: plain %.2f s, brightness+contrast+saturation %.2f s, ratio %.3f "
                "(goal <= 1.15, best of %d)\n", plain, effects, effects / plain, rounds);
    std::printf("of which the picture round trip alone (empty hook): %.2f s, ratio %.3f\n", roundTrip,
        roundTrip / plain);
    return 0;
}
