// CompletionSound: SDL_LoadWAV_RW, a device opened through SoundOutput in the file's own format,
// the samples queued and the device closed again by a timer once the queue has drained.
#include "CompletionSound.h"

#include <QFileInfo>
#include <QTimer>

#include "LibraryLoader.h"
#include "SdlApi.h"
#include "SoundOutput.h"

CompletionSound::CompletionSound(QObject* parent) : QObject(parent), drainTimer_(new QTimer(this))
{
    drainTimer_->setInterval(200);
    connect(drainTimer_, &QTimer::timeout, this, &CompletionSound::CloseWhenDrained);
}

CompletionSound::~CompletionSound()
{
    CloseDevice();
}

bool CompletionSound::Playing() const
{
    return device_ != 0 && SoundOutput::Instance().IsOpen(device_, ticket_) &&
        sdl::SDL_GetQueuedAudioSize(device_) > 0;
}

void CompletionSound::CloseDevice()
{
    drainTimer_->stop();
    if (device_ != 0) {
        SoundOutput::Instance().Close(device_, ticket_);
        device_ = 0;
    }
}

void CompletionSound::CloseWhenDrained()
{
    if (!Playing())
        CloseDevice();
}

bool CompletionSound::Play(const QString& waveFile)
{
    if (waveFile.isEmpty() || !QFileInfo(waveFile).isFile())
        return false;
    TLibraryLoader& loader = TLibraryLoader::Instance();
    if (!loader.IsLoaded(libSdl) && !loader.LoadSet(PlayerLibraries))
        return false;
    CloseDevice();

    SDL_AudioSpec format{};
    Uint8* samples = nullptr;
    Uint32 length = 0;
    SDL_RWops* file = sdl::SDL_RWFromFile(waveFile.toLocal8Bit().constData(), "rb");
    if (!file || !sdl::SDL_LoadWAV_RW(file, 1, &format, &samples, &length))
        return false;
    format.callback = nullptr;  // queued, not pulled
    format.userdata = nullptr;
    // The chime gives way when the player needs the only device of a driver.
    device_ = SoundOutput::Instance().Open(format, nullptr, 0, true, &ticket_);
    bool queued = false;
    if (device_ != 0) {
        queued = sdl::SDL_QueueAudio(device_, samples, length) == 0;
        sdl::SDL_PauseAudioDevice(device_, 0);
    }
    sdl::SDL_FreeWAV(samples);
    if (!queued) {
        CloseDevice();
        return false;
    }
    drainTimer_->start();
    return true;
}
