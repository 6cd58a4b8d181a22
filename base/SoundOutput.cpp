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
    if (started_ && openDevices_ == 0) {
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

SDL_AudioDeviceID SoundOutput::Open(const SDL_AudioSpec& wanted, SDL_AudioSpec* obtained, int allowedChanges)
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
    if (device == 0 && !dummy_ && openDevices_ == 0) {
        SwitchToDummyLocked(sdl::SDL_GetError());
        if (started_)
            device = sdl::SDL_OpenAudioDevice(nullptr, 0, &wanted, &granted, allowedChanges);
    }
    if (device == 0) {
        lastError_ = sdl::SDL_GetError();
        return 0;
    }
    ++openDevices_;
    if (obtained)
        *obtained = granted;
    return device;
}

void SoundOutput::Close(SDL_AudioDeviceID device)
{
    if (device == 0)
        return;
    sdl::SDL_CloseAudioDevice(device);
    std::lock_guard lock(mutex_);
    if (openDevices_ > 0)
        --openDevices_;
}
