// PlaybackState, sound side: the SDL device, the audio callback that decodes on demand and mixes
// at the player's volume, silence on a dry queue, the sample ring of the waveform, and the clocks.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "CustomPlayer.h"
#include "MediaApi.h"
#include "PlaybackState.h"
#include "SdlApi.h"
#include "SoundOutput.h"

namespace {
constexpr int kSilenceBytes = 1024;
constexpr int kDeviceSamples = 1024;
}  // namespace

double PlaybackClock::Get() const
{
    std::lock_guard lock(lock_);
    if (!valid_)
        return NAN;
    return stopped_ ? pts_ : pts_ + (Now() - updated_);
}

void PlaybackClock::Set(double pts, double now, bool stopped)
{
    std::lock_guard lock(lock_);
    pts_ = pts;
    updated_ = now;
    stopped_ = stopped;
    valid_ = true;
}

void PlaybackClock::SetStopped(bool stopped, double now)
{
    std::lock_guard lock(lock_);
    if (!valid_ || stopped == stopped_)
        return;
    if (stopped)
        pts_ += now - updated_;
    updated_ = now;
    stopped_ = stopped;
}

bool PlaybackState::OpenAudioDevice(const AVCodecContext& codec)
{
    SDL_AudioSpec wanted{};
    const int channels = codec.ch_layout.nb_channels;
    wanted.freq = codec.sample_rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = Uint8(channels == 1 || channels == 2 ? channels : 2);
    wanted.samples = kDeviceSamples;
    wanted.callback = &PlaybackState::AudioCallbackEntry;
    wanted.userdata = this;
    if (wanted.freq <= 0)
        return false;
    SDL_AudioSpec granted{};
    // No changes allowed: SDL converts for the hardware, so our buffers are exactly as asked.
    audioDevice_ = SoundOutput::Instance().Open(wanted, &granted, 0);
    if (audioDevice_ == 0)
        return false;
    deviceRate_ = granted.freq;
    deviceChannels_ = granted.channels;
    deviceBufferBytes_ = int(granted.size);
    audioPacket_ = ff::av_packet_alloc();
    audioFrame_ = ff::av_frame_alloc();
    audioBuffer_.assign(kSilenceBytes * 4, 0);
    ring_.assign(RingSize, 0);
    return audioPacket_ && audioFrame_;
}

void PlaybackState::AudioCallbackEntry(void* self, std::uint8_t* stream, int length)
{
    static_cast<PlaybackState*>(self)->AudioCallback(stream, length);
}

void PlaybackState::FeedSampleRing(const std::int16_t* samples, int count)
{
    std::lock_guard lock(ringLock_);
    for (int i = 0; i < count; ++i) {
        ring_[ringWrite_] = samples[i];
        ringWrite_ = (ringWrite_ + 1) % RingSize;
    }
}

void PlaybackState::AudioCallback(std::uint8_t* stream, int length)
{
    const double callbackTime = Now();
    lastCallbackTime_ = ff::av_gettime_relative();
    // Read at every buffer, so a change is heard within one buffer.
    int volume = 0;
    bool mute = true;  // a playback left to end on its own is silent
    link_->With([&](TCustomPlayer& player) {
        volume = std::clamp(player.AudioVolume(), 0, SDL_MIX_MAXVOLUME);
        mute = player.Mute();
    });
    const bool waveform = videoStream_ < 0 && options_.audioPictureKind != 0 && !options_.disableDisplay;
    if (SoundHeld()) {
        std::memset(stream, 0, std::size_t(length));
        return;
    }
    bool soundGiven = false;  // some decoded sound went out in this call
    const int callbackBytes = length;
    while (length > 0) {
        if (audioBufferIndex_ >= audioBufferSize_) {
            const int size = DecodeAudio();
            if (audioQueue_.Aborted()) {
                std::memset(stream, 0, std::size_t(length));
                return;
            }
            if (size < 0) {
                // Dry queue or paused: a block of silence, and the clock stands still.
                std::fill_n(audioBuffer_.begin(), kSilenceBytes, 0);
                audioBufferSize_ = kSilenceBytes;
                audioSilence_ = true;
            } else {
                audioBufferSize_ = size;
                audioSilence_ = false;
                audioBufferIndex_ = 0;
                if (soundAlign_) {
                    AlignSound(callbackBytes - length, callbackBytes);
                    if (audioBufferIndex_ >= audioBufferSize_)
                        continue;
                }
                if (waveform)
                    FeedSampleRing(reinterpret_cast<const std::int16_t*>(audioBuffer_.data()), size / 2);
            }
            if (audioSilence_)
                audioBufferIndex_ = 0;
        }
        const int n = std::min(audioBufferSize_ - audioBufferIndex_, length);
        soundGiven = soundGiven || (!audioSilence_ && n > 0);
        const std::uint8_t* source = audioBuffer_.data() + audioBufferIndex_;
        if (mute || audioSilence_ || volume == 0) {
            std::memset(stream, 0, std::size_t(n));
        } else if (volume == SDL_MIX_MAXVOLUME) {
            std::memcpy(stream, source, std::size_t(n));
        } else {
            std::memset(stream, 0, std::size_t(n));
            sdl::SDL_MixAudioFormat(stream, source, AUDIO_S16SYS, Uint32(n), volume);
        }
        audioBufferIndex_ += n;
        length -= n;
        stream += n;
    }
    const double bytesPerSecond = double(deviceRate_) * deviceChannels_ * 2;
    if (bytesPerSecond <= 0) {
        audioDry_ = true;
        audioClock_.SetStopped(true, callbackTime);
        return;
    }
    if (audioSilence_) {
        audioDry_ = true;
        // Sound shorter than one device buffer (a short file, or the rest after a seek) never
        // set the clock: it stands where that sound ends, less what is still on its way.
        if (soundGiven && audioSerial_ != audioClockSerial_) {
            audioSerial_ = audioClockSerial_;
            audioClock_.Set(audioPts_ - double(2 * deviceBufferBytes_) / bytesPerSecond, callbackTime, true);
        }
        audioClock_.SetStopped(true, callbackTime);
        return;
    }
    audioDry_ = false;
    // What we decoded so far, less what is still waiting: this buffer's rest and about two device
    // buffers on their way to the speaker.
    const double pending = double(2 * deviceBufferBytes_ + audioBufferSize_ - audioBufferIndex_) / bytesPerSecond;
    audioSerial_ = audioClockSerial_;
    audioClock_.Set(audioPts_ - pending, callbackTime, false);
}

