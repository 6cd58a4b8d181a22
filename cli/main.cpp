// clipwright-cli: converts from the command line through the same converter component the program
// uses, for scripted batch conversion, benchmarks and end-to-end tests. Options use the engine's
// names; those before an input describe that input, those before an output describe that output.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "CommandLine.h"
#include "HelpText.h"
#include "Converter.h"
#include "Dispatcher.h"
#include "EngineLog.h"
#include "LibraryLoader.h"
#include "MediaApi.h"
#include "OutputFiles.h"

namespace {

std::atomic<bool> stopRequested{false};

void OnSignal(int)
{
    stopRequested = true;  // the main loop asks the converter to stop
}

void Usage(FILE* stream)
{
    std::fputs(ShortHelpText().c_str(), stream);
}

std::string VersionText(unsigned version)
{
    return std::to_string(version >> 16) + "." + std::to_string(version >> 8 & 0xFF) + "." +
        std::to_string(version & 0xFF);
}

// The program's version alone on standard output, for scripts; the converter's and the media
// libraries' it runs with on standard error, for people.
void PrintVersions(TConverter& converter)
{
    std::printf("clipwright-cli %s\n", CLIPWRIGHT_VERSION);
    std::fprintf(stderr, "converter      %s\n", TCustomConverter::Version);
    if (!converter.LibrariesLoaded()) {
        std::fprintf(stderr, "media libraries not loaded: %s\n", converter.LastFailure().c_str());
        return;
    }
    using VersionFunction = unsigned (*)();
    const std::tuple<const char*, TLibraryId, VersionFunction> libraries[] = {
        {"libavutil", libAvUtil, ff::avutil_version}, {"libavcodec", libAvCodec, ff::avcodec_version},
        {"libavformat", libAvFormat, ff::avformat_version}, {"libavfilter", libAvFilter, ff::avfilter_version},
        {"libswscale", libSwScale, ff::swscale_version}, {"libswresample", libSwResample, ff::swresample_version}};
    for (const auto& [name, id, function] : libraries)
        if (TLibraryLoader::Instance().IsLoaded(id) && function)
            std::fprintf(stderr, "%-14s %s\n", name, VersionText(function()).c_str());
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
    // The build makes the manual page with this: it answers before anything touches the user's files.
    if (args.size() == 1 && args[0] == "--help-man") {
        std::fputs(ManualOptionsText().c_str(), stdout);
        return 0;
    }

    // What a killed run of this program or the window left behind goes first.
    RemoveLeftoverOutputs();

    if (args.empty()) {
        Usage(stderr);
        return 2;
    }
    const std::string first = args[0];
    const bool help = first == "-h" || first == "--help" || first == "-help";
    const bool version = first == "--version" || first == "-version";
    if (help) {
        Usage(stdout);
        return 0;
    }
    if (first == "--help-all") {
        std::fputs(FullHelpText().c_str(), stdout);
        return 0;
    }
    if (version) {
        TConverter converter;
        converter.LoadLibraries(ProgramFolder() + "/LibAV");
        PrintVersions(converter);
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
    // The one task of this run gives the process its level too: lines from the codecs' own threads
    // follow it, and the filter below prints what it lets through.
    for (const TCommandStep& step : steps) {
        TLogLevel level;
        if (step.kind == TCommandStep::Option && step.name == "loglevel" && LogLevelByName(step.value, &level))
            logger.SetLogLevel(level);
    }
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
    bool anyOutput = false;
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
                anyOutput = true;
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
    if (!pending.empty() && anyOutput) {
        // Options describe the file after them: trailing ones would silently do nothing.
        std::string names;
        for (const TCommandStep* option : pending)
            names += " -" + option->name;
        std::fprintf(stderr, "Options after the last output file have nothing to apply to:%s\n", names.c_str());
        return 2;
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
