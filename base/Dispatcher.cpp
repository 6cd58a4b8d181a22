// Plain main-thread dispatcher: callers block on a per-call completion flag until Pump runs them.
#include "Dispatcher.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>

namespace {
std::atomic<Dispatcher*> installed{nullptr};
// Built during static initialisation, so its main thread is the program's main thread whichever
// thread asks for it first.
QueueDispatcher plain;
}  // namespace

Dispatcher& Dispatcher::Current()
{
    if (Dispatcher* dispatcher = installed.load())
        return *dispatcher;
    return plain;
}

void Dispatcher::Install(Dispatcher* dispatcher)
{
    installed.store(dispatcher);
}

struct QueueDispatcher::Pending {
    std::function<void()> call;
    // What the call threw, as text: exception objects are not shared between threads.
    bool failed = false;
    std::string error;
    bool done = false;              // guarded by the dispatcher's mutex_
    bool posted = false;            // nobody waits: failures go nowhere
    std::condition_variable finished;
};

QueueDispatcher::QueueDispatcher() : mainThread_(std::this_thread::get_id()) {}

QueueDispatcher::QueueDispatcher(std::function<void()> wakeUp)
    : mainThread_(std::this_thread::get_id()), wakeUp_(std::move(wakeUp))
{
}

bool QueueDispatcher::IsMainThread() const
{
    return std::this_thread::get_id() == mainThread_;
}

void QueueDispatcher::RunInMainThread(const std::function<void()>& call)
{
    if (IsMainThread()) {
        call();
        return;
    }
    auto pending = std::make_shared<Pending>();
    pending->call = call;
    std::unique_lock lock(mutex_);
    queue_.push_back(pending);
    arrived_.notify_all();
    if (wakeUp_) {
        lock.unlock();
        wakeUp_();
        lock.lock();
    }
    pending->finished.wait(lock, [&] { return pending->done; });
    if (pending->failed)
        throw std::runtime_error(pending->error);
}

void QueueDispatcher::Post(std::function<void()> call)
{
    if (IsMainThread()) {
        call();
        return;
    }
    auto pending = std::make_shared<Pending>();
    pending->call = std::move(call);
    pending->posted = true;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(pending));
        arrived_.notify_all();
    }
    if (wakeUp_)
        wakeUp_();
}

void QueueDispatcher::Pump()
{
    for (;;) {
        std::shared_ptr<Pending> pending;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty())
                return;
            pending = queue_.front();
            queue_.pop_front();
        }
        try {
            pending->call();
        } catch (const std::exception& error) {
            pending->failed = true;
            pending->error = error.what();
        } catch (...) {
            pending->failed = true;
            pending->error = "unknown exception";
        }
        std::lock_guard lock(mutex_);
        pending->done = true;
        pending->finished.notify_all();
    }
}

void QueueDispatcher::PumpFor(int timeoutMs)
{
    {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !queue_.empty(); });
    }
    Pump();
}
