// TConverter: the one object through which the application converts files. It keeps a list of
// tasks built from option records, runs them inline or on worker threads, and reports through
// four events: OnCustomHook (task thread), OnPreviewBitmap and OnProgress (main thread when
// TriggerEventInMainThread), and OnTerminate (once per task, then once with Task -1).
//
// Progress and previews never hold up a task: with TriggerEventInMainThread they are posted to the
// main thread, and a task's records the main thread has not taken yet give way to its newer ones
// (a copy of the picture travels with a preview). Each task's last records arrive before its
// OnTerminate. Without TriggerEventInMainThread they are called in the reporting thread. Only the
// frame hook runs in the task's thread and holds it until it returns.
//
// A run is either started whole (StartTask: the tasks in index order, threadCount at a time) or
// fed by its caller (OpenRun, then RunOne per task as the caller decides, CloseRun when nothing
// more comes). An open run takes new tasks while it runs; a task it has started is never changed.
//
// Handlers are set only while no run is in progress: before StartTask, or once the run is over
// (AllDone). Setting one during a run throws EngineException and keeps the old handler, so a
// worker never reads a handler while another thread replaces it. The handlers of one kind never
// overlap: each kind is called under its own lock.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ConverterOptions.h"
#include "EngineException.h"
#include "TaskEvents.h"
#include "TaskOwner.h"
#include "ThreadPriority.h"

class TTask;
class TCustomConverter;
class TPostedReports;

// One handler of the converter; assigned like a std::function, but only while nothing runs.
template <class Signature>
class TConverterEvent {
public:
    using Function = std::function<Signature>;
    TConverterEvent(const TCustomConverter& owner, const char* name) : owner_(owner), name_(name) {}
    TConverterEvent(const TConverterEvent&) = delete;
    TConverterEvent& operator=(const TConverterEvent&) = delete;

    TConverterEvent& operator=(Function handler);
    explicit operator bool() const
    {
        std::lock_guard lock(lock_);
        return bool(handler_);
    }
    // Calls the handler; for the tasks of a run, during which it cannot change.
    template <class... Args>
    void operator()(Args&&... args) const
    {
        handler_(std::forward<Args>(args)...);
    }
    // A copy taken under the slot's lock, for callers that may overlap a setter (after a run).
    Function Get() const
    {
        std::lock_guard lock(lock_);
        return handler_;
    }

private:
    const TCustomConverter& owner_;
    const char* name_;
    mutable std::mutex lock_;
    Function handler_;
};


class TCustomConverter : private ITaskOwner {
public:
    TCustomConverter();
    virtual ~TCustomConverter();
    TCustomConverter(const TCustomConverter&) = delete;
    TCustomConverter& operator=(const TCustomConverter&) = delete;

    bool LibrariesLoaded() const;
    bool LoadLibraries(const std::string& folder);

    int AddTask(const std::string& fileName, const TInputOptions* options = nullptr);
    bool AddInputFile(int task, const std::string& fileName, const TInputOptions* options = nullptr);
    bool SetOutputFile(int task, const std::string& fileName, const TOutputOptions* options = nullptr);
    void ReadOutputOptions(int task, int output, TOutputOptions& options) const;
    int NumberOfTasks() const;
    // Reports and end events of the cleared tasks still on their way are delivered all the same.
    void ClearTasks();
    void RemoveTask(int task);
    void StartTask(int threadCount);
    // A threaded run in which nothing starts by itself. Tasks may be added (and the one added last
    // removed again) while it is open; each starts with RunOne. Its end event (Task -1) comes once
    // CloseRun or StopAll has closed it and every task has ended; tasks never started end as
    // stopped.
    void OpenRun();
    // Starts a task of the open run that has not started yet, its decoders and scaler with the
    // threads given (0: the engine's choice); throws otherwise.
    void RunOne(int task, const TTaskThreads& threads = {});
    // No more tasks come: the run ends when the last one does (at once when none is left).
    void CloseRun();
    bool RunOpen() const;
    void PauseAll();
    void ResumeAll();
    void StopAll(bool wait);
    // Stops one task, the others go on; one not started yet ends as stopped.
    void StopTask(int task, bool wait);
    std::string LastFailure() const;

    // Published properties.
    std::string About;
    static constexpr const char* Version = "3.2";
    bool Preview() const { return preview_; }
    void SetPreview(bool value);
    bool PreviewBitmap() const { return previewBitmap_; }
    void SetPreviewBitmap(bool value);
    int ProgressInterval() const { return progressInterval_; }
    void SetProgressInterval(int milliseconds);
    TThreadPriority ThreadPriority = tpNormal;
    // Stopped tasks delete what they wrote instead of leaving it under the output's name.
    bool DiscardStoppedOutputs = false;
    bool TriggerEventInMainThread = true;

