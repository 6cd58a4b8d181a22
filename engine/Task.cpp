// Thread machinery, frame hook and preview of one converter task.
#include "Task.h"

#include <chrono>

#include "AVProbe.h"
#include "Dispatcher.h"
#include "EngineException.h"
#include "MediaApi.h"

namespace {
constexpr int64_t PreviewSpacingUs = 100000;
}

TTask::TTask(ITaskOwner& owner) : owner_(owner), windowPost_(std::make_shared<TWindowPost>())
{
    windowPost_->task = this;
    OnEnded = [this](TCustomTask&) { EndSequence(); };
    OnProgress = [this](const TProgressInfo& info, const std::string& line) { owner_.ReportProgress(*this, info, line); };
}

TTask::~TTask()
{
    // A running task is stopped and waited for; one that never started just goes, without an end
    // event for a task that was never part of a run.
    if (Running())
        Stop(true);
    if (worker_.joinable())
        worker_.join();
    if (terminator_.joinable())
        terminator_.join();
    // A picture still on its way finds no task; a window that was made goes in the main thread,
    // where it lives, and the task waits for that.
    bool windowWanted;
    {
        std::lock_guard lock(PreviewFlagsLock());
        windowPost_->task = nullptr;
        windowWanted = windowPost_->windowWanted;
    }
    if (windowWanted)
        Dispatcher::Current().RunInMainThread([post = windowPost_] { post->window.reset(); });
}

std::mutex& TTask::PreviewFlagsLock()
{
    static std::mutex lock;
    return lock;
}

bool TTask::OpenInputWithReader(const std::string& fileName)
{
    const int index = InputCount();
    if (!OpenInput(fileName))
        return false;
    auto reader = std::make_unique<TAVProbe>();
    reader->AttachContext(InputFormatContext(index));
    readers_[size_t(index)] = std::move(reader);
    return true;
}

TAVProbe* TTask::Reader(int input) const
{
    return input >= 0 && input < MaxFilesPerTask ? readers_[size_t(input)].get() : nullptr;
}

bool TTask::Running() const
{
    std::lock_guard lock(stateMutex_);
    return running_;
}

bool TTask::Ended() const
{
    std::lock_guard lock(stateMutex_);
    return ended_;
}

void TTask::Start(bool threaded, TThreadPriority priority)
{
    {
        std::lock_guard lock(stateMutex_);
        if (running_ || ended_)
            return;
    }
    if (OutputCount() == 0)
        return EndWithFailure("At least one output file must be specified");
    if (InputCount() == 0)
        return EndWithFailure("At least one input file must be specified");

    std::unique_lock lock(stateMutex_);
    running_ = true;
    if (!threaded) {
        lock.unlock();
        RunBody();
        return;
    }
    threadDone_ = false;
    if (worker_.joinable())
        worker_.join();
    worker_ = std::thread([this, priority] {
        ApplyThreadPriority(priority);
        RunBody();
    });
}

void TTask::RunBody()
{
    try {
        Run();
    } catch (const std::exception& error) {
        // Run ends with the end sequence itself; this only catches what escaped it.
        Log(llQuiet, error.what());
    }
    EndSequence();  // no-op when Run already ended the task
    std::lock_guard lock(stateMutex_);
    threadDone_ = true;
    stateChanged_.notify_all();
}

void TTask::EndWithFailure(const std::string& text)
{
    Log(llQuiet, text);
    MarkFailed(text);
    EndSequence();
}

void TTask::EndSequence()
{
    {
        std::lock_guard lock(stateMutex_);
        if (endStarted_)
            return;
        endStarted_ = true;
    }
    DiscardOutputFiles();  // a task that never ran; a run has settled its files already
    if (Dispatcher::Current().IsMainThread())
        ShowInWindow(windowPost_);  // an inline run's last picture comes before its end
    {
        std::lock_guard lock(stateMutex_);
        running_ = false;
        ended_ = true;
        stateChanged_.notify_all();
    }
    owner_.TaskEnded(*this);
}

void TTask::WaitPumping(const std::function<bool()>& done)
{
    Dispatcher& dispatcher = Dispatcher::Current();
    const bool mainThread = dispatcher.IsMainThread();
    std::unique_lock lock(stateMutex_);
    while (!done()) {
        stateChanged_.wait_for(lock, std::chrono::milliseconds(20));
        if (mainThread && !done()) {
            // A worker may be waiting for the main thread to run its event handler.
            lock.unlock();
            dispatcher.Pump();
            lock.lock();
        }
    }
}

void TTask::Stop(bool wait)
{
    std::unique_lock lock(stateMutex_);
    if (running_) {
        RequestStop();
        paused_ = false;
        stateChanged_.notify_all();
        const bool ownWorker = worker_.joinable() && worker_.get_id() != std::this_thread::get_id();
        lock.unlock();
        if (wait && ownWorker) {
            WaitPumping([this] { return threadDone_; });
            worker_.join();
        }
        return;
    }
    if (!ended_ && !endStarted_ && endDone_) {
        endDone_ = false;
        if (terminator_.joinable())
            terminator_.join();
        terminator_ = std::thread([this] {
            EndSequence();
            std::lock_guard guard(stateMutex_);
            endDone_ = true;
            stateChanged_.notify_all();
        });
    }
    lock.unlock();
    if (wait && terminator_.joinable() && terminator_.get_id() != std::this_thread::get_id())
        WaitPumping([this] { return endDone_; });
}

