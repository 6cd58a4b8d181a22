// The plain dispatcher: runs at once on the main thread, waits for Pump from other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "Dispatcher.h"

// Checks both routes through the dispatcher. A call made on the main thread runs inline, while one
// from a worker blocks until the main thread pumps, and an exception thrown inside it comes back
// out in the worker. Both worker tests pump in a loop until the worker sets a flag after its call,
// and join it after that.
TEST(QueueDispatcher, MainThreadCallsRunAtOnce)
{
    QueueDispatcher dispatcher;
    int calls = 0;
    dispatcher.RunInMainThread([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(dispatcher.IsMainThread());
}

TEST(QueueDispatcher, WorkerWaitsUntilTheMainThreadPumps)
{
    std::atomic<int> wakeUps{0};
    QueueDispatcher dispatcher([&] { ++wakeUps; });
    std::atomic<bool> returned{false};
    std::thread::id ranOn;
    std::thread worker([&] {
        EXPECT_FALSE(dispatcher.IsMainThread());
        dispatcher.RunInMainThread([&] { ranOn = std::this_thread::get_id(); });
        returned = true;
    });
    while (wakeUps == 0)
        std::this_thread::yield();
    EXPECT_FALSE(returned);
    // Joining before pumping would hang, because the worker cannot finish until this thread has
    // run its call.
    while (!returned)
        dispatcher.PumpFor(5);
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(QueueDispatcher, ExceptionsReachTheWaitingCaller)
{
    QueueDispatcher dispatcher;
    std::atomic<bool> done{false};
    std::string caught;
    std::thread worker([&] {
        try {
            dispatcher.RunInMainThread([] { throw std::runtime_error("handler failed"); });
        } catch (const std::runtime_error& error) {
            caught = error.what();
        }
        done = true;
    });
    while (!done)
        dispatcher.PumpFor(5);
    worker.join();
    EXPECT_EQ(caught, "handler failed");
}
