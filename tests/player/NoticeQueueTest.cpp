// The ten-slot notification queue: coalescing of like notices, drop-oldest, playback boundaries.
#include <gtest/gtest.h>

#include <vector>

#include "NoticeQueue.h"

namespace {
// Checks which notices survive in TNoticeQueue when several are written before one is read. Each
// test writes a burst and then calls Drain, which reads until Read returns nothing and so leaves
// the queue empty for the next burst.
std::vector<TPlayerNotice> Drain(TNoticeQueue& queue)
{
    std::vector<TPlayerNotice> notices;
    while (auto notice = queue.Read())
        notices.push_back(*notice);
    return notices;
}
}  // namespace

TEST(NoticeQueue, LikeNoticesCoalesceIntoTheNewest)
{
    TNoticeQueue queue;
    for (int i = 1; i <= 10; ++i)
        queue.Write({nkPosition, psPlay, i * 1000, 1});
    const auto notices = Drain(queue);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].Position, 10000);
    EXPECT_FALSE(queue.Pending());
}

TEST(NoticeQueue, FullQueueDropsTheOldestAndStatesOfTwoPlaybacksStayApart)
{
    TNoticeQueue queue;
    // Alternating kinds never coalesce: 12 notices in 10 slots keep the newest 9.
    for (int i = 0; i < 12; ++i)
        queue.Write({i % 2 ? nkState : nkPosition, psPlay, i, 1});
    auto notices = Drain(queue);
    // Positions 0, 1 and 2 are lost, which leaves 3 to 11 in their order.
    ASSERT_EQ(notices.size(), 9u);
    EXPECT_EQ(notices.front().Position, 3);
    EXPECT_EQ(notices.back().Position, 11);

    // Same kind, but the last field differs, so the stop is not replaced by the play that follows.
    queue.Write({nkState, psStop, 0, 1});
    queue.Write({nkState, psPlay, 0, 2});
    notices = Drain(queue);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].State, psStop);
    EXPECT_EQ(notices[1].State, psPlay);
}
