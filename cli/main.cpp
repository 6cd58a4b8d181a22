// clipwright-cli: converts from the command line through the same converter component the program
// uses, for scripted batch conversion, benchmarks and end-to-end tests. Options use the engine's
// names; those before an input describe that input, those before an output describe that output.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Converter.h"
#include "Dispatcher.h"
#include "EngineLog.h"
#include "LibraryLoader.h"

namespace {

std::atomic<bool> stopRequested{false};

void OnSignal(int)
{
    stopRequested = true;  // the main loop asks the converter to stop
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

// The options gathered since the last file, as the option records' name=value lines.
std::string TakeOptionLines(std::vector<const TCommandStep*>& pending)
{
    std::string lines;
    for (const TCommandStep* option : pending) {
        if (option->value.find_first_of("\r\n") != std::string::npos)
            throw std::invalid_argument("Option '" + option->name + "' has a line break in its value");
        lines += option->name + "=" + option->value + "\n";
    }
    pending.clear();
    return lines;
}

}  // namespace

int main(int argc, char* argv[])
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        Usage();
        return 2;
    }
    if (args.size() == 1 && (args[0] == "--version" || args[0] == "--help")) {
        if (args[0] == "--version")
            std::printf("clipwright-cli %s\n", CLIPWRIGHT_VERSION);
        else
            Usage();
        return 0;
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

    TConverter converter;
    if (!converter.LoadLibraries(ProgramFolder() + "/LibAV")) {
        std::fprintf(stderr, "%s\n", converter.LastFailure().c_str());
        return 1;
    }

    int task = -1;
    std::vector<const TCommandStep*> pending;
    for (const TCommandStep& step : steps) {
        if (step.kind == TCommandStep::Option) {
            pending.push_back(&step);
            continue;
        }
        bool ok;
        try {
            if (step.kind == TCommandStep::Input) {
                TInputOptions input;
                input.ExtraOptions = TakeOptionLines(pending);
                ok = task < 0 ? (task = converter.AddTask(step.value, &input)) >= 0
                              : converter.AddInputFile(task, step.value, &input);
            } else {
                TOutputOptions output;
                output.ExtraOptions = TakeOptionLines(pending);
                output.JoinInputs = step.join;
                if (task < 0)
                    throw std::invalid_argument("At least one input file must be specified");
                ok = converter.SetOutputFile(task, step.value, &output);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        if (!ok) {
            std::fprintf(stderr, "%s\n", converter.LastFailure().c_str());
            return 1;
        }
    }
    if (task < 0) {
        std::fprintf(stderr, "At least one input file must be specified\n");
        return 1;
    }

    converter.OnProgressLine = [](TCustomConverter*, int, const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
    };
    TTerminateInfo result;
    std::atomic<bool> allDone{false};
    converter.OnTerminate = [&](TCustomConverter*, const TTerminateInfo& info) {
        if (info.Task >= 0)
            result = info;
        else
            allDone = true;
    };
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    converter.StartTask(1);
    auto& dispatcher = static_cast<QueueDispatcher&>(Dispatcher::Current());
    bool stopping = false;
    while (!allDone) {
        dispatcher.PumpFor(50);
        if (stopRequested && !stopping) {
            stopping = true;
            converter.StopAll(false);
        }
    }
    if (result.Failed) {
        std::fprintf(stderr, "%s\n", result.FailureText.c_str());
        return 1;
    }
    return result.Completed ? 0 : 3;
}