int PlaybackState::DecodeAudio()
{
    for (;;) {
        if (paused_ || audioQueue_.Aborted())
            return -1;
        if (audioPacketSerial_ == audioQueue_.Serial()) {
            const int received = ff::avcodec_receive_frame(audioCodec_, audioFrame_);
            if (received >= 0) {
                AVFrame& frame = *audioFrame_;
                const bool direct = frame.format == AV_SAMPLE_FMT_S16 && frame.sample_rate == deviceRate_ &&
                    frame.ch_layout.nb_channels == deviceChannels_;
                int bytes = 0;
                if (direct) {
                    bytes = frame.nb_samples * deviceChannels_ * 2;
                    if (int(audioBuffer_.size()) < bytes)
                        audioBuffer_.resize(std::size_t(bytes));
                    std::memcpy(audioBuffer_.data(), frame.data[0], std::size_t(bytes));
                } else {
                    if (!resampler_ || frame.format != resampleFormat_ || frame.sample_rate != resampleRate_ ||
                        ff::av_channel_layout_compare(&frame.ch_layout, &resampleLayout_) != 0) {
                        ff::swr_free(&resampler_);
                        AVChannelLayout out{};
                        ff::av_channel_layout_default(&out, deviceChannels_);
                        if (ff::swr_alloc_set_opts2(&resampler_, &out, AV_SAMPLE_FMT_S16, deviceRate_,
                                &frame.ch_layout, AVSampleFormat(frame.format), frame.sample_rate, 0, nullptr) < 0 ||
                            ff::swr_init(resampler_) < 0) {
                            const char* name = ff::av_get_sample_fmt_name(AVSampleFormat(frame.format));
                            Report(llError, std::string("Cannot convert ") + (name ? name : "?") +
                                " sample format to s16 sample format");
                            ff::swr_free(&resampler_);
                            ff::av_frame_unref(audioFrame_);
                            continue;
                        }
                        resampleFormat_ = frame.format;
                        resampleRate_ = frame.sample_rate;
                        ff::av_channel_layout_uninit(&resampleLayout_);
                        ff::av_channel_layout_copy(&resampleLayout_, &frame.ch_layout);
                    }
                    const int capacity = int(ff::av_rescale_rnd(ff::swr_get_delay(resampler_, frame.sample_rate) +
                        frame.nb_samples, deviceRate_, frame.sample_rate, AV_ROUND_UP)) + 256;
                    if (int(audioBuffer_.size()) < capacity * deviceChannels_ * 2)
                        audioBuffer_.resize(std::size_t(capacity) * deviceChannels_ * 2);
                    std::uint8_t* out[] = {audioBuffer_.data()};
                    const int converted = ff::swr_convert(resampler_, out, capacity,
                        const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
                    if (converted < 0) {
                        Report(llError, "av_audio_convert() failed");
                        ff::av_frame_unref(audioFrame_);
                        continue;
                    }
                    bytes = converted * deviceChannels_ * 2;
                }
                const double rate = frame.sample_rate > 0 ? frame.sample_rate : deviceRate_;
                if (frame.pts != AV_NOPTS_VALUE)
                    audioPts_ = frame.pts * av_q2d(input_->streams[audioStream_]->time_base) +
                        frame.nb_samples / rate;
                else
                    audioPts_ += frame.nb_samples / rate;
                audioClockSerial_ = audioPacketSerial_;
                const double frameStart = audioPts_ - frame.nb_samples / rate;
                ff::av_frame_unref(audioFrame_);
                if (audioPacketSerial_ == exactAudioSerial_ && frameStart < exactFrom_) {
                    // An exact seek: what lies before its place is not heard.
                    const int frameBytes = deviceChannels_ * 2;
                    const int skip = int((exactFrom_ - frameStart) * deviceRate_) * frameBytes;
                    if (skip >= bytes)
                        continue;
                    std::memmove(audioBuffer_.data(), audioBuffer_.data() + skip, std::size_t(bytes - skip));
                    bytes -= skip;
                }
                if (bytes > 0)
                    return bytes;
                continue;
            }
            if (received == AVERROR_EOF)
                ff::avcodec_flush_buffers(audioCodec_);
            else if (received != AVERROR(EAGAIN))
                Report(llInfo, "avcodec_decode_audio2() failed");
        }
        bool isFlush = false;
        int serial = 0;
        if (audioQueue_.Get(audioPacket_, false, &isFlush, &serial) <= 0)
            return -1;
        if (isFlush) {
            ff::avcodec_flush_buffers(audioCodec_);
            audioPacketSerial_ = serial;
            continue;
        }
        if (serial != audioQueue_.Serial()) {
            ff::av_packet_unref(audioPacket_);
            continue;
        }
        audioPacketSerial_ = serial;
        const int sent = audioPacket_->data == nullptr && audioPacket_->size == 0
            ? ff::avcodec_send_packet(audioCodec_, nullptr) : ff::avcodec_send_packet(audioCodec_, audioPacket_);
        if (sent < 0 && sent != AVERROR_EOF)
            Report(llInfo, "avcodec_decode_audio2() failed");
        ff::av_packet_unref(audioPacket_);
    }
}

double PlaybackState::VideoClock() const
{
    // A picture of before a seek says nothing about the new place.
    return videoClockSerial_ == videoQueue_.Serial() ? videoClock_.Get() : NAN;
}

void PlaybackState::HoldSoundFor(int videoSerial)
{
    // A still cover keeps no time, and without pictures there is nothing to wait for.
    if (audioStream_ < 0 || videoStream_ < 0 || coverPicture_)
        return;
    soundHoldSince_ = Now();
    soundHoldSerial_ = videoSerial;
}

bool PlaybackState::SoundHeld()
{
    int serial = soundHoldSerial_;
    if (serial < 0)
        return false;
    // A picture that does not come within a second (undecodable, or no picture at that place)
    // does not keep the sound waiting.
    const bool released =
        videoClockSerial_ >= serial || videoFinishedSerial_ >= serial || Now() - soundHoldSince_ > 1.0;
    if (!released)
        return true;
    if (soundHoldSerial_.compare_exchange_strong(serial, -1))
        soundAlign_ = true;
    return false;
}

void PlaybackState::AlignSound(int writtenBytes, int callbackBytes)
{
    // The first sound after the hold starts where the picture clock stands when it is heard:
    // what would be heard before is dropped. A byte at offset o of this call's buffer is heard
    // (2 device buffers - (callbackBytes - o)) after now, as the sound clock counts.
    const double bytesPerSecond = double(deviceRate_) * deviceChannels_ * 2;
    const int frameBytes = deviceChannels_ * 2;
    const double pictureClock = videoClock_.Get();
    if (bytesPerSecond <= 0 || frameBytes <= 0 || std::isnan(pictureClock) || videoClockSerial_ != videoQueue_.Serial()) {
        soundAlign_ = false;
        return;
    }
    const double due = pictureClock + double(2 * deviceBufferBytes_ - (callbackBytes - writtenBytes)) / bytesPerSecond;
    const double start = audioPts_ - double(audioBufferSize_) / bytesPerSecond;
    if (due - start > 10.0) {  // far apart: a stream with its own time line, not to be matched
        soundAlign_ = false;
        return;
    }
    const std::int64_t skip = std::int64_t((due - start) * bytesPerSecond) / frameBytes * frameBytes;
    if (skip <= 0) {
        soundAlign_ = false;  // the sound starts after the picture: the pictures wait for it
        return;
    }
    if (skip < audioBufferSize_) {
        audioBufferIndex_ = int(skip);
        soundAlign_ = false;
    } else {
        audioBufferIndex_ = audioBufferSize_;  // all of it is due before the picture: the next
    }
}

double PlaybackState::MasterClock() const
{
    // Sound of before a seek says nothing about the new place: no master until new sound plays.
    if (audioStream_ >= 0)
        return audioSerial_ == audioQueue_.Serial() ? audioClock_.Get() : NAN;
    return videoClock_.Get();
}
