// The one way engine and player threads reach the main thread. The application installs an
// implementation that wakes its event loop; command-line tools and tests use the plain one and
// pump it themselves.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class Dispatcher {
public:
    virtual ~Dispatcher() = default;

    virtual bool IsMainThread() const = 0;
    // Runs call in the main thread and returns when it has run. From the main thread it runs at
    // once. An exception of call reaches the caller as std::runtime_error with the same text.
    virtual void RunInMainThread(const std::function<void()>& call) = 0;
    // Queues call for the main thread and returns at once (at once in the main thread itself).
    virtual void Post(std::function<void()> call) = 0;
    // Runs the calls other threads are waiting on; the main thread calls it while it waits for a
    // worker, so that a worker waiting on the main thread never deadlocks with it.
    virtual void Pump() = 0;

    // The installed dispatcher; a QueueDispatcher owned by this module until one is installed.
    static Dispatcher& Current();
    // Installs dispatcher (not owned; nullptr restores the plain one).
    static void Install(Dispatcher* dispatcher);
};

// A queue of waiting calls, drained by Pump in the thread that created it. wakeUp, when set, is
// called from the waiting thread after each enqueue so that an event loop can schedule a Pump.
class QueueDispatcher : public Dispatcher {
public:
    QueueDispatcher();
    explicit QueueDispatcher(std::function<void()> wakeUp);

    bool IsMainThread() const override;
    void RunInMainThread(const std::function<void()>& call) override;
    void Post(std::function<void()> call) override;
    void Pump() override;

    // Waits up to timeoutMs for a call to arrive and runs the queue; for main loops of tools.
    void PumpFor(int timeoutMs);

private:
    struct Pending;

    const std::thread::id mainThread_;
    std::function<void()> wakeUp_;
    std::mutex mutex_;                // guards queue_
    std::condition_variable arrived_;
    std::deque<std::shared_ptr<Pending>> queue_;
};
