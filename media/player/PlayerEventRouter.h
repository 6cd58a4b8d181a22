// Where the player's three events go: to one standing target (the main window's preview pane) or,
// while another window takes the player over (the Clip tool), to that window instead.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "PlayerTypes.h"

class TCustomPlayer;

class TPlayerEventTarget {
public:
    virtual ~TPlayerEventTarget() = default;
    // The player opened a file (OnFileOpen); the screen sizes may be changed.
    virtual void PlayerFileOpened(std::int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
        int& screenHeight) = 0;
    virtual void PlayerPosition(std::int64_t position) = 0;
    virtual void PlayerState(TPlayState state) = 0;
};

// Sets the player's event handlers once; they call the current target. After the router is gone
// they call nothing, so events still queued in the player are dropped, not sent to a dead window.
// Targets are set and events delivered on one thread (the main thread by default).
class TPlayerEventRouter {
public:
    TPlayerEventRouter(TCustomPlayer& player, TPlayerEventTarget& standing);
    ~TPlayerEventRouter();
    TPlayerEventRouter(const TPlayerEventRouter&) = delete;
    TPlayerEventRouter& operator=(const TPlayerEventRouter&) = delete;

    // From now on the events go to target; nullptr gives them back to the standing target.
    void SetTakeOver(TPlayerEventTarget* target) { targets_->takeOver = target; }
    TPlayerEventTarget* TakeOver() const { return targets_->takeOver; }
    // Where an event would go now.
    TPlayerEventTarget* Current() const { return targets_->Current(); }

private:
    // Shared with the player's handlers, which outlive the router.
    struct Targets {
        std::atomic<TPlayerEventTarget*> standing{nullptr};
        std::atomic<TPlayerEventTarget*> takeOver{nullptr};
        TPlayerEventTarget* Current() const
        {
            TPlayerEventTarget* target = takeOver.load();
            return target ? target : standing.load();
        }
    };
    std::shared_ptr<Targets> targets_;
};