void TTask::Pause()
{
    std::lock_guard lock(stateMutex_);
    if (running_)
        paused_ = true;
}

void TTask::Resume()
{
    std::lock_guard lock(stateMutex_);
    paused_ = false;
    stateChanged_.notify_all();
}

void TTask::WaitWhilePaused()
{
    std::unique_lock lock(stateMutex_);
    stateChanged_.wait(lock, [this] { return !paused_ || StopRequested() || RunFailing(); });
}

void TTask::WakePausedStages()
{
    std::lock_guard lock(stateMutex_);
    stateChanged_.notify_all();
}

void TTask::SetPreviewFlags(bool preview, bool previewBitmap)
{
    {
        std::lock_guard lock(PreviewFlagsLock());
        preview_ = preview;
        previewBitmap_ = previewBitmap;
    }
    // The window closes before the switch returns (in the main thread, where it lives).
    if (!preview)
        Dispatcher::Current().RunInMainThread([post = windowPost_] { post->window.reset(); });
}

bool TTask::HasPostHooks() const
{
    std::lock_guard lock(PreviewFlagsLock());
    return preview_ || previewBitmap_;
}

void TTask::HookFrame(AVFrame* frame, int64_t frameNo, int64_t timeUs, const PictureTurn& turn)
{
    // The hook draws on the picture as shown: one stored sideways is turned upright and back.
    bool disable = false;
    if (!hookConverter_.Convert(*frame, turn)) {
        Log(llError, "Cannot initialize the toRGB conversion context");
        disable = true;
    } else {
        THookInfo info;
        info.Task = TaskIndex;
        info.Picture = &hookConverter_.Picture();
        info.FrameNo = int(frameNo);
        info.TimeUs = timeUs;
        try {
            owner_.HookFrame(*this, info);
        } catch (const std::exception& error) {
            Log(llError, std::string("Error occurs OnCustomHook: ") + error.what());
            info.WriteBack = false;
        }
        if (info.WriteBack && !PrivatePicture(frame, false)) {
            Log(llError, "hook buf malloc error.");
        } else if (info.WriteBack && !hookConverter_.ConvertBack(hookConverter_.Picture(), frame->data, frame->linesize, frame->format, turn)) {
            Log(llError, "Cannot initialize the fromRGB conversion context");
            disable = true;
        }
        disable = disable || info.DisableHook;
    }
    if (disable) {
        hookConnected_ = false;
        DisableVideoHooks();
    }
}

void TTask::PreviewFrame(const AVFrame* frame, int64_t frameNo, int64_t timeUs)
{
    // The flags are read and stored back under the shared lock, but the lock is not held while the
    // main thread runs the handler or the window: the main thread may be changing the flags.
    bool preview, previewBitmap;
    {
        std::lock_guard lock(PreviewFlagsLock());
        preview = preview_;
        previewBitmap = previewBitmap_;
    }
    if (!preview && !previewBitmap)
        return;
    const int64_t now = ff::av_gettime();
    if (lastPreviewUs_ >= 0 && now - lastPreviewUs_ <= PreviewSpacingUs)
        return;

    auto switchOff = [this](bool& flag) {
        std::lock_guard lock(PreviewFlagsLock());
        flag = false;
    };
    if (previewBitmap && owner_.WantsPreviewBitmaps()) {
        if (!previewConverter_.Convert(*frame)) {
            Log(llError, "Cannot initialize the toRGB conversion context");
            return switchOff(previewBitmap_);
        }
        owner_.ReportPreview(*this, TPreviewInfo{TaskIndex, &previewConverter_.Picture(), int(frameNo), timeUs});
        lastPreviewUs_ = now;
        return;
    }
    if (!preview)
        return;
    if (!previewConverter_.Convert(*frame)) {
        Log(llError, "Cannot initialize the toRGB conversion context");
        return switchOff(preview_);
    }
    // The window is the main thread's: the picture goes there as a copy, newest first, and the
    // task goes on at once.
    lastPreviewUs_ = now;
    Bitmap copy = previewConverter_.Picture();
    {
        std::lock_guard lock(windowPost_->mutex);
        TWindowPost& post = *windowPost_;
        post.picture = std::move(copy);
        post.frameNo = int(frameNo);
        post.caption = PreviewCaption(timeUs);
        if (post.queued)
            return;  // the call on its way shows this picture instead
        post.queued = true;
    }
    Dispatcher::Current().Post([post = windowPost_] { ShowInWindow(post); });
}

void TTask::ShowInWindow(const std::shared_ptr<TWindowPost>& post)
{
    Bitmap picture;
    int frameNo;
    std::string caption;
    {
        std::lock_guard lock(post->mutex);
        if (!post->queued)
            return;  // shown already
        post->queued = false;
        picture = std::move(post->picture);
        frameNo = post->frameNo;
        caption = std::move(post->caption);
    }
    {
        // Turned off, or the task gone, while this picture was on its way: no window comes back.
        std::lock_guard lock(PreviewFlagsLock());
        if (!post->task || !post->task->preview_)
            return;
        post->windowWanted = true;
    }
    if (!post->window) {
        if (auto factory = GetPreviewWindowFactory())
            post->window = factory();
    }
    if (post->window && !post->window->Show(picture, frameNo, caption)) {
        std::lock_guard lock(PreviewFlagsLock());
        if (post->task)
            post->task->preview_ = false;
    }
}
