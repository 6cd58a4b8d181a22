// TCustomTask life cycle: reset, the checked open calls, the run with its failure handling and the
// end callback, and freeing of everything a task holds.
#include "CustomTask.h"

#include <cstdarg>

#include "ConverterOptions.h"
#include "EngineException.h"
#include "ErrorTexts.h"
#include "LibraryLoader.h"
#include "LibraryOptions.h"
#include "Pipeline.h"
#include "SmartCut.h"
#include "SubtitleBurn.h"
#include "VideoHook.h"

TCustomTask::TCustomTask()
{
    Reset();
}

// av_buffer_pool_uninit only gives up the task's hold on the pool; its memory goes once the last
// picture taken from it is returned.
TCustomTask::~TCustomTask()
{
    FreeOutputs();
    FreeInputs();
    FreeVideoHooks();
    ff::av_buffer_pool_uninit(&hookPictures_);
}

// Also run by the constructor, so a reused task starts with the same state as a new one. The
// hookPictures_ pool is not touched here.
void TCustomTask::Reset()
{
    burner_.reset();
    burnSource_ = -1;
    FreeOutputs();
    FreeInputs();
    FreeVideoHooks();
    tempFolder_.Remove();
    opt_ = TOptionState();
    lib_.reset();
    // A task may be built before the libraries are loaded; lib_ then stays empty and Lib() creates
    // it on first use.
    if (TLibraryLoader::Instance().IsSetLoaded(ConverterLibraries))
        lib_ = std::make_unique<TLibraryOptions>();
    timeTotal_ = -1;
    joinMode_ = false;
    stopRequested_ = false;
    discardWhenStopped_ = false;
    threads_ = TTaskThreads{};
    completed_ = failed_ = false;
    failureText_.clear();
    errorText_.clear();
}

// Throws when the libraries are not loaded. The open calls make it inside their try block, so
// there the failure ends up in errorText_.
TLibraryOptions& TCustomTask::Lib()
{
    if (!lib_) {
        if (!TLibraryLoader::Instance().IsSetLoaded(ConverterLibraries))
            Fail("The media libraries are not loaded");
        lib_ = std::make_unique<TLibraryOptions>();
    }
    return *lib_;
}

void TCustomTask::Log(TLogLevel level, const std::string& text)
{
    TEngineLogger& logger = TEngineLogger::Instance();
    // The task's own level wins when it is set; otherwise the logger's current level applies.
    logger.LogAt(opt_.logLevel.value_or(logger.LogLevel()), this, level, text);
}

void TCustomTask::LogF(TLogLevel level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = VPrintf(format, args);
    va_end(args);
    Log(level, text);
}

void TCustomTask::Fail(const std::string& text)
{
    throw EngineException(text);
}

std::string TCustomTask::StreamText(int file, int stream, AVMediaType type) const
{
    return Printf("#%d.%d (%s)", file, stream, KindName(type));
}

bool TCustomTask::OpenInput(const std::string& fileName)
{
    const TLogLevelScope logScope(opt_.logLevel);
    errorText_.clear();
    try {
        Lib();
        // Checked before opening: with a limit of 20, the 20th input passes at size 19 and the
        // next is refused at size 20.
        if (inputs_.size() >= MaxFilesPerTask)
            Fail(Printf("max input files %d reached", MaxFilesPerTask));
        OpenInputChecked(fileName);
        return true;
    } catch (const std::exception& e) {
        errorText_ = e.what();
        return false;
    }
}

int TCustomTask::OpenOutput(const std::string& fileName, bool join)
{
    const TLogLevelScope logScope(opt_.logLevel);
    errorText_.clear();
    try {
        Lib();
        if (outputFiles_.size() >= MaxFilesPerTask)
            Fail(Printf("max output files %d reached", MaxFilesPerTask));
        OpenOutputChecked(fileName, join);
        // The size of outputs_ after the open, not a zero-based index; -1 is kept for failure,
        // with the reason in errorText_.
        return int(outputs_.size());
    } catch (const std::exception& e) {
        errorText_ = e.what();
        return -1;
    }
}

void TCustomTask::Run()
{
    // Library lines of this thread pass by the task's level; stage threads hold the same scope.
    const TLogLevelScope logScope(opt_.logLevel);
    completed_ = failed_ = false;
    failureText_.clear();
    // Keeps the first failure only: an exception from a later step is swallowed, so it cannot hide
    // the original cause.
    auto guarded = [this](auto&& step) {
        try {
            step();
        } catch (const std::exception& e) {
            if (!failed_) {
                failed_ = true;
                failureText_ = e.what();
                Log(llQuiet, failureText_);
            }
        }
    };
    if (outputs_.empty()) {
        failed_ = true;
        failureText_ = "At least one output file must be specified";
        Log(llQuiet, failureText_);
    } else if (inputs_.empty()) {
        failed_ = true;
        failureText_ = "At least one input file must be specified";
        Log(llQuiet, failureText_);
    } else {
        guarded([this] {
            StartRun();
            TranscodeLoop();
            // Reached only if neither step above threw. A stopped run ends neither completed nor
            // failed.
            completed_ = !stopRequested_;
        });
        // Guarded separately so that it runs even when starting or transcoding has thrown.
        guarded([this] { EndRun(); });
    }
    // Completed, stopped or failed, the run's own files go before anyone hears of its end.
    tempFolder_.Remove();
    // EndRun may fail after the loop has already set completed_ to true; the failure takes
    // precedence.
    if (failed_)
        completed_ = false;
    // Comes last, so the callback sees the settled flags; it is also called when a run is refused
    // for lack of inputs or outputs.
    if (OnEnded)
        guarded([this] { OnEnded(*this); });
}

void TCustomTask::FreeInputs()
{
    for (InputFile& in : inputs_)
        ff::avformat_close_input(&in.ctx);
    inputs_.clear();
}

void TCustomTask::FreeOutputs()
{
    ost_.clear();
    for (OutputFile& of : outputFiles_) {
        if (of.ctx) {
            // Dropping the exception lets this context and the remaining files still be freed, and
            // keeps it from escaping the destructor, which comes through here.
            try {
                SettleOutputFile(of, false);  // never run: nothing of it may remain
            } catch (const EngineException&) {
            }
            ff::avformat_free_context(of.ctx);
        }
        // Outside the check on ctx, because the options can be there without a context.
        ff::av_dict_free(&of.formatOptions);
    }
    outputFiles_.clear();
    outputs_.clear();
}
