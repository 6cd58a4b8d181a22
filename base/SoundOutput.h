// SoundOutput: the one owner of SDL's audio set-up in the process. The player and the completion
// sound open their devices here, so SDL's audio subsystem is started once and never torn down
// under a device that is still playing. A machine without a sound device falls back to SDL's
// dummy driver (which still pulls samples in real time), saying so in one log line.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#define SDL_MAIN_HANDLED
#include <SDL.h>

class SoundOutput {
public:
    static SoundOutput& Instance();

    // Driver asked for by name ("" = SDL's choice); restarts SDL audio when no device is open,
    // else applies when the subsystem next starts.
    void SetPreferredDriver(const std::string& name);

    // Opens a playback device for wanted (a callback or a queued device); obtained receives the
    // granted format. 0 with LastError() when no device opens, not even the dummy driver's.
    // A yielding device (a short chime) is closed when another open finds no free device, as on
    // drivers with a single device (dummy, disk). Needs SDL bound. Any thread; never call it from
    // inside an audio callback.
    // SDL reuses device numbers, so ticket (when given) receives a number of this open alone.
    SDL_AudioDeviceID Open(const SDL_AudioSpec& wanted, SDL_AudioSpec* obtained, int allowedChanges,
        bool yielding = false, std::uint64_t* ticket = nullptr);
    // Closes a device of Open (one already closed is ignored); waits for its callback to return.
    // With a ticket, only the open that ticket belongs to is closed. Closing the last device
    // keeps the subsystem running for the next one.
    void Close(SDL_AudioDeviceID device, std::uint64_t ticket = 0);
    // Whether the open of ticket still holds its device (a yielding one may have given way).
    bool IsOpen(SDL_AudioDeviceID device, std::uint64_t ticket) const;

    // Name of the running driver, empty before the first Open.
    std::string DriverName() const;
    bool UsingDummyDriver() const;
    std::string LastError() const;

private:
    SoundOutput() = default;
    ~SoundOutput();
    bool StartLocked(const char* driver);
    void SwitchToDummyLocked(const std::string& reason);

    mutable std::mutex mutex_;  // guards everything below
    std::string preferred_;
    bool started_ = false;
    bool dummy_ = false;
    struct Device {
        bool yielding;
        std::uint64_t ticket;
    };
    std::map<SDL_AudioDeviceID, Device> devices_;
    std::uint64_t lastTicket_ = 0;
    std::string driver_;
    std::string lastError_;
};
