// A player event target that notes the positions on their way to the real target (a window
// under test), so that a test can read what the player reported.
#pragma once

#include <cstdint>
#include <vector>

#include "PlayerEventRouter.h"

namespace testsupport {

class PositionTap : public TPlayerEventTarget {
public:
    explicit PositionTap(TPlayerEventTarget& target) : target_(target) {}
    void PlayerFileOpened(std::int64_t duration, int width, int height, int& screenWidth, int& screenHeight) override
    {
        target_.PlayerFileOpened(duration, width, height, screenWidth, screenHeight);
    }
    void PlayerPosition(std::int64_t position) override
    {
        positions.push_back(position);
        target_.PlayerPosition(position);
    }
    void PlayerState(TPlayState state) override { target_.PlayerState(state); }
    std::vector<std::int64_t> positions;

private:
    TPlayerEventTarget& target_;
};

}  // namespace testsupport
