// clipwright-cli: converts from the command line through the same converter component the program
// uses, for scripted batch conversion, benchmarks and end-to-end tests. Options use the engine's
// names; those before an input describe that input, those before an output describe that output.
#include <atomic>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "BatchFile.h"
#include "BatchJournal.h"
#include "CommandLine.h"
#include "Concurrency.h"
#include "HelpText.h"
#include "Converter.h"
#include "Dispatcher.h"
#include "EngineLog.h"
#include "FitToSize.h"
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

std::mutex printedMutex;
std::vector<std::string> printedFailures;  // the engine's failure lines printed so far

// The engine's log lines go to standard error as they come; warnings and the levels asked for.
void PrintEngineLog()
{
    TEngineLogger& logger = TEngineLogger::Instance();
    logger.SetTriggerEventInMainThread(false);
    logger.SetOnLog([](const void*, unsigned long, TLogLevel level, const std::string& text) {
        if (level <= llWarning || level == llInfo || level == llQuiet || TEngineLogger::Instance().LogLevel() >= level)
            std::fprintf(stderr, "%s\n", text.c_str());
        if (level == llQuiet) {
            std::lock_guard lock(printedMutex);
            printedFailures.push_back(text);
        }
    });
}

// A task's failure text, unless its log line said it already.
void PrintFailure(const std::string& text)
{
    {
        std::lock_guard lock(printedMutex);
        for (const std::string& line : printedFailures)
            if (line == text)
                return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

// The media libraries, a LibAV folder beside the program first; false after saying why not.
bool LoadLibraries(TConverter& converter)
{
    if (converter.LoadLibraries(ProgramFolder() + "/LibAV"))
        return true;
    std::fprintf(stderr, "%s\n", converter.LastFailure().c_str());
    return false;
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

// Adds the conversion of one command line to the converter: its task number, or -1 with failure
// set (usageFault when the command line itself is at fault, not a file).
int AddCommandTask(TConverter& converter, const std::vector<TCommandStep>& steps, std::string& failure,
    bool* usageFault = nullptr, const std::function<void(TOutputOptions&, std::string&)>& adjustOutput = {})
{
    int task = -1;
    bool anyOutput = false;
    std::vector<const TCommandStep*> pending;
    const auto fail = [&](const std::string& text) {
        failure = text;
        if (task >= 0)
            converter.RemoveTask(task);
        return -1;
    };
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
                if (task < 0)
                    ok = (task = converter.AddTask(step.value, &input)) >= 0;
                else
                    ok = converter.AddInputFile(task, step.value, &input);
            } else {
                TOutputOptions output;
                // Stopped by a signal, a run keeps the user's earlier file and its own beside it.
                output.ExtraOptions = "stopped=aside\n" + TakeOptionLines(pending);
                output.JoinInputs = step.join;
                if (task < 0)
                    return fail("At least one input file must be specified");
                std::string fileName = step.value;
                if (adjustOutput)
                    adjustOutput(output, fileName);
                ok = converter.SetOutputFile(task, fileName, &output);
                anyOutput = true;
            }
        } catch (const std::exception& e) {
            return fail(e.what());
        }
        if (!ok)
            return fail(converter.LastFailure());
    }
    if (task < 0)
        return fail("At least one input file must be specified");
    if (!pending.empty() && anyOutput) {
        // Options describe the file after them: trailing ones would silently do nothing.
        std::string names;
        for (const TCommandStep* option : pending)
            names += " -" + option->name;
        if (usageFault)
            *usageFault = true;
        return fail("Options after the last output file have nothing to apply to:" + names);
    }
    return task;
}

// Runs the converter's tasks, atOnce at a time, until all have ended or a signal stopped them;
// whether a signal stopped them.
bool RunTasks(TConverter& converter, int atOnce, std::atomic<bool>& allDone)
{
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    converter.StartTask(atOnce);
    auto& dispatcher = static_cast<QueueDispatcher&>(Dispatcher::Current());
    bool stopping = false;
    while (!allDone) {
        dispatcher.PumpFor(50);
        if (stopRequested && !stopping) {
            stopping = true;
            converter.StopAll(false);
        }
    }
    return stopping;
}

