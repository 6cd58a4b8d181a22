// TTask: one task of the converter. Adds to the transcoding task the option records it was built
// from, a media-information reader per input, and the thread machinery: start inline or on a
// worker, pause, stop, and an end sequence that runs exactly once.
#pragma once

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "BitmapConverter.h"
#include "ConverterOptions.h"
#include "CustomTask.h"
#include "PreviewWindow.h"
#include "TaskOwner.h"
#include "ThreadPriority.h"

class TAVProbe;

class TTask : public TCustomTask {
public:
    explicit TTask(ITaskOwner& owner);
    ~TTask() override;

    std::array<TInputOptions, MaxFilesPerTask> InputOptions;
    std::array<TOutputOptions, MaxFilesPerTask> OutputOptions;

    // Opens an input and attaches a media-information reader to it.
    bool OpenInputWithReader(const std::string& fileName);
    TAVProbe* Reader(int input) const;

    // Starts the task: on a worker thread of the given priority, or to its end in this thread.
    // A task that is running or has ended stays as it is.
    void Start(bool threaded, TThreadPriority priority);
    // Asks the task to stop. A task that never started ends at once through a short-lived thread.
    // With wait, returns when it has ended; the main thread keeps serving main-thread calls.
    void Stop(bool wait);
    void Pause();
    void Resume();

    bool Running() const;
    bool Ended() const;

    // Frame hook wiring (SetOutputFile with HookFrames) and the preview flags, changed under the
    // lock all tasks share.
    void ConnectHook() { hookConnected_ = true; }
    void SetPreviewFlags(bool preview, bool previewBitmap);

protected:
    void WaitWhilePaused() override;
    bool HasFrameHook() const override { return hookConnected_; }
    void HookFrame(AVFrame* frame, int64_t frameNo, int64_t timeUs, const PictureTurn& turn) override;
    bool HasPostHooks() const override;
    void PreviewFrame(const AVFrame* frame, int64_t frameNo, int64_t timeUs) override;
    void WakePausedStages() override;

private:
    // The floating window's newest picture on its way to the main thread, shared with the posted
    // call that shows it, which may come after the task is gone.
    struct TWindowPost {
        std::mutex mutex;                 // guards picture, frameNo, caption, queued
        Bitmap picture;
        int frameNo = 0;
        std::string caption;
        bool queued = false;              // a posted call will show the picture above
        // Under the preview-flags lock: the task while it lives, and whether a window was made.
        TTask* task = nullptr;
        bool windowWanted = false;
        std::unique_ptr<IPreviewWindow> window;  // main thread only
    };
    // Main thread: shows the picture waiting in post, if any and if its task still wants it.
    static void ShowInWindow(const std::shared_ptr<TWindowPost>& post);

    void RunBody();
    void EndSequence();
    void EndWithFailure(const std::string& text);
    void WaitPumping(const std::function<bool()>& done);

    // The lock every task takes around its preview flags.
    static std::mutex& PreviewFlagsLock();

    ITaskOwner& owner_;
    std::array<std::unique_ptr<TAVProbe>, MaxFilesPerTask> readers_;

    mutable std::mutex stateMutex_;      // guards the flags and threads below
    std::condition_variable stateChanged_;
    bool running_ = false;
    bool ended_ = false;
    bool paused_ = false;
    bool threadDone_ = true;
    bool endDone_ = true;
    bool endStarted_ = false;
    std::thread worker_;
    std::thread terminator_;

    // The run's threads only: the hook's under the task's hook lock, the preview's under its
    // preview lock.
    bool hookConnected_ = false;
    BitmapConverter hookConverter_;
    BitmapConverter previewConverter_;
    int64_t lastPreviewUs_ = -1;
    const std::shared_ptr<TWindowPost> windowPost_;

    // Guarded by the converter's shared preview-flags lock.
    bool preview_ = false;
    bool previewBitmap_ = false;
};
