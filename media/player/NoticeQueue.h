// TNoticeQueue: the player's ten-slot notification queue. Like notices written one after another
// coalesce into the newest; a full queue drops its oldest notice. Any thread writes; one reads.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

#include "PlayerTypes.h"

class TNoticeQueue {
public:
    static constexpr int SlotCount = 10;

    void Write(const TPlayerNotice& notice);
    std::optional<TPlayerNotice> Read();
    // Waits until a notice is pending or timeoutMs has passed; true when one is pending.
    bool WaitPending(int timeoutMs);
    bool Pending() const;

private:
    mutable std::mutex lock_;  // NoticeLock: guards everything below
    std::condition_variable pendingChanged_;
    TPlayerNotice slots_[SlotCount];
    int readIndex_ = 0;
    int writeIndex_ = 0;
    bool pending_ = false;     // NoticePending
};