// Runs a batch's tasks in their order, each once the setting or the cores let it start beside those
// running (MayStart), until all have ended or a signal stopped them; whether a signal stopped them.
// ended[task] is set by the caller's end handler, which the dispatcher calls in this thread.
bool RunBudgeted(TConverter& converter, int jobs, int cores, const std::vector<int>& taskCores,
    const std::vector<char>& ended, std::atomic<bool>& allDone)
{
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    converter.OpenRun();
    auto& dispatcher = static_cast<QueueDispatcher&>(Dispatcher::Current());
    std::vector<TStepNeed> needs(taskCores.size());
    size_t next = 0;
    bool stopping = false;
    while (!allDone) {
        if (stopRequested && !stopping) {
            stopping = true;
            converter.StopAll(false);
        }
        if (!stopping && next < taskCores.size()) {
            std::vector<TStepNeed> running;
            for (size_t task = 0; task < next; ++task)
                if (!ended[task])
                    running.push_back(needs[task]);
            while (next < taskCores.size()) {
                const bool alone = running.empty() && next + 1 == taskCores.size();
                const TStepNeed need = StepNeed(taskCores[next], cores, jobs, alone);
                if (!MayStart(jobs, cores, running, need))
                    break;  // in order: the ones after it wait too
                needs[next] = need;
                running.push_back(need);
                converter.RunOne(int(next++), need.threads);
            }
            if (next == taskCores.size())
                converter.CloseRun();
        }
        dispatcher.PumpFor(50);
    }
    return stopping;
}

// The encoders of a command line's first output, from the options before it.
TOutputEncoders EncodersOfCommand(const std::vector<TCommandStep>& steps)
{
    TOutputEncoders encoders;
    for (const TCommandStep& step : steps) {
        if (step.kind == TCommandStep::Input) {
            encoders = TOutputEncoders{};  // options before an input describe that input
        } else if (step.kind == TCommandStep::Output) {
            encoders.fileName = step.value;
            break;
        } else if (step.name == "vcodec") {
            encoders.video = step.value;
        } else if (step.name == "acodec") {
            encoders.audio = step.value;
        } else if (step.name == "vn") {
            encoders.noVideo = step.value != "0";
        } else if (step.name == "f") {
            encoders.format = step.value;
        }
    }
    return encoders;
}

// "--jobs N|auto": 0 for auto, -1 when the text is neither.
int ParseJobs(const std::string& text)
{
    if (text == "auto")
        return SimultaneousAutomatic;
    if (text.size() == 1 && text[0] >= '1' && text[0] <= '0' + SimultaneousMost)
        return text[0] - '0';
    return -1;
}

// The outputs a command line writes, as absolute paths: what the batch journal records.
std::vector<std::string> OutputsOfCommand(const std::vector<TCommandStep>& steps)
{
    std::vector<std::string> outputs;
    for (const TCommandStep& step : steps)
        if (step.kind == TCommandStep::Output)
            outputs.push_back(std::filesystem::absolute(step.value).lexically_normal().string());
    return outputs;
}

