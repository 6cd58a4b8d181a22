// TBoundedQueue: a first-in first-out hand-over between threads with a fixed capacity. A full
// queue makes its producer wait (back-pressure); Close ends the stream, Abort drops everything and
// wakes every waiter at once, so no push or pop can block past the end of a run.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

template <class T>
class TBoundedQueue {
public:
    explicit TBoundedQueue(size_t capacity) : capacity_(capacity ? capacity : 1) {}
    TBoundedQueue(const TBoundedQueue&) = delete;
    TBoundedQueue& operator=(const TBoundedQueue&) = delete;

    size_t Capacity() const { return capacity_; }

    // Waits for room. False, and the item dropped, once the queue is closed or aborted.
    bool Push(T&& item)
    {
        std::unique_lock lock(mutex_);
        notFull_.wait(lock, [this] { return items_.size() < capacity_ || closed_ || aborted_; });
        if (closed_ || aborted_)
            return false;
        items_.push_back(std::move(item));
        notEmpty_.notify_one();
        return true;
    }

    // Waits for an item. False when the queue is aborted, or closed and empty.
    bool Pop(T& item)
    {
        std::unique_lock lock(mutex_);
        if (items_.empty() && !closed_ && !aborted_) {
            waiting_ = true;
            idle_.notify_all();
            notEmpty_.wait(lock, [this] { return !items_.empty() || closed_ || aborted_; });
            waiting_ = false;
        }
        if (aborted_ || items_.empty())
            return false;
        item = std::move(items_.front());
        items_.pop_front();
        notFull_.notify_one();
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
    mutable std::mutex mutex_;
    std::condition_variable notEmpty_, notFull_, idle_;
    std::deque<T> items_;
    bool closed_ = false;
    bool aborted_ = false;
    bool waiting_ = false;  // the consumer waits in Pop on an empty queue
};
