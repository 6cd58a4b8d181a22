// clipwright-cli: runs one engine task from the command line, for scripted batch conversion,
// benchmarks and end-to-end tests. Options apply in command-line order, as the engine applies them.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "CommandLine.h"
#include "CustomTask.h"
#include "EngineLog.h"
#include "LibraryLoader.h"

namespace {

TCustomTask* runningTask = nullptr;

void OnSignal(int)
{
    if (runningTask)
        runningTask->RequestStop();  // an atomic flag, read by the loop at the top of each turn
}

void Usage()
{
    std::fprintf(stderr, "usage: clipwright-cli [options] -i INPUT ... [options] [-join] OUTPUT\n"
                         "Options take the engine's names (-vcodec, -s, -r, -ab, -croptop, -target, -vpre ...).\n");
}

std::string ProgramFolder()
{
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : exe.parent_path().string();
}

}  // namespace

int main(int argc, char* argv[])
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        Usage();
        return 2;
    }
    std::vector<TCommandStep> steps;
    try {
        steps = ParseCommandLine(args);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }

    TEngineLogger& logger = TEngineLogger::Instance();
    logger.SetTriggerEventInMainThread(false);
    logger.SetOnLog([](const void*, unsigned long, TLogLevel level, const std::string& text) {
        if (level <= llWarning || level == llInfo || level == llQuiet || TEngineLogger::Instance().LogLevel() >= level)
            std::fprintf(stderr, "%s\n", text.c_str());
    });
    TLibraryLoader& loader = TLibraryLoader::Instance();
    loader.SetFolder(ProgramFolder() + "/LibAV");
    if (!loader.LoadSet(ConverterLibraries)) {
        std::fprintf(stderr, "%s\n", loader.LastError().c_str());
        return 1;
    }

    TCustomTask task;
    for (const TCommandStep& step : steps) {
        bool ok = true;
        std::string failure;
        try {
            if (step.kind == TCommandStep::Option)
                task.ApplyOption(step.name, step.value);
            else if (step.kind == TCommandStep::Input)
                ok = task.OpenInput(step.value);
            else
                ok = task.OpenOutput(step.value, step.join) >= 0;
            failure = task.ErrorText();
        } catch (const std::exception& e) {
            ok = false;
            failure = e.what();
        }
        if (!ok) {
            std::fprintf(stderr, "%s\n", failure.c_str());
            return 1;
        }
    }

    task.OnProgress = [](const TProgressInfo&, const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
    };
    runningTask = &task;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    task.Run();
    runningTask = nullptr;
    if (task.Failed()) {
        std::fprintf(stderr, "%s\n", task.FailureText().c_str());
        return 1;
    }
    return task.Completed() ? 0 : 3;
}