// clipwright-cli --batch FILE [--jobs N|auto] [--resume]: every line of FILE converted, N at a time;
// with --resume, not the lines FILE.done says an earlier run finished.
int RunBatch(const std::vector<std::string>& args)
{
    std::string file;
    int jobs = SimultaneousAutomatic;
    bool resume = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const bool last = i + 1 >= args.size();
        if (args[i] == "--batch" && !last) {
            file = args[++i];
        } else if (args[i] == "--jobs" && !last && (jobs = ParseJobs(args[i + 1])) >= 0) {
            ++i;
        } else if (args[i] == "--resume") {
            resume = true;
        } else {
            file.clear();
            break;
        }
    }
    if (file.empty()) {
        std::fprintf(stderr, "usage: clipwright-cli --batch FILE [--jobs 1-%d|auto] [--resume]\n", SimultaneousMost);
        return 2;
    }
    std::vector<TBatchLine> lines;
    std::vector<TJournalRecord> finished;
    try {
        lines = ReadBatchFile(file);
        if (resume)
            finished = ReadJournal(JournalPath(file));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    // A run without --resume starts the journal afresh: it converts every line again.
    TBatchJournal journal(JournalPath(file), resume);
    if (!journal.Error().empty())
        std::fprintf(stderr, "Cannot keep the batch journal (%s): --resume will convert every line again\n",
            journal.Error().c_str());

    PrintEngineLog();
    TConverter converter;
    if (!LoadLibraries(converter))
        return 1;

    // A line that cannot be set up fails alone; the others still run.
    std::vector<std::string> failures(lines.size());
    std::vector<TJournalRecord> records(lines.size());
    std::vector<char> skipped(lines.size(), 0);
    std::vector<int> lineOfTask;
    std::vector<int> used;
    const int cores = AvailableCores();
    for (size_t i = 0; i < lines.size(); ++i) {
        const TBatchLine& line = lines[i];
        std::string failure = line.error;
        if (failure.empty()) {
            try {
                const std::vector<TCommandStep> steps = ParseCommandLine(line.words);
                records[i] = {line.number, LineHash(line.text), OutputsOfCommand(steps)};
                if (resume && FinishedEarlier(finished, records[i])) {
                    skipped[i] = 1;
                    std::fprintf(stderr, "[line %d] converted by an earlier run: skipped\n", line.number);
                    continue;
                }
                if (AddCommandTask(converter, steps, failure) >= 0) {
                    lineOfTask.push_back(int(i));
                    used.push_back(ConversionCores(EncodersOfCommand(steps), cores));
                    continue;
                }
            } catch (const std::exception& e) {
                failure = e.what();
            }
        }
        failures[i] = failure.empty() ? "could not be set up" : failure;
        std::fprintf(stderr, "[line %d] %s\n", line.number, failures[i].c_str());
    }

    std::vector<char> done(lines.size(), 0);
    std::vector<char> ended(lineOfTask.size(), 0);
    std::atomic<bool> allDone{lineOfTask.empty()};
    converter.OnProgressLine = [&](TCustomConverter*, int task, const std::string& text) {
        std::fprintf(stderr, "[line %d] %s\n", lines[size_t(lineOfTask[size_t(task)])].number, text.c_str());
    };
    converter.OnTerminate = [&](TCustomConverter*, const TTerminateInfo& info) {
        if (info.Task < 0) {
            allDone = true;
            return;
        }
        ended[size_t(info.Task)] = 1;
        const size_t i = size_t(lineOfTask[size_t(info.Task)]);
        if (info.Failed)
            failures[i] = info.FailureText.empty() ? "failed" : info.FailureText;
        else if (info.Completed) {
            done[i] = 1;
            if (!records[i].outputs.empty() && !journal.Append(records[i]))
                std::fprintf(stderr, "[line %d] not noted for --resume: %s\n", lines[i].number,
                    journal.Error().c_str());
        } else
            failures[i] = "stopped";
    };
    const int atOnce = ConversionsAtOnce(jobs, cores, used);
    // One at a time runs as it always has; otherwise each task starts when its cores are free.
    const bool stopped = !lineOfTask.empty()
        && (jobs == 1 ? RunTasks(converter, 1, allDone)
                      : RunBudgeted(converter, jobs, cores, used, ended, allDone));

    int converted = 0, earlier = 0;
    std::string failed;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (done[i] || skipped[i]) {
            ++converted;
            earlier += skipped[i];
            continue;
        }
        failed += "  line " + std::to_string(lines[i].number) + ": " + failures[i] + "\n";
    }
    std::fprintf(stderr, "Batch: %d of %zu converted, %d at a time\n%s", converted, lines.size(), atOnce,
        failed.c_str());
    if (earlier > 0)
        std::fprintf(stderr, "%d of them by an earlier run (skipped)\n", earlier);
    if (stopped)
        return 3;
    return failed.empty() ? 0 : 1;
}

