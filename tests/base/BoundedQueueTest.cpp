// The bounded hand-over queue: order, back-pressure at its capacity, the end of a stream, an abort
// that frees every waiter, and the idle wait the join seam relies on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "BoundedQueue.h"

TEST(BoundedQueue, KeepsOrderAndMakesAFullQueueWait)
{
    TBoundedQueue<std::unique_ptr<int>> queue(2);
    std::atomic<int> pushed{0};
    std::thread producer([&] {
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(queue.Push(std::make_unique<int>(i)));
            ++pushed;
        }
        queue.Close();
    });
    // Back-pressure: the producer cannot get past the capacity while nobody takes.
    while (pushed < 2)
        std::this_thread::yield();
    EXPECT_EQ(queue.Size(), 2u);
    EXPECT_EQ(pushed.load(), 2);
    std::vector<int> taken;
    std::unique_ptr<int> item;
    while (queue.Pop(item))
        taken.push_back(*item);
    producer.join();
    EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(queue.Push(std::make_unique<int>(9)));  // closed
}

TEST(BoundedQueue, AbortWakesAWaitingProducerAndConsumer)
{
    TBoundedQueue<int> full(1), empty(1);
    ASSERT_TRUE(full.Push(1));
    bool pushResult = true, popResult = true;
    std::thread producer([&] { pushResult = full.Push(2); });
    std::thread consumer([&] {
        int value = 0;
        popResult = empty.Pop(value);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // most often both wait by now
    full.Abort();
    empty.Abort();
    producer.join();
    consumer.join();
    EXPECT_FALSE(pushResult);
    EXPECT_FALSE(popResult);
    int value = 0;
    EXPECT_FALSE(full.Pop(value));  // what waited is dropped
    EXPECT_EQ(full.Size(), 0u);
}

TEST(BoundedQueue, WaitIdleReturnsOnceTheConsumerIsThroughAndWaiting)
{
    TBoundedQueue<int> queue(8);
    std::atomic<int> done{0};
    std::thread consumer([&] {
        int value = 0;
        while (queue.Pop(value)) {
            std::this_thread::yield();
            done += value;
        }
    });
    for (int round = 1; round <= 3; ++round) {
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(queue.Push(1));
        queue.WaitIdle();
        EXPECT_EQ(done, 5 * round);  // every item finished, not only taken
    }
    queue.Close();
    consumer.join();
}