    TConverterEvent<void(TCustomConverter* sender, PHookInfo info)> OnCustomHook{*this, "OnCustomHook"};
    TConverterEvent<void(TCustomConverter* sender, const TPreviewInfo& info)> OnPreviewBitmap{*this, "OnPreviewBitmap"};
    TConverterEvent<void(TCustomConverter* sender, const TProgressInfo* info)> OnProgress{*this, "OnProgress"};
    TConverterEvent<void(TCustomConverter* sender, const TTerminateInfo& info)> OnTerminate{*this, "OnTerminate"};
    // The progress report's text line, in the task's thread: for command-line front ends, which
    // print it as it comes.
    TConverterEvent<void(TCustomConverter* sender, int task, const std::string& line)> OnProgressLine{
        *this, "OnProgressLine"};

    // Run state, for the application and the tests.
    bool Working() const;
    bool AllDone() const;
    // From StartTask until every task has ended; handlers cannot be set meanwhile.
    bool RunInProgress() const;

protected:
    // Ends and frees every task, waiting for each; the most derived destructor calls it first.
    void StopAllTasks();

    // Called by tasks in their own threads.
    void HookFrame(TTask& task, THookInfo& info) override;
    bool WantsPreviewBitmaps() const override;
    void ReportPreview(TTask& task, const TPreviewInfo& info) override;
    void ReportProgress(TTask& task, const TProgressInfo& info, const std::string& line) override;
    void TaskEnded(TTask& task) override;

private:
    void Guard(const char* operation) const;
    // As Guard, but an open run may still be given new tasks, or change one it has not started.
    void GuardLoading(const char* operation, int task) const;
    // Caller holds terminateLock_: an open, closed run whose tasks have all ended is over.
    void EndOpenRunIfDone();
    void StartNext();
    // Stores an input's record in its slot and applies its options; the name to open.
    std::string ApplyInputOptions(TTask& task, int slot, const std::string& fileName, const TInputOptions* options);
    void ApplyLines(TTask& task, const std::vector<std::pair<std::string, std::string>>& lines);
    void DeliverProgress(const TProgressInfo& info);
    void DeliverPreview(const TPreviewInfo& info);
    // Delivers the reports still on their way; an end event calls it before its handler.
    void FlushReports();
    void DeliverTerminate(const TTerminateInfo& info);
    void RunDeliveries();
    void Renumber(size_t from);
    // Each task's preview switches from the converter's, off for tasks that copy their pictures.
    void ApplyPreviewFlags();
    TTask* TaskAt(int index) const;

    std::vector<std::unique_ptr<TTask>> tasks_;
    std::string lastFailure_;
    bool preview_ = false;
    bool previewBitmap_ = false;
    int progressInterval_ = 500;

    // One lock per event kind: the handlers of one kind never overlap.
    std::mutex hookLock_, previewLock_, progressLock_;
    // Progress and previews posted to the main thread; shared with the posted calls.
    std::shared_ptr<TPostedReports> reports_;
    std::recursive_mutex terminateLock_;  // also guards the run state below; TaskEnded may start the next task

    int finishedCount_ = 0;
    int nextTask_ = -1;
    int pendingCount_ = 0;
    bool allDone_ = false;
    bool threaded_ = false;
    bool working_ = false;
    int threadCount_ = 0;
    // An open run (OpenRun): fed by RunOne until closed; which of its tasks have started.
    bool openRun_ = false;
    bool runClosed_ = false;
    std::vector<bool> runStarted_;
    // By task: its output copies the pictures, so it never previews. Changed in the main thread.
    std::vector<bool> copiesVideo_;
    std::thread::id startingThread_;

    // OnTerminate deliveries of threaded runs go through one thread, in the order tasks ended,
    // so that an ending task never waits for the handler.
    std::mutex deliveryMutex_;            // guards deliveries_, deliveryBusy_, deliveryQuit_
    std::condition_variable deliveryChanged_;
    std::deque<TTerminateInfo> deliveries_;
    bool deliveryBusy_ = false;
    bool deliveryQuit_ = false;
    std::thread deliveryThread_;
};

template <class Signature>
TConverterEvent<Signature>& TConverterEvent<Signature>::operator=(Function handler)
{
    if (owner_.RunInProgress())
        throw EngineException(std::string("Cannot set ") + name_ + " while working.");
    Function old;
    {
        std::lock_guard lock(lock_);
        old.swap(handler_);
        handler_ = std::move(handler);
    }
    return *this;  // the old handler goes outside the lock: it may own what a handler needs
}

class TConverter : public TCustomConverter {
public:
    using TCustomConverter::TCustomConverter;
    // The task threads call back into this object: they end before its type unwinds.
    ~TConverter() override { StopAllTasks(); }
};
