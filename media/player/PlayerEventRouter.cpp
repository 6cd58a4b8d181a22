// TPlayerEventRouter: the player's handlers forward to the standing or the taking-over target.
#include "PlayerEventRouter.h"

#include "CustomPlayer.h"

// Each handler holds its own shared_ptr to the Targets and asks Current() when the event arrives,
// so SetTakeOver redirects events without the handlers being set again. No handler captures the
// router itself.
TPlayerEventRouter::TPlayerEventRouter(TCustomPlayer& player, TPlayerEventTarget& standing)
    : targets_(std::make_shared<Targets>())
{
    targets_->standing = &standing;
    player.OnFileOpen = [targets = targets_](void*, std::int64_t duration, int frameWidth, int frameHeight,
                            int& screenWidth, int& screenHeight) {
        if (TPlayerEventTarget* target = targets->Current())
            target->PlayerFileOpened(duration, frameWidth, frameHeight, screenWidth, screenHeight);
    };
    player.OnPosition = [targets = targets_](void*, std::int64_t position) {
        if (TPlayerEventTarget* target = targets->Current())
            target->PlayerPosition(position);
    };
    player.OnState = [targets = targets_](void*, TPlayState state) {
        if (TPlayerEventTarget* target = targets->Current())
            target->PlayerState(state);
    };
}

TPlayerEventRouter::~TPlayerEventRouter()
{
    // The handlers keep the Targets alive, so both pointers have to be cleared: Current() would
    // still return one that was left.
    targets_->takeOver = nullptr;
    targets_->standing = nullptr;
}
