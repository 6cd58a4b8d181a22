// Enumerations, event signatures and the notification record of the player component.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class Bitmap;
struct AVIOContext;

enum TPlayState : std::int32_t { psPlay, psPause, psResume, psStep, psStop, psEnd };
enum TAudioDriver : std::int32_t { adDefault, adDirectSound, adWaveOut };
enum TVideoDriver : std::int32_t { vdDefault, vdDirectDraw, vdGDI };

// Sender is the player; the screen sizes may be changed by the handler.
using TFileOpenEvent = std::function<void(void* sender, std::int64_t duration, int frameWidth, int frameHeight,
    int& screenWidth, int& screenHeight)>;
// Named apart from the converter's hook event: both are used in one window.
using TPlayerHookEvent = std::function<void(void* sender, Bitmap& bitmap, std::int64_t pts)>;
using TPositionEvent = std::function<void(void* sender, std::int64_t pts)>;
using TPlayStateEvent = std::function<void(void* sender, TPlayState state)>;

enum TNoticeKind : std::int32_t { nkNone = 0, nkPosition = 1, nkState = 2, nkEndThread = 3 };

struct TPlayerNotice {
    TNoticeKind Kind = nkNone;
    TPlayState State = psPlay;
    std::int64_t Position = 0;
    // Playback the notice belongs to: notices of different playbacks never coalesce, so the end of
    // one file and the start of the next both arrive.
    std::uint64_t Generation = 0;
};

// An input read through the caller's I/O instead of by file name. The player closes the input,
// then frees io with its buffer (av_free), then drops owner, which keeps what io's callbacks use
// alive until then: possibly after Stop returned, when a read of io never came back.
struct TPlayerInput {
    AVIOContext* io = nullptr;
    std::shared_ptr<void> owner;
};
