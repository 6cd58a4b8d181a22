// PlayerLink: how a playback's own threads (reading, decoding, the sound callback) reach the player.
// A playback whose reading thread is stuck inside the library is left to end on its own; the player
// cuts the link first, so that nothing of that playback touches the player afterwards, whenever it
// ends.
#pragma once

#include <mutex>
#include <string>

#include "EngineLog.h"

class TCustomPlayer;

class PlayerLink {
public:
    explicit PlayerLink(TCustomPlayer* player) : player_(player) {}

    // After this returns no call below reaches the player. Waits for a call under way (a hook).
    void Cut()
    {
        std::lock_guard lock(lock_);
        player_ = nullptr;
    }
    // Runs use with the player under the link's lock; false once cut. use must not wait for the
    // thread that cuts the link.
    template <typename Use>
    bool With(Use use)
    {
        std::lock_guard lock(lock_);
        if (!player_)
            return false;
        use(*player_);
        return true;
    }
    // A log line with the player as sender; dropped once cut. The lock is not held while the line
    // is delivered (delivery may wait for the main thread, which may be the one cutting).
    void Report(TLogLevel level, const std::string& text)
    {
        const void* sender;
        {
            std::lock_guard lock(lock_);
            sender = player_;
        }
        if (sender)
            TEngineLogger::Instance().Log(sender, level, text);
    }

private:
    std::mutex lock_;  // guards player_ and is held through each With
    TCustomPlayer* player_;
};
