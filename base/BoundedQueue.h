// TBoundedQueue: a first-in first-out hand-over between threads with a fixed capacity. A full
// queue makes its producer wait (back-pressure) until the consumer has taken it down to half, so a
// fast producer refills in bursts instead of waking for every item a slow consumer takes. A queue
// may likewise let a waiting consumer sleep until a batch has gathered (wakeMark); its producers
// call Wake before they may wait themselves. Close ends the stream, Abort drops everything and
// wakes every waiter at once, so no push or pop can block past the end of a run.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

template <class T>
class TBoundedQueue {
public:
    explicit TBoundedQueue(size_t capacity, size_t wakeMark = 1)
        : capacity_(capacity ? capacity : 1), refillMark_(capacity_ / 2),
          wakeMark_(std::clamp<size_t>(wakeMark, 1, capacity_))
    {
    }
    TBoundedQueue(const TBoundedQueue&) = delete;
    TBoundedQueue& operator=(const TBoundedQueue&) = delete;

    size_t Capacity() const { return capacity_; }

    // Waits for room. False, and the item dropped, once the queue is closed or aborted.
    bool Push(T&& item)
    {
        std::unique_lock lock(mutex_);
        if (items_.size() >= capacity_ && !closed_ && !aborted_) {
            ++producersWaiting_;
            notFull_.wait(lock, [this] { return items_.size() <= refillMark_ || closed_ || aborted_; });
            --producersWaiting_;
        }
        if (closed_ || aborted_)
            return false;
        items_.push_back(std::move(item));
        if (waiting_ && items_.size() >= wakeMark_)
            notEmpty_.notify_one();
        return true;
    }

    // Wakes a consumer waiting for a batch with whatever has gathered.
    void Wake()
    {
        std::lock_guard lock(mutex_);
        if (waiting_ && !items_.empty()) {
            wakeAsked_ = true;
            notEmpty_.notify_one();
        }
    }

    // Waits for an item. False when the queue is aborted, or closed and empty.
    bool Pop(T& item)
    {
        std::unique_lock lock(mutex_);
        if (items_.empty() && !closed_ && !aborted_) {
            waiting_ = true;
            idle_.notify_all();
            notEmpty_.wait(lock, [this] { return items_.size() >= wakeMark_ || wakeAsked_ || closed_ || aborted_; });
            waiting_ = false;
            wakeAsked_ = false;
        }
        if (aborted_ || items_.empty())
            return false;
        item = std::move(items_.front());
        items_.pop_front();
        if (producersWaiting_ && items_.size() <= refillMark_)
            notFull_.notify_all();
        return true;
    }

    // No more items will come: the consumer takes what is left, then Pop says false.
    void Close()
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        notEmpty_.notify_all();
        notFull_.notify_all();
        idle_.notify_all();
    }

    // Ends the queue now: pending items are dropped and every waiter returns.
    void Abort()
    {
        std::deque<T> dropped;
        {
            std::lock_guard lock(mutex_);
            aborted_ = true;
            dropped.swap(items_);
            notEmpty_.notify_all();
            notFull_.notify_all();
            idle_.notify_all();
        }
    }

    // Returns once the consumer has taken and finished every item and waits for the next one
    // (or the queue has ended). Only meaningful while nobody pushes.
    void WaitIdle()
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return (items_.empty() && waiting_) || closed_ || aborted_; });
    }

    size_t Size() const
    {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    const size_t capacity_;
    const size_t refillMark_;  // a waiting producer goes on once no more than this is queued
    const size_t wakeMark_;    // a waiting consumer is woken once this many are queued, or by Wake
    mutable std::mutex mutex_;
    std::condition_variable notEmpty_, notFull_, idle_;
    std::deque<T> items_;
    bool closed_ = false;
    bool aborted_ = false;
    bool waiting_ = false;        // the consumer waits in Pop on an empty queue
    bool wakeAsked_ = false;      // Wake was called while the consumer waited
    int producersWaiting_ = 0;    // producers waiting in Push for room
};
