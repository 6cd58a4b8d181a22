// The converter component: task list, option records applied in their order, run state and the
// delivery of its four events.
#include "Converter.h"

#include <cmath>
#include <ctime>

#include "Dispatcher.h"
#include "EngineException.h"
#include "ExtraOptions.h"
#include "LibraryLoader.h"
#include "PostedReports.h"
#include "Task.h"
#include "TextFormat.h"

namespace {

// %g drops trailing zeros and rounds to six significant digits, so 0.7f becomes "0.7" although its
// value as a double is slightly less.
std::string FloatText(float value)
{
    return Printf("%g", double(value));
}

// Seconds since 1970 (UTC) of a day count since 1899-12-30 in local time; 0 means now.
int64_t CreationTimeSeconds(double days)
{
    if (days == 0.0)
        return int64_t(std::time(nullptr));
    const time_t now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // 25569 is the day count of 1970-01-01. At one hour east of UTC, 25570.0 gives (1 - 1/24) *
    // 86400 = 82800, which is 23:00 UTC of the day before. Rounding absorbs the error of the
    // fractional day.
    const double offsetDays = double(local.tm_gmtoff) / 86400.0;
    return int64_t(std::llround((days - 25569.0 - offsetDays) * 86400.0));
}

}  // namespace

// Both callbacks hold this, so reports_ must be closed before the converter goes away; the
// destructor does that last, once no task or delivery thread can add to it.
TCustomConverter::TCustomConverter()
    : reports_(TPostedReports::Make({[this](const TProgressInfo& info) { DeliverProgress(info); },
          [this](const TPreviewInfo& info) { DeliverPreview(info); }}))
{
}

void TCustomConverter::StopAllTasks()
{
    // Handlers still inside one of the locks finish first; freeing a task stops it with wait.
    {
        // The three locks are taken together and released at once. Held any longer, they would
        // block a task thread on its way into a handler while StopAll waits for that thread.
        std::scoped_lock wait(hookLock_, previewLock_, progressLock_);
    }
    // Ended as StopAll ends a run: a task stopped here starts no next one (which would replace that
    // one's output with a stopped file), and each task still gets its end event.
    StopAll(true);
    tasks_.clear();
}

