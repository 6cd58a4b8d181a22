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

// A producer that found the queue full waits until the consumer has taken it down to half, then
// refills in one burst. (A wrongly early release shows as the fifth push landing too soon.)
TEST(BoundedQueue, AFullQueueLetsItsProducerOnOnlyAtHalf)
{
    TBoundedQueue<int> queue(4);
    std::atomic<int> pushed{0};
    std::thread producer([&] {
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(queue.Push(int(i)));
            ++pushed;
        }
    });
    while (pushed < 4)
        std::this_thread::yield();
    int value = -1;
    ASSERT_TRUE(queue.Pop(value));
    EXPECT_EQ(value, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pushed.load(), 4);  // three left: still above half
    ASSERT_TRUE(queue.Pop(value));
    producer.join();  // two left: the fifth goes in
    EXPECT_EQ(queue.Size(), 3u);
    for (int expected = 2; expected < 5; ++expected) {
        ASSERT_TRUE(queue.Pop(value));
        EXPECT_EQ(value, expected);
    }
}

// A batching queue lets its consumer sleep until the batch has gathered, or a producer asks.
TEST(BoundedQueue, ABatchingQueueWakesItsConsumerAtTheMarkOrWhenAsked)
{
    TBoundedQueue<int> queue(8, 3);
    std::atomic<int> taken{0};
    std::thread consumer([&] {
        int value = 0;
        while (queue.Pop(value))
            ++taken;
    });
    auto waitForTaken = [&](int count) {
        while (taken < count)
            std::this_thread::yield();
    };
    queue.WaitIdle();  // the consumer waits
    ASSERT_TRUE(queue.Push(1));
    ASSERT_TRUE(queue.Push(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(taken.load(), 0);  // two of three: it sleeps on
    queue.Wake();
    waitForTaken(2);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(queue.Push(int(i)));  // the mark: no Wake needed
    waitForTaken(5);
    ASSERT_TRUE(queue.Push(9));
    queue.Close();  // what is left after the last batch comes out at the end
    consumer.join();
    EXPECT_EQ(taken.load(), 6);
}
