// Progress and preview reports posted to the main thread, newest per task.
#include "PostedReports.h"

#include <algorithm>

#include "Dispatcher.h"
#include "EngineLog.h"

// Hands task threads' newest records to the sink's handlers in the main thread. The Put methods
// store a record in its task's entry under mutex_ and call Schedule, which posts a call to Run or,
// in the main thread, delivers directly. Run swaps entries_ out in batches until none is left, so
// handlers run without mutex_ and threads can keep reporting. Where both locks are needed, gate_
// is taken before mutex_.
std::shared_ptr<TPostedReports> TPostedReports::Make(TSink sink)
{
    return std::shared_ptr<TPostedReports>(new TPostedReports(std::move(sink)));
}

// The reference holds only until the next push_back or swap, so callers use it at once under the
// same lock. Tasks reporting as 2, 0, 2 leave two entries, 2 then 0.
TPostedReports::TEntry& TPostedReports::EntryOf(int task)
{
    auto found = std::find_if(entries_.begin(), entries_.end(), [task](const TEntry& e) { return e.task == task; });
    if (found != entries_.end())
        return *found;
    entries_.push_back(TEntry{task, {}, {}});
    return entries_.back();
}

void TPostedReports::PutProgress(const TProgressInfo& info)
{
    std::unique_lock lock(mutex_);
    EntryOf(info.Task).progress = info;
    Schedule(lock);
}

void TPostedReports::PutPreview(const TPreviewInfo& info)
{
    // Copied before the lock: the main thread need not wait for a large picture.
    TPicture copy{info, info.Picture ? *info.Picture : Bitmap()};
    // Cleared because the task's picture may be reused before delivery; Run points it at the copy.
    copy.info.Picture = nullptr;
    std::unique_lock lock(mutex_);
    EntryOf(info.Task).preview = std::move(copy);
    Schedule(lock);
}

void TPostedReports::Schedule(std::unique_lock<std::mutex>& lock)
{
    Dispatcher& dispatcher = Dispatcher::Current();
    if (dispatcher.IsMainThread()) {
        // Released first, as Run locks mutex_ again and a handler may report from inside it.
        lock.unlock();
        Deliver();
        return;
    }
    if (queued_)
        return;
    queued_ = true;
    lock.unlock();
    dispatcher.Post([self = shared_from_this()] {
        {
            std::lock_guard lock(self->mutex_);
            // Cleared before Run takes its batch, so a record arriving later posts a new call
            // instead of being left waiting.
            self->queued_ = false;
        }
        self->Run(true);
    });
}

bool TPostedReports::Waiting() const
{
    std::lock_guard lock(mutex_);
    return !entries_.empty();
}

void TPostedReports::Deliver()
{
    Run(false);
}

void TPostedReports::Run(bool posted)
{
    std::lock_guard gate(gate_);
    // gate_ lets its own thread in again, so this flag is what stops a nested delivery.
    if (delivering_ || closed_)
        return;
    delivering_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{delivering_};
    // A handler's exception reaches a caller in the main thread; nobody waits for a posted call,
    // so there it goes to the log.
    auto call = [this, posted](const auto& handler, const auto& value, const char* name) {
        if (!posted)
            return handler(value);
        try {
            handler(value);
        } catch (const std::exception& error) {
            TEngineLogger::Instance().Log(this, llError, std::string("Error occurs ") + name + ": " + error.what());
        }
    };
    for (;;) {
        std::vector<TEntry> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(entries_);
        }
        if (batch.empty())
            return;
        for (TEntry& entry : batch) {
            if (entry.progress && sink_.progress && !closed_)
                call(sink_.progress, *entry.progress, "OnProgress");
            if (entry.preview && sink_.preview && !closed_) {
                // Set only now: the entry may have moved since it was stored, but batch keeps its
                // address fixed during the call.
                entry.preview->info.Picture = &entry.preview->picture;
                call(sink_.preview, entry.preview->info, "OnPreviewBitmap");
            }
            if (closed_)
                return;  // a handler ended the converter
        }
    }
}

void TPostedReports::Close()
{
    std::lock_guard gate(gate_);
    closed_ = true;
    std::lock_guard lock(mutex_);
    entries_.clear();
}