TCustomConverter::~TCustomConverter()
{
    // Tasks go first because their ends still add to deliveries_. The quit flag is set afterwards,
    // and RunDeliveries leaves only with an empty queue, so end events already queued are still
    // handed out.
    StopAllTasks();
    {
        std::lock_guard lock(deliveryMutex_);
        deliveryQuit_ = true;
        deliveryChanged_.notify_all();
    }
    if (deliveryThread_.joinable()) {
        // The delivery thread may be waiting for the main thread to run a handler.
        while (true) {
            {
                // An empty queue is not enough: the last event is taken off before its handler
                // runs, and deliveryBusy_ covers that time. Joining without pumping could
                // deadlock, with the delivery thread waiting for this one.
                std::lock_guard lock(deliveryMutex_);
                if (deliveries_.empty() && !deliveryBusy_)
                    break;
            }
            Dispatcher::Current().Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        deliveryThread_.join();
    }
    // Deliveries still queued for the main thread find nobody.
    reports_->Close();
}

bool TCustomConverter::LibrariesLoaded() const
{
    return TLibraryLoader::Instance().IsSetLoaded(ConverterLibraries);
}

bool TCustomConverter::LoadLibraries(const std::string& folder)
{
    TLibraryLoader& loader = TLibraryLoader::Instance();
    loader.SetFolder(folder);
    if (loader.LoadSet(ConverterLibraries))
        return true;
    lastFailure_ = loader.LastError();
    return false;
}

bool TCustomConverter::Working() const
{
    // working_ stays true after the last task has ended and falls back in ClearTasks, so a
    // finished run still counts as working here. RunInProgress tells the two apart through
    // allDone_.
    std::lock_guard lock(const_cast<std::recursive_mutex&>(terminateLock_));
    return working_;
}

bool TCustomConverter::AllDone() const
{
    std::lock_guard lock(const_cast<std::recursive_mutex&>(terminateLock_));
    return allDone_;
}

bool TCustomConverter::RunInProgress() const
{
    std::lock_guard lock(const_cast<std::recursive_mutex&>(terminateLock_));
    return working_ && !allDone_;
}

void TCustomConverter::Guard(const char* operation) const
{
    // Because working_ outlives the run, a second StartTask or OpenRun is refused until ClearTasks
    // has been called.
    if (Working())
        throw EngineException(Printf("Cannot %s while working.", operation));
}

void TCustomConverter::GuardLoading(const char* operation, int task) const
{
    std::lock_guard lock(const_cast<std::recursive_mutex&>(terminateLock_));
    if (!working_)
        return;
    // In an open run, loading may go on for tasks that have not started. With task 0 running and
    // task 1 waiting, a change to 1 passes and a change to 0 throws. A negative task means no
    // particular one, as for AddTask; an index past the end is refused.
    const bool open = openRun_ && !runClosed_;
    if (!open || (task >= 0 && (task >= int(runStarted_.size()) || runStarted_[size_t(task)])))
        throw EngineException(Printf("Cannot %s while working.", operation));
}

TTask* TCustomConverter::TaskAt(int index) const
{
    // Throws instead of returning null, so callers use the result unchecked. tasks_ keeps the
    // ownership: the pointer is good until the task is removed or the list cleared.
    if (index < 0 || index >= int(tasks_.size()))
        throw EngineException(Printf("Task index %d out of range", index));
    return tasks_[size_t(index)].get();
}

void TCustomConverter::Renumber(size_t from)
{
    // Only the tasks from the removed one on change their number; a running task before them keeps
    // reading its own, so it is not written.
    for (size_t i = from; i < tasks_.size(); ++i)
        tasks_[i]->TaskIndex = int(i);
}

void TCustomConverter::ApplyLines(TTask& task, const OptionLines& lines)
{
    for (const auto& [name, value] : lines)
        task.ApplyOption(name, value);
}

std::string TCustomConverter::ApplyInputOptions(TTask& task, int slot, const std::string& fileName,
    const TInputOptions* options)
{
    TInputOptions& stored = task.InputOptions[size_t(slot)];
    // Without options the slot goes back to defaults, so nothing from an earlier attempt stays in
    // it.
    stored = options ? *options : TInputOptions();
    if (!options)
        return fileName;
    if (stored.FileName.empty())
        stored.FileName = fileName;
    // The free lines are applied before the named fields, general ones ahead of codec ones, so a
    // field such as ForcedFormat reaches the task after a line for the same option.
    const ExtraOptionGroups groups = SplitExtraOptions(stored.ExtraOptions);
    ApplyLines(task, groups.general);
    ApplyLines(task, groups.codec);
    if (!stored.ForcedFormat.empty())
        task.ApplyOption("f", stored.ForcedFormat);
    // Microseconds become seconds: 1500000 is passed as "1.500000". A seek to 0 is passed too,
    // since NoTimeValue alone means unset.
    if (stored.SeekTime != NoTimeValue)
        task.ApplyOption("ss", std::to_string(double(stored.SeekTime) / 1e6));
    if (stored.ProgramId >= 0)
        task.ApplyOption("programid", std::to_string(stored.ProgramId));
    // A name given as the argument wins over the one in the options, which serves when the
    // argument is empty.
    return fileName.empty() ? stored.FileName : fileName;
}

int TCustomConverter::AddTask(const std::string& fileName, const TInputOptions* options)
{
    GuardLoading("AddTask", -1);
    auto task = std::make_unique<TTask>(static_cast<ITaskOwner&>(*this));
    try {
        if (LibrariesLoaded())
            task->Reset();
        task->ApplyOption("v", "1");
        task->SetPreviewFlags(preview_, previewBitmap_);
        // The number is the place the task will take once appended. If opening fails the task is
        // dropped with its pointer and tasks_ is untouched, so no number is used up.
        task->TaskIndex = int(tasks_.size());
        const std::string name = ApplyInputOptions(*task, 0, fileName, options);
        if (!task->OpenInputWithReader(name)) {
            lastFailure_ = task->ErrorText();
            return -1;
        }
    } catch (const std::exception& error) {
        lastFailure_ = error.what();
        return -1;
    }
    // Workers of an open run count the tasks when they end.
    std::lock_guard lock(terminateLock_);
    tasks_.push_back(std::move(task));
    // runStarted_ and copiesVideo_ are indexed by task number and must grow together with tasks_.
    runStarted_.resize(tasks_.size(), false);
    copiesVideo_.resize(tasks_.size(), false);
    return int(tasks_.size()) - 1;
}

bool TCustomConverter::AddInputFile(int index, const std::string& fileName, const TInputOptions* options)
{
    GuardLoading("AddInputFile", index);
    TTask& task = *TaskAt(index);
    // The next free slot is the number of inputs opened so far. It indexes InputOptions, so the
    // limit has to be checked before the slot is touched.
    const int slot = task.InputCount();
    if (slot >= MaxFilesPerTask) {
        lastFailure_ = Printf("max input files %d reached", MaxFilesPerTask);
        return false;
    }
    try {
        const std::string name = ApplyInputOptions(task, slot, fileName, options);
        if (task.OpenInputWithReader(name))
            return true;
        lastFailure_ = task.ErrorText();
    } catch (const std::exception& error) {
        lastFailure_ = error.what();
    }
    // Both a refused open and an exception end here; the slot's options are cleared so that a
    // failed input leaves none behind.
    task.InputOptions[size_t(slot)] = TInputOptions();
    return false;
}

bool TCustomConverter::SetOutputFile(int index, const std::string& fileName, const TOutputOptions* options)
{
    GuardLoading("SetOutputFile", index);
    TTask& task = *TaskAt(index);
    const int slot = task.OutputCount();
    if (slot >= MaxFilesPerTask) {
        lastFailure_ = Printf("max output files %d reached", MaxFilesPerTask);
        return false;
    }
    // A reference into the task: what is filled in below is what ReadOutputOptions later returns.
    // Both failure paths put the defaults back.
    TOutputOptions& o = task.OutputOptions[size_t(slot)];
    try {
        if (!options) {
            o = TOutputOptions();
            if (task.OpenOutput(fileName, false) >= 0)
                return true;
            lastFailure_ = task.ErrorText();
            o = TOutputOptions();
            return false;
        }
        o = *options;
        if (o.FileName.empty())
            o.FileName = fileName;
        const std::string name = fileName.empty() ? o.FileName : fileName;
        auto apply = [&task](const char* option, const std::string& value) { task.ApplyOption(option, value); };
        auto applyIf = [&](bool condition, const char* option, const std::string& value) {
            if (condition)
                apply(option, value);
        };

        // The kind indexes the table, so values outside 1 to 3 send no target at all. Kind 3 with
        // norm 1 gives "pal-dvd"; kind 3 with both norms at 0 gives "ntsc-dvd".
        if (o.TargetKind >= 1 && o.TargetKind <= 3) {
            static const char* const kinds[] = {"", "vcd", "svcd", "dvd"};
            const char* norm = o.TargetNorm == 1 ? "pal-" : o.TargetNorm == 2 ? "ntsc-" : "";
            // With no norm given the frame rate decides it.
            if (!*norm)
                norm = o.TargetRateNorm == 1 ? "pal-" : "ntsc-";
            apply("target", std::string(norm) + kinds[o.TargetKind]);
        }
        const ExtraOptionGroups groups = SplitExtraOptions(o.ExtraOptions);
        // Fields that always apply give way, at their defaults, to a line that names them.
        auto named = [&groups](const char* option) {
            for (const OptionLine& line : groups.general)
                if (line.first == option)
                    return true;
            return false;
        };
        auto applyUnlessNamed = [&](bool atDefault, const char* option, const std::string& value) {
            // A field away from its default is sent even when a line names the option, and comes
            // after that line. At the default it is sent only if no general line names it:
            // VideoSyncMethod -1 sends "vsync" as "-1", unless the lines hold a vsync of their
            // own.
            if (!atDefault || !named(option))
                apply(option, value);
        };
        // The groups go in as codec, preset, general, and later size and filter. Within each group
        // the free lines come before the matching fields, so moving a block changes which value
        // the task sees last.
        ApplyLines(task, groups.codec);
        applyIf(!o.AudioCodec.empty(), "acodec", o.AudioCodec);
        applyIf(!o.VideoCodec.empty(), "vcodec", o.VideoCodec);
        applyIf(!o.SubtitleCodec.empty(), "scodec", o.SubtitleCodec);
        ApplyLines(task, groups.preset);
        applyIf(!o.AudioPreset.empty(), "apre", o.AudioPreset);
        applyIf(!o.VideoPreset.empty(), "vpre", o.VideoPreset);
        applyIf(!o.SubtitlePreset.empty(), "spre", o.SubtitlePreset);
        ApplyLines(task, groups.general);

        applyIf(!o.ForcedFormat.empty(), "f", o.ForcedFormat);
        applyIf(o.PacketSize > 0, "packetsize", std::to_string(o.PacketSize));
        applyIf(o.MuxRate > 0, "muxrate", std::to_string(o.MuxRate));
        applyIf(o.MuxDelay > 0, "muxdelay", FloatText(o.MuxDelay));
        applyIf(o.MuxPreload > 0, "muxpreload", FloatText(o.MuxPreload));
        applyIf(o.NoAudio, "an", "1");
        // Zero is a real value for the volume, as for the crop and pad fields below, so a negative
        // number marks them as unset. For rates and sizes zero itself means unset.
        applyIf(o.Volume >= 0, "vol", std::to_string(o.Volume));
        applyIf(o.Channels > 0, "ac", std::to_string(o.Channels));
        applyIf(o.SampleRate > 0, "ar", std::to_string(o.SampleRate));
        applyIf(o.AudioBitrate > 0, "ab", std::to_string(o.AudioBitrate));
        applyIf(o.AudioBitrateTolerance > 0, "abt", std::to_string(o.AudioBitrateTolerance));
        applyUnlessNamed(o.AudioLanguage.empty(), "alang", o.AudioLanguage);
        applyUnlessNamed(o.AudioSyncMethod == 0, "async", std::to_string(o.AudioSyncMethod));
        applyIf(!o.AudioTag.empty(), "atag", o.AudioTag);
        applyIf(o.NoVideo, "vn", "1");
        applyIf(!o.FrameRate.empty(), "r", o.FrameRate);
        applyIf(!o.Aspect.empty(), "aspect", o.Aspect);
        applyIf(o.CropTop >= 0, "croptop", std::to_string(o.CropTop));
        applyIf(o.CropBottom >= 0, "cropbottom", std::to_string(o.CropBottom));
        applyIf(o.CropLeft >= 0, "cropleft", std::to_string(o.CropLeft));
        applyIf(o.CropRight >= 0, "cropright", std::to_string(o.CropRight));
        applyIf(o.PadTop >= 0, "padtop", std::to_string(o.PadTop));
        applyIf(o.PadBottom >= 0, "padbottom", std::to_string(o.PadBottom));
        applyIf(o.PadLeft >= 0, "padleft", std::to_string(o.PadLeft));
        applyIf(o.PadRight >= 0, "padright", std::to_string(o.PadRight));
        // Both the default test and the value keep the low 24 bits: 0xFF0000 is sent as
        // "16711680", and a colour with nothing but higher bits set counts as the default.
        applyUnlessNamed((o.PadColor & 0xFFFFFF) == 0, "padcolor", std::to_string(o.PadColor & 0xFFFFFF));
        applyIf(o.GopSize > 0, "g", std::to_string(o.GopSize));
        applyIf(o.VideoBitrate > 0, "vb", std::to_string(o.VideoBitrate));
        applyIf(o.MaxRate > 0, "maxrate", std::to_string(o.MaxRate));
        applyIf(o.MinRate > 0, "minrate", std::to_string(o.MinRate));
        applyIf(o.VideoBitrateTolerance > 0, "bt", std::to_string(o.VideoBitrateTolerance));
        applyIf(o.RateBufferSize > 0, "bufsize", std::to_string(o.RateBufferSize));
        applyUnlessNamed(o.VideoSyncMethod == -1, "vsync", std::to_string(o.VideoSyncMethod));
        applyIf(!o.VideoTag.empty(), "vtag", o.VideoTag);
        applyUnlessNamed(o.VideoLanguage.empty(), "vlang", o.VideoLanguage);
        applyIf(o.NoSubtitles, "sn", "1");
        applyUnlessNamed(o.SubtitleLanguage.empty(), "slang", o.SubtitleLanguage);
        applyIf(!o.Tracks.empty(), "tracks", o.Tracks);
        applyIf(!o.BurnSubtitles.empty(), "burnsubs", o.BurnSubtitles);
        // The default is sent as an explicit "0" unless a general line names isync; a true field
        // is sent as "1" in either case.
        applyUnlessNamed(!o.SyncByInput, "isync", o.SyncByInput ? "1" : "0");
        applyIf(o.KeepTimestamps, "copyts", "1");
        // Microseconds again: 90500000 is passed as "90.500000". Zero is a valid start and is
        // sent.
        applyIf(o.RecordStart != NoTimeValue, "ss", std::to_string(double(o.RecordStart) / 1e6));
        applyIf(o.RecordLength != NoTimeValue, "t", std::to_string(double(o.RecordLength) / 1e6));

        const TStreamInfo& m = o.Metadata;
        // A negative time means none was given. Exactly 0 passes this test and becomes the current
        // time in CreationTimeSeconds.
        if (m.CreationTime >= 0.0)
            apply("timestamp", std::to_string(CreationTimeSeconds(m.CreationTime)));
        // The same option is applied once per tag, with the tag's name inside the value, such as
        // "year=2001". Numbers of zero and empty texts are left out.
        applyIf(m.Year > 0, "metadata", "year=" + std::to_string(m.Year));
        applyIf(m.Track > 0, "metadata", "track=" + std::to_string(m.Track));
        applyIf(!m.Title.empty(), "metadata", "title=" + m.Title);
        applyIf(!m.Author.empty(), "metadata", "author=" + m.Author);
        applyIf(!m.Copyright.empty(), "metadata", "copyright=" + m.Copyright);
        applyIf(!m.Comment.empty(), "metadata", "comment=" + m.Comment);
        applyIf(!m.Album.empty(), "metadata", "album=" + m.Album);
        applyIf(!m.Genre.empty(), "metadata", "genre=" + m.Genre);

        ApplyLines(task, groups.size);
        applyIf(!o.FrameSize.empty(), "s", o.FrameSize);
        ApplyLines(task, groups.filter);
        applyIf(!o.VideoFilters.empty(), "vfilters", o.VideoFilters);
        // The hook is connected before the output is opened, while the task is still being set up.
        if (o.HookFrames)
            task.ConnectHook();

        if (task.OpenOutput(name, o.JoinInputs) >= 0) {
            // These lines are held back until the output has been opened; they are skipped when
            // opening fails.
            ApplyLines(task, groups.newStream);
            // Copied pictures are never decoded: such a task has nothing to preview, whatever the
            // other tasks of the run show.
            if (o.VideoCodec == "copy") {
                std::lock_guard lock(terminateLock_);
                // The mark outlasts this call: ApplyPreviewFlags reads it, so turning the preview
                // on later leaves this task without one.
                copiesVideo_[size_t(index)] = true;
                task.SetPreviewFlags(false, false);
            }
            return true;
        }
        lastFailure_ = task.ErrorText();
    } catch (const std::exception& error) {
        lastFailure_ = error.what();
    }
    o = TOutputOptions();
    return false;
}

void TCustomConverter::ReadOutputOptions(int index, int output, TOutputOptions& options) const
{
    const TTask* task = TaskAt(index);
    // An output number out of range gives default options, whereas a bad task index throws in
    // TaskAt.
    options = output >= 0 && output < MaxFilesPerTask ? task->OutputOptions[size_t(output)] : TOutputOptions();
}

int TCustomConverter::NumberOfTasks() const
{
    return int(tasks_.size());
}

void TCustomConverter::ClearTasks()
{
    {
        std::lock_guard lock(terminateLock_);
        // A finished run may be cleared although working_ is still set; one with tasks left to end
        // may not.
        if (working_ && !allDone_)
            throw EngineException("Cannot ClearTasks while working.");
    }
    std::lock_guard lock(terminateLock_);
    tasks_.clear();
    runStarted_.clear();
    copiesVideo_.clear();
    lastFailure_.clear();
    // Dropping working_ here is what lets StartTask and OpenRun pass their guard again.
    working_ = allDone_ = threaded_ = openRun_ = runClosed_ = false;
    finishedCount_ = pendingCount_ = 0;
    nextTask_ = -1;
}

void TCustomConverter::RemoveTask(int index)
{
    GuardLoading("RemoveTask", index);
    // Called for its range check alone: the erase below needs a valid index.
    TaskAt(index);
    std::lock_guard lock(terminateLock_);
    // The tasks after it would change their numbers under a running batch.
    if (working_ && index != int(tasks_.size()) - 1)
        throw EngineException("Cannot RemoveTask while working.");
    tasks_.erase(tasks_.begin() + index);
    // In an open run just the last task can be removed, so shortening drops exactly its flag.
    // Outside a run the flags carry no meaning, since OpenRun sets them all anew.
    runStarted_.resize(tasks_.size());
    // These flags must move with their tasks: removing task 1 of 3 makes the flag of task 2 the
    // flag of the new task 1.
    copiesVideo_.erase(copiesVideo_.begin() + index);
    Renumber(size_t(index));
}

void TCustomConverter::StartTask(int threadCount)
{
    Guard("StartTask");
    // The lock stays held while the first tasks start, so one that ends quickly waits in TaskEnded
    // and cannot start a next task in the middle of this loop.
    std::unique_lock lock(terminateLock_);
    openRun_ = runClosed_ = false;
    finishedCount_ = 0;
    nextTask_ = 0;
    pendingCount_ = NumberOfTasks();
    allDone_ = false;
    // Zero threads means inline: the tasks run one after another in the calling thread.
    threaded_ = threadCount > 0;
    threadCount_ = threadCount;
    working_ = true;
    startingThread_ = std::this_thread::get_id();
    if (tasks_.empty()) {
        // Nothing to run: the run is over at once.
        allDone_ = true;
        lock.unlock();
        DeliverTerminate(TTerminateInfo{-1, true, false, {}});
        return;
    }
    int started = 0;
    // With 5 tasks and 2 threads the loop starts two and leaves three pending, which TaskEnded
    // starts one by one. Inline, the loop itself runs all of them, and StopAll ends it by setting
    // pendingCount_ to 0.
    while (pendingCount_ > 0) {
        StartNext();
        if (threaded_ && ++started >= threadCount)
            break;
    }
}

void TCustomConverter::OpenRun()
{
    Guard("OpenRun");
    std::lock_guard lock(terminateLock_);
    openRun_ = true;
    runClosed_ = false;
    finishedCount_ = 0;
    // No next task and nothing pending: in an open run the caller picks each task through RunOne,
    // and TaskEnded starts none itself.
    nextTask_ = -1;
    pendingCount_ = 0;
    allDone_ = false;
    // Sends the end events through the delivery thread, whichever thread makes the calls.
    threaded_ = true;
    threadCount_ = 0;
    working_ = true;
    startingThread_ = std::this_thread::get_id();
    runStarted_.assign(tasks_.size(), false);
}

void TCustomConverter::RunOne(int index, const TTaskThreads& threads)
{
    std::lock_guard lock(terminateLock_);
    if (!openRun_ || runClosed_ || allDone_)
        throw EngineException("RunOne needs an open run.");
    TTask* task = TaskAt(index);
    if (runStarted_[size_t(index)])
        throw EngineException(Printf("Task %d has started already.", index));
    // Marked before the start, so that from here on GuardLoading refuses changes to this task and
    // a second RunOne for it throws.
    runStarted_[size_t(index)] = true;
    task->SetThreads(threads);
    task->ProgressInterval = int64_t(progressInterval_) * 1000;
    task->Start(true, ThreadPriority);
}

void TCustomConverter::CloseRun()
{
    std::lock_guard lock(terminateLock_);
    if (!openRun_ || runClosed_)
        return;
    runClosed_ = true;
    // If the last task ended before the run was closed, no further TaskEnded will come, so the end
    // has to be checked here as well.
    EndOpenRunIfDone();
}

bool TCustomConverter::RunOpen() const
{
    std::lock_guard lock(const_cast<std::recursive_mutex&>(terminateLock_));
    return openRun_ && working_ && !runClosed_;
}

void TCustomConverter::EndOpenRunIfDone()
{
    // Callers hold terminateLock_. Tasks that were never started count in the total too, so the
    // run is over only when as many tasks have ended as the list holds. allDone_ keeps the final
    // event, with index -1, to one per run.
    if (runClosed_ && !allDone_ && finishedCount_ >= NumberOfTasks()) {
        allDone_ = true;
        DeliverTerminate(TTerminateInfo{-1, true, false, {}});
    }
}

// Caller holds terminateLock_.
void TCustomConverter::StartNext()
{
    TTask* task = tasks_[size_t(nextTask_)].get();
    // Both counters move before Start: an inline task has already passed through TaskEnded when
    // Start returns, and that reads pendingCount_.
    --pendingCount_;
    ++nextTask_;
    task->ProgressInterval = int64_t(progressInterval_) * 1000;
    task->Start(threaded_, ThreadPriority);
}

void TCustomConverter::PauseAll()
{
    for (auto& task : tasks_)
        task->Pause();
}

void TCustomConverter::ResumeAll()
{
    for (auto& task : tasks_)
        task->Resume();
}

void TCustomConverter::StopAll(bool wait)
{
    {
        std::lock_guard lock(terminateLock_);
        // With nothing pending, a task that ends from now on starts no successor. Closing an open
        // run makes RunOne refuse in the same way.
        pendingCount_ = 0;
        if (openRun_ && !runClosed_) {
            runClosed_ = true;
            EndOpenRunIfDone();
        }
    }
    // terminateLock_ is released by now. Waiting for a task with it held would deadlock, because
    // the task needs it in TaskEnded.
    for (auto& task : tasks_) {
        if (DiscardStoppedOutputs)
            task->DiscardWhenStopped();
        // All tasks are told to stop before any is waited for, so they wind down side by side and
        // not one after the other.
        task->Stop(false);
    }
    if (wait)
        for (auto& task : tasks_)
            task->Stop(true);
}

void TCustomConverter::StopTask(int index, bool wait)
{
    // pendingCount_ is left alone: in a threaded run the end of this task still starts the next
    // one.
    TTask* task = TaskAt(index);
    if (DiscardStoppedOutputs)
        task->DiscardWhenStopped();
    task->Stop(wait);
}

std::string TCustomConverter::LastFailure() const
{
    return lastFailure_;
}

void TCustomConverter::SetPreview(bool value)
{
    preview_ = value;
    ApplyPreviewFlags();
}

void TCustomConverter::SetPreviewBitmap(bool value)
{
    previewBitmap_ = value;
    ApplyPreviewFlags();
}

void TCustomConverter::ApplyPreviewFlags()
{
    for (size_t i = 0; i < tasks_.size(); ++i) {
        // Both flags stay off for a task that copies its video, whatever the converter's settings
        // say.
        const bool copies = i < copiesVideo_.size() && copiesVideo_[i];
        tasks_[i]->SetPreviewFlags(preview_ && !copies, previewBitmap_ && !copies);
    }
}

void TCustomConverter::SetProgressInterval(int milliseconds)
{
    // 100 ms is the floor, for zero and negative values too. Tasks take the interval over when
    // they start, so one already running keeps its old one.
    progressInterval_ = milliseconds <= 100 ? 100 : milliseconds;
}

void TCustomConverter::HookFrame(TTask&, THookInfo& info)
{
    // One lock for all tasks: handlers of parallel tasks run one at a time, in the thread that
    // calls, and a slow handler holds up the others.
    std::lock_guard lock(hookLock_);
    if (OnCustomHook)
        OnCustomHook(this, &info);
}

void TCustomConverter::ReportPreview(TTask&, const TPreviewInfo& info)
{
    if (!OnPreviewBitmap)
        return;
    // Here the report goes to reports_ and comes back through DeliverPreview; otherwise the
    // handler runs right in the reporting thread. Both ways take previewLock_.
    if (TriggerEventInMainThread) {
        reports_->PutPreview(info);
        return;
    }
    std::lock_guard lock(previewLock_);
    OnPreviewBitmap(this, info);
}

bool TCustomConverter::WantsPreviewBitmaps() const
{
    return bool(OnPreviewBitmap);
}

void TCustomConverter::ReportProgress(TTask& task, const TProgressInfo& info, const std::string& line)
{
    // Called in the reporting thread and outside progressLock_, whatever TriggerEventInMainThread
    // says, so the handler must cope with calls from several tasks at once.
    if (OnProgressLine)
        OnProgressLine(this, task.TaskIndex, line);
    if (!OnProgress)
        return;
    if (TriggerEventInMainThread) {
        reports_->PutProgress(info);
        return;
    }
    std::lock_guard lock(progressLock_);
    OnProgress(this, &info);
}

void TCustomConverter::DeliverProgress(const TProgressInfo& info)
{
    // Read at delivery time: a handler cleared after the run gets nothing.
    std::lock_guard lock(progressLock_);
    if (auto handler = OnProgress.Get())
        handler(this, &info);
}

void TCustomConverter::DeliverPreview(const TPreviewInfo& info)
{
    std::lock_guard lock(previewLock_);
    if (auto handler = OnPreviewBitmap.Get())
        handler(this, info);
}

void TCustomConverter::FlushReports()
{
    if (!TriggerEventInMainThread)
        return;  // delivered in the reporting threads, before their tasks ended
    Dispatcher& dispatcher = Dispatcher::Current();
    // The main thread delivers directly. Another thread goes through the dispatcher, and only when
    // something is waiting, which spares an idle round trip.
    if (dispatcher.IsMainThread())
        reports_->Deliver();
    else if (reports_->Waiting())
        dispatcher.RunInMainThread([this] { reports_->Deliver(); });
}

void TCustomConverter::TaskEnded(TTask& task)
{
    std::lock_guard lock(terminateLock_);
    // The task's own event is handed over before the counting, so it precedes the final event of
    // the run.
    DeliverTerminate(TTerminateInfo{task.TaskIndex, task.Completed(), task.Failed(), task.FailureText()});
    ++finishedCount_;
    if (openRun_) {
        // With 3 tasks on 2 threads, the first end starts the third task, the second finds nothing
        // pending and 2 of 3 finished, and the third reaches 3 and sends the final event. In an
        // inline run the loop in StartTask does the starting.
        EndOpenRunIfDone();
    } else if (pendingCount_ < 1) {
        if (finishedCount_ >= NumberOfTasks() && !allDone_) {
            allDone_ = true;
            DeliverTerminate(TTerminateInfo{-1, true, false, {}});
        }
    } else if (threaded_) {
        StartNext();
    }
}

void TCustomConverter::DeliverTerminate(const TTerminateInfo& info)
{
    if (!OnTerminate)
        return;
    // An inline run reports in the thread that started it; everything else goes through the
    // delivery thread so that the ending task never waits for the handler.
    if (!threaded_ && std::this_thread::get_id() == startingThread_) {
        FlushReports();
        // A copy: the last call comes after the run is over, when the handler may replace itself.
        if (auto handler = OnTerminate.Get())
            handler(this, info);
        return;
    }
    std::lock_guard lock(deliveryMutex_);
    deliveries_.push_back(info);
    // The thread is created with the first event and kept until the destructor. The test is made
    // under deliveryMutex_, so two tasks ending together cannot create two.
    if (!deliveryThread_.joinable())
        deliveryThread_ = std::thread([this] { RunDeliveries(); });
    deliveryChanged_.notify_all();
}

void TCustomConverter::RunDeliveries()
{
    std::unique_lock lock(deliveryMutex_);
    for (;;) {
        // Quitting wakes the thread, but it returns only once the queue is empty.
        deliveryChanged_.wait(lock, [this] { return deliveryQuit_ || !deliveries_.empty(); });
        if (deliveries_.empty())
            return;
        const TTerminateInfo info = deliveries_.front();
        deliveries_.pop_front();
        deliveryBusy_ = true;
        // Unlocked while the handler runs: ending tasks queue their events holding terminateLock_,
        // and would otherwise block with it until the handler returned.
        lock.unlock();
        // Read at delivery time: a handler cleared after the run (a window going away) gets nothing.
        Dispatcher& dispatcher = Dispatcher::Current();
        auto deliver = [&] {
            FlushReports();  // a task's last reports come before its end
            if (auto handler = OnTerminate.Get())
                handler(this, info);
        };
        // deliver refers to locals of this loop, so the call has to last until it has run. That
        // also keeps the events in order, one at a time.
        if (TriggerEventInMainThread)
            dispatcher.RunInMainThread(deliver);
        else
            deliver();
        // Locked again before the flag falls, because the destructor reads the flag and the queue
        // together under this mutex.
        lock.lock();
        deliveryBusy_ = false;
    }
}
