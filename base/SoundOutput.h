// SoundOutput: the one owner of SDL's audio set-up in the process. The player and the completion
// sound open their devices here, so SDL's audio subsystem is started once and never torn down
// under a device that is still playing. A machine without a sound device falls back to SDL's
// dummy driver (which still pulls samples in real time), saying so in one log line.
#pragma once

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
    // Needs SDL bound. Any thread; never call it from inside an audio callback.
    SDL_AudioDeviceID Open(const SDL_AudioSpec& wanted, SDL_AudioSpec* obtained, int allowedChanges);
    // Closes a device of Open; waits for its callback to return. Closing the last device keeps
    // the subsystem running for the next one.
    void Close(SDL_AudioDeviceID device);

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
    int openDevices_ = 0;
    std::string driver_;
    std::string lastError_;
};
