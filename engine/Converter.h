// TConverter: the one object through which the application converts files. It keeps a list of
// tasks built from option records, runs them inline or on worker threads, and reports through
// four events: OnCustomHook (task thread), OnPreviewBitmap and OnProgress (main thread when
// TriggerEventInMainThread), and OnTerminate (once per task, then once with Task -1).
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
#include "TaskEvents.h"
#include "ThreadPriority.h"

class TTask;
class TCustomConverter;

using THookEvent = std::function<void(TCustomConverter* sender, PHookInfo info)>;
using TPreviewBitmapEvent = std::function<void(TCustomConverter* sender, const TPreviewInfo& info)>;
using TProgressEvent = std::function<void(TCustomConverter* sender, const TProgressInfo* info)>;
using TTerminateEvent = std::function<void(TCustomConverter* sender, const TTerminateInfo& info)>;

class TCustomConverter {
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
    void ClearTasks();
    void RemoveTask(int task);
    void StartTask(int threadCount);
    void PauseAll();
    void ResumeAll();
    void StopAll(bool wait);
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
    bool TriggerEventInMainThread = true;

    THookEvent OnCustomHook;
    TPreviewBitmapEvent OnPreviewBitmap;
    TProgressEvent OnProgress;
    TTerminateEvent OnTerminate;
    // The progress report's text line, in the task's thread: for command-line front ends, which
    // print it as it comes.
    std::function<void(TCustomConverter* sender, int task, const std::string& line)> OnProgressLine;

    // Run state, for the application and the tests.
    bool Working() const;
    bool AllDone() const;

protected:
    friend class TTask;
    // Called by tasks in their own threads.
    virtual void HookFrame(TTask& task, THookInfo& info);
    virtual void ReportPreview(TTask& task, const TPreviewInfo& info);
    virtual void ReportProgress(TTask& task, const TProgressInfo& info);
    virtual void TaskEnded(TTask& task);

    // The lock every task takes around its preview flags.
    static std::mutex& PreviewFlagsLock();

private:
    void Guard(const char* operation) const;
    void StartNext();
    void ApplyLines(TTask& task, const std::vector<std::pair<std::string, std::string>>& lines);
    void DeliverTerminate(const TTerminateInfo& info);
    void RunDeliveries();
    void Renumber();
    TTask* TaskAt(int index) const;

    std::vector<std::unique_ptr<TTask>> tasks_;
    std::string lastFailure_;
    bool preview_ = false;
    bool previewBitmap_ = false;
    int progressInterval_ = 500;

    // One lock per event kind: the handlers of one kind never overlap.
    std::mutex hookLock_, previewLock_, progressLock_;
    std::recursive_mutex terminateLock_;  // also guards the run state below; TaskEnded may start the next task

    int finishedCount_ = 0;
    int nextTask_ = -1;
    int pendingCount_ = 0;
    bool allDone_ = false;
    bool threaded_ = false;
    bool working_ = false;
    int threadCount_ = 0;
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

class TConverter : public TCustomConverter {
public:
    using TCustomConverter::TCustomConverter;
};
