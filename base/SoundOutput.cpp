// SoundOutput: starts SDL audio once, opens devices, and falls back to the dummy driver when the
// machine has no usable sound device.
#include "SoundOutput.h"

#include "EngineLog.h"
#include "LibraryLoader.h"
#include "SdlApi.h"

SoundOutput& SoundOutput::Instance()
{
    static SoundOutput instance;
    return instance;
}

SoundOutput::~SoundOutput()
{
    // At exit SDL is shut down with us, unless the library has already gone.
    if (started_ && TLibraryLoader::Instance().IsLoaded(libSdl))
        sdl::SDL_Quit();
}

void SoundOutput::SetPreferredDriver(const std::string& name)
{
    std::lock_guard lock(mutex_);
    if (name == preferred_)
        return;
    preferred_ = name;
    // With no device open the new choice takes effect at once; otherwise with the next start.
    if (started_ && devices_.empty()) {
        sdl::SDL_QuitSubSystem(SDL_INIT_AUDIO);
        started_ = false;
        dummy_ = false;
    }
}

std::string SoundOutput::DriverName() const
{
    std::lock_guard lock(mutex_);
    return driver_;
}

bool SoundOutput::UsingDummyDriver() const
{
    std::lock_guard lock(mutex_);
    return dummy_;
}

std::string SoundOutput::LastError() const
{
    std::lock_guard lock(mutex_);
    return lastError_;
}

bool SoundOutput::StartLocked(const char* driver)
{
    // A named driver overrides SDL_AUDIODRIVER from the environment; none leaves SDL its choice.
    if (driver && *driver)
        sdl::SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver, SDL_HINT_OVERRIDE);
    if (sdl::SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        lastError_ = sdl::SDL_GetError();
        return false;
    }
    started_ = true;
    const char* current = sdl::SDL_GetCurrentAudioDriver();
    driver_ = current ? current : "";
    return true;
}

void SoundOutput::SwitchToDummyLocked(const std::string& reason)
{
    if (started_) {
        sdl::SDL_QuitSubSystem(SDL_INIT_AUDIO);
        started_ = false;
    }
    dummy_ = true;
    TEngineLogger::Instance().LogFormat(this, llWarning,
        "No sound device (%s): sound goes to SDL's dummy driver.", reason.c_str());
    StartLocked("dummy");
}

SDL_AudioDeviceID SoundOutput::Open(const SDL_AudioSpec& wanted, SDL_AudioSpec* obtained, int allowedChanges,
    bool yielding, std::uint64_t* ticket)
{
    std::lock_guard lock(mutex_);
    if (!started_ && !dummy_ && !StartLocked(preferred_.c_str()))
        SwitchToDummyLocked(lastError_);
    if (!started_)
        return 0;
    SDL_AudioSpec granted{};
    SDL_AudioDeviceID device = sdl::SDL_OpenAudioDevice(nullptr, 0, &wanted, &granted, allowedChanges);
    // A driver that starts but opens nothing (no server, no card) is as good as none; only
    // switch while no device of the real driver is playing.
    if (device == 0 && !dummy_ && devices_.empty()) {
        SwitchToDummyLocked(sdl::SDL_GetError());
        if (started_)
            device = sdl::SDL_OpenAudioDevice(nullptr, 0, &wanted, &granted, allowedChanges);
    }
    if (device == 0) {
        bool closed = false;
        for (auto it = devices_.begin(); it != devices_.end();) {
            if (it->second.yielding) {
                sdl::SDL_CloseAudioDevice(it->first);
                it = devices_.erase(it);
                closed = true;
            } else {
                ++it;
            }
        }
        if (closed)
            device = sdl::SDL_OpenAudioDevice(nullptr, 0, &wanted, &granted, allowedChanges);
    }
    if (device == 0) {
        lastError_ = sdl::SDL_GetError();
        return 0;
    }
    devices_[device] = {yielding, ++lastTicket_};
    if (ticket)
        *ticket = lastTicket_;
    if (obtained)
        *obtained = granted;
    return device;
}

void SoundOutput::Close(SDL_AudioDeviceID device, std::uint64_t ticket)
{
    {
        std::lock_guard lock(mutex_);
        const auto it = devices_.find(device);
        if (it == devices_.end() || (ticket != 0 && it->second.ticket != ticket))
            return;
        devices_.erase(it);
    }
    // Outside the lock: closing waits for the device's callback, which may be opening another.
    sdl::SDL_CloseAudioDevice(device);
}

bool SoundOutput::IsOpen(SDL_AudioDeviceID device, std::uint64_t ticket) const
{
    std::lock_guard lock(mutex_);
    const auto it = devices_.find(device);
    return it != devices_.end() && it->second.ticket == ticket;
}
