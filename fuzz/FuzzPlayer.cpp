// fuzz_player: opens the input in the player, plays one second with SDL's dummy sound driver,
// seeks to the middle, plays a little more, grabs the picture and stops.
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "CustomPlayer.h"
#include "Dispatcher.h"
#include "FuzzHarness.h"
#include "LibraryLoader.h"
#include "MediaApi.h"

namespace {
// Reads every picture it is given, so that a bad buffer shows up under the address sanitizer.
class ReadingSurface : public VideoSurface {
public:
    void ShowPicture(const SurfacePicture& picture, const SurfaceRect&, int, int) override
    {
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                sum_ += picture.data[0][y * picture.linesize[0] + x];
    }
    void ShowImage(const std::uint32_t* pixels, int stride, int width, int height) override
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                sum_ += pixels[y * stride + x];
    }
    void ClientSize(int& width, int& height) const override
    {
        width = 320;
        height = 240;
    }

private:
    std::uint64_t sum_ = 0;
};

void PumpFor(TCustomPlayer& player, std::chrono::milliseconds span)
{
    auto& dispatcher = static_cast<QueueDispatcher&>(Dispatcher::Current());
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end && player.State() != psEnd)
        dispatcher.PumpFor(5);
}

bool Loaded()
{
    static const bool loaded = [] {
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (!TLibraryLoader::Instance().LoadSet(PlayerLibraries))
            return false;
        ff::av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    return loaded;
}
}  // namespace

void FuzzFile(const std::string& path)
{
    if (!Loaded())
        std::abort();
    ReadingSurface surface;
    TDERazere player;
    std::int64_t duration = 0;
    player.OnFileOpen = [&](void*, std::int64_t length, int, int, int&, int&) { duration = length; };
    if (!player.Open(path, &surface, false))
        return;
    PumpFor(player, std::chrono::milliseconds(1000));
    player.Seek(0, duration > 0 ? duration / 2 : 0);
    PumpFor(player, std::chrono::milliseconds(200));
    player.GrabFrame();
    player.Stop(true);
}
