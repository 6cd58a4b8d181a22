// TNoticeQueue: ring of ten slots with a read and a write index; equal indexes mean empty.
#include "NoticeQueue.h"

#include <chrono>

void TNoticeQueue::Write(const TPlayerNotice& notice)
{
    std::lock_guard lock(lock_);
    // Adding SlotCount - 1 avoids a negative remainder: write index 0 gives slot 9.
    const int newest = (writeIndex_ + SlotCount - 1) % SlotCount;
    // In an empty ring the newest slot has already been read, and replacing it would lose the
    // notice.
    if (readIndex_ != writeIndex_ && slots_[newest].Kind == notice.Kind &&
        slots_[newest].Generation == notice.Generation) {
        slots_[newest] = notice;
    } else {
        slots_[writeIndex_] = notice;
        writeIndex_ = (writeIndex_ + 1) % SlotCount;
        // Equal indexes would read as empty, so the oldest notice gives way; at most nine are
        // held.
        if (writeIndex_ == readIndex_)
            readIndex_ = (readIndex_ + 1) % SlotCount;
    }
    pending_ = true;
    pendingChanged_.notify_all();
}

std::optional<TPlayerNotice> TNoticeQueue::Read()
{
    std::lock_guard lock(lock_);
    if (readIndex_ == writeIndex_)
        return std::nullopt;
    const TPlayerNotice notice = slots_[readIndex_];
    readIndex_ = (readIndex_ + 1) % SlotCount;
    // Stays set until the last notice is read, so a waiting reader returns at once while more
    // remain.
    if (readIndex_ == writeIndex_)
        pending_ = false;
    return notice;
}

bool TNoticeQueue::WaitPending(int timeoutMs)
{
    std::unique_lock lock(lock_);
    return pendingChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return pending_; });
}

bool TNoticeQueue::Pending() const
{
    std::lock_guard lock(lock_);
    return pending_;
}
