// TPostedReports: progress records and preview pictures on their way from task threads to the
// main thread. A task thread leaves its newest record (and a copy of its newest picture) and goes
// on at once; a call posted to the main thread delivers whatever is waiting. Reports of one task
// that the main thread has not taken yet are replaced by newer ones: the window only ever shows
// the latest state, so a busy main thread sees fewer records, never older ones.
//
// Shared with the posted calls: one still queued when the converter is gone finds it closed.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Bitmap.h"
#include "ConverterOptions.h"
#include "TaskEvents.h"

class TPostedReports : public std::enable_shared_from_this<TPostedReports> {
public:
    // Where Deliver hands the reports, in the main thread.
    struct TSink {
        std::function<void(const TProgressInfo&)> progress;
        std::function<void(const TPreviewInfo&)> preview;
    };
    static std::shared_ptr<TPostedReports> Make(TSink sink);

    // Any thread. Keeps info as its task's newest record and sees that a delivery is on its way;
    // from the main thread it delivers at once (with everything still waiting, first).
    void PutProgress(const TProgressInfo& info);
    // Same for a preview; the picture is copied, as the task reuses its own.
    void PutPreview(const TPreviewInfo& info);

    // Main thread: delivers everything waiting, task by task in the order they first reported.
    // A handler that pumps the main thread's queue does not deliver again inside itself: the
    // delivery that runs it goes on until nothing waits.
    void Deliver();
    bool Waiting() const;
    // After this nothing is delivered any more; waiting reports are dropped.
    void Close();

private:
    struct TPicture {
        TPreviewInfo info;
        Bitmap picture;
    };
    struct TEntry {
        int task = 0;
        std::optional<TProgressInfo> progress;
        std::optional<TPicture> preview;
    };

    explicit TPostedReports(TSink sink) : sink_(std::move(sink)) {}
    TEntry& EntryOf(int task);  // under mutex_
    // Posts one delivery unless one is already queued; at once in the main thread.
    void Schedule(std::unique_lock<std::mutex>& lock);
    void Run(bool posted);

    const TSink sink_;

    mutable std::mutex mutex_;           // guards entries_ and queued_; never held while a handler runs
    std::vector<TEntry> entries_;        // one per task with something waiting
    bool queued_ = false;                // a posted delivery has not started yet

    // Held by Deliver and Close: the converter goes only when no handler of it runs. Recursive,
    // as a handler may pump the queue (or end the converter) in the main thread.
    std::recursive_mutex gate_;          // guards delivering_ and closed_
    bool delivering_ = false;
    bool closed_ = false;
};