// The video encoder the output gets: the one named, else the container's own.
std::string VideoEncoderOf(const TOutputEncoders& encoders)
{
    if (!encoders.video.empty())
        return encoders.video;
    const AVOutputFormat* format = ff::av_guess_format(encoders.format.empty() ? nullptr : encoders.format.c_str(),
        encoders.fileName.c_str(), nullptr);
    const AVCodec* codec = format ? ff::avcodec_find_encoder(format->video_codec) : nullptr;
    return codec ? codec->name : "";
}

// An option's last value before the first output; empty when not given.
std::string OptionValue(const std::vector<TCommandStep>& steps, const char* name)
{
    std::string value;
    for (const TCommandStep& step : steps) {
        if (step.kind == TCommandStep::Output)
            break;
        if (step.kind == TCommandStep::Option && step.name == name)
            value = step.value;
    }
    return value;
}

// -fit SIZE: the passes of fit to size, each a run of the command line with the pass's rate and
// file. Exit status as for one conversion; 2 for a command line that cannot be fitted.
int RunFit(TConverter& converter, std::vector<TCommandStep> steps)
{
    int64_t target = 0;
    int outputs = 0;
    for (auto step = steps.begin(); step != steps.end();) {
        if (step->kind == TCommandStep::Output)
            ++outputs;
        if (step->kind == TCommandStep::Option && step->name == "fit") {
            target = ParseSizeText(step->value);
            if (target <= 0) {
                std::fprintf(stderr, "Incorrect size for -fit: %s (use bytes, or 25M, 4G)\n", step->value.c_str());
                return 2;
            }
            step = steps.erase(step);
            continue;
        }
        ++step;
    }
    if (outputs != 1) {
        std::fprintf(stderr, "-fit aims one output file at a size: give exactly one output\n");
        return 2;
    }
    for (const char* clash : {"crf", "pass", "qscale", "passlogfile"}) {
        if (!OptionValue(steps, clash).empty()) {
            std::fprintf(stderr, "-fit chooses the rate and the passes itself: leave out -%s\n", clash);
            return 2;
        }
    }
    const TOutputEncoders encoders = EncodersOfCommand(steps);
    if (encoders.noVideo) {
        std::fprintf(stderr, "-fit aims a video at a size: for sound alone give its bit rate with -ab\n");
        return 2;
    }
    TFitJob job;
    job.outputFile = encoders.fileName;
    job.targetBytes = target;
    job.videoCodec = VideoEncoderOf(encoders);
    job.output.NoVideo = encoders.noVideo;
    // The passes write under hidden names, so the container cannot come from the name.
    const AVOutputFormat* format = ff::av_guess_format(encoders.format.empty() ? nullptr : encoders.format.c_str(),
        encoders.fileName.c_str(), nullptr);
    if (!format) {
        std::fprintf(stderr, "Unable to find a suitable output format for '%s'\n", encoders.fileName.c_str());
        return 1;
    }
    job.output.ForcedFormat = format->name;
    job.hasAudio = OptionValue(steps, "an").empty() || OptionValue(steps, "an") == "0";
    job.audioBitrate = std::atoll(OptionValue(steps, "ab").c_str());
    const std::string size = OptionValue(steps, "s");
    if (std::sscanf(size.c_str(), "%dx%d", &job.width, &job.height) != 2)
        job.width = job.height = 0;
    const std::string rate = OptionValue(steps, "r");
    job.frameRate = std::atof(rate.c_str());
    if (const size_t slash = rate.find('/'); slash != std::string::npos && std::atof(rate.c_str() + slash + 1) > 0)
        job.frameRate /= std::atof(rate.c_str() + slash + 1);
    const size_t dot = job.outputFile.find_last_of("./");
    job.extension = dot != std::string::npos && job.outputFile[dot] == '.' ? job.outputFile.substr(dot) : "";

    converter.OnProgressLine = [](TCustomConverter*, int, const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
    };
    int64_t reached = -1;
    converter.OnProgress = [&reached](TCustomConverter*, const TProgressInfo* info) {
        if (info)
            reached = std::max(reached, info->TimeDone);
    };
    TTerminateInfo ended;
    std::atomic<bool> allDone{false};
    converter.OnTerminate = [&](TCustomConverter*, const TTerminateInfo& info) {
        if (info.Task >= 0)
            ended = info;
        else
            allDone = true;
    };
    const auto runPass = [&](const TFitPass& pass) {
        std::fprintf(stderr, "Fit to size: pass %d%s, video %lld bit/s\n", pass.number,
            pass.twoPassStep == 1 ? " (analysis)" : "", static_cast<long long>(pass.output.VideoBitrate));
        TFitPassResult result;
        converter.ClearTasks();
        std::string failure;
        const auto adjust = [&pass](TOutputOptions& output, std::string& fileName) {
            output.ExtraOptions += pass.output.ExtraOptions;
            output.VideoBitrate = pass.output.VideoBitrate;
            output.AudioBitrate = pass.output.AudioBitrate;
            output.NoAudio = output.NoAudio || pass.output.NoAudio;
            output.ForcedFormat = pass.output.ForcedFormat;
            fileName = pass.outputFile;
        };
        if (AddCommandTask(converter, steps, failure, nullptr, adjust) < 0) {
            result.failure = failure;
            return result;
        }
        reached = -1;
        ended = TTerminateInfo{};
        allDone = false;
        if (RunTasks(converter, 1, allDone))
            return result;  // stopped by a signal
        result.completed = ended.Completed && !ended.Failed;
        result.failure = ended.Failed ? ended.FailureText : result.completed ? "" : std::string();
        result.outputUs = reached;
        std::error_code missing;
        if (const auto bytes = std::filesystem::file_size(pass.outputFile, missing); !missing && pass.twoPassStep != 1)
            std::fprintf(stderr, "Fit to size: pass %d wrote %llu bytes\n", pass.number,
                static_cast<unsigned long long>(bytes));
        return result;
    };
    const TFitResult fit = RunFitToSize(job, runPass);
    if (!fit.ok) {
        std::fprintf(stderr, "%s\n", fit.stopped ? "Stopped" : fit.failure.c_str());
        if (fit.belowFloor)
            std::fprintf(stderr, "Add -s %dx%d for a smaller picture, or give a larger -fit size\n",
                fit.suggestedWidth, fit.suggestedHeight);
        return fit.stopped ? 3 : 1;
    }
    std::fprintf(stderr, "Fit to size: %lld of %lld bytes in %d passes (video %lld bit/s, sound %lld bit/s)\n",
        static_cast<long long>(fit.bytes), static_cast<long long>(target), fit.passes,
        static_cast<long long>(fit.videoBitrate), static_cast<long long>(fit.audioBitrate));
    return 0;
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
    if (first == "--batch" || first == "--jobs" || first == "--resume")
        return RunBatch(args);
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
    PrintEngineLog();

    TConverter converter;
    if (!LoadLibraries(converter))
        return 1;
    for (const TCommandStep& step : steps)
        if (step.kind == TCommandStep::Option && step.name == "fit")
            return RunFit(converter, steps);

    std::string failure;
    bool usageFault = false;
    if (AddCommandTask(converter, steps, failure, &usageFault) < 0) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return usageFault ? 2 : 1;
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
    RunTasks(converter, 1, allDone);
    if (result.Failed) {
        PrintFailure(result.FailureText);
        return 1;
    }
    return result.Completed ? 0 : 3;
}
