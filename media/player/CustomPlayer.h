// TCustomPlayer / TDERazere: the media player component. Plays one file at a time into a
// VideoSurface, with its sound through SDL, and reports through OnFileOpen, OnPosition and
// OnState, delivered in the main thread through the dispatcher by default. Open, Stop, Pause,
// Resume, Seek and GrabFrame are called from one controlling thread (normally the main thread).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "AVProbe.h"
#include "BitmapConverter.h"
#include "EngineLog.h"
#include "NoticeQueue.h"
#include "PlayerTypes.h"
#include "VideoSurface.h"

class PlaybackState;

// What Stop does at its n-th attempt (from 1) to end a playback whose play thread has not ended:
// push the quit request again, or close the playback itself. A demultiplexing thread inside a
// read may never come back to see the quit.
enum class TStopStep { PushQuit, CloseNow };
TStopStep StopAttemptStep(int attempt, bool demuxInsideRead);

class TCustomPlayer {
public:
    TCustomPlayer();
    virtual ~TCustomPlayer();
    TCustomPlayer(const TCustomPlayer&) = delete;
    TCustomPlayer& operator=(const TCustomPlayer&) = delete;

    bool LibrariesLoaded() const;
    bool LoadLibraries(const std::string& folder);

    // Opens fileName and starts playing into surface (none: sound only); false with LastFailure.
    // The player's probe is attached to the opened file until the playback ends.
    bool Open(const std::string& fileName, VideoSurface* surface, bool startPaused);
    void Stop(bool wait);
    void Pause();
    void Resume();
    // Position in µs from the file start (bytes with flag 2); flags are the library's seek flags.
    // The seek lands on a key frame at or before position; exact plays from position itself (the
    // pictures and sound from the key frame on are decoded, not shown).
    void Seek(int flags, std::int64_t position, bool exact = false);
    // The picture on screen, owned by the player; empty without video (time -1).
    Bitmap& GrabFrame();
    Bitmap& GrabFrame(std::int64_t& time);
    bool IsPaused() const;
    int VideoStreamIndex() const;
    int AudioStreamIndex() const;
    int SubtitleStreamIndex() const;
    // Plays the audio stream audio and shows the subtitle stream subtitle (stream numbers of the
    // file; -1 no subtitle; -2 keeps that kind as it is) from the place on screen on, pictures and
    // sound in step. False when nothing plays. Pictures show bitmap subtitles only.
    bool SwitchStreams(int audio, int subtitle);

    // The host area changed size (any thread): the picture is redrawn at the new size.
    void HostResized(int width, int height);
    // The host area must be painted again (any thread).
    void HostExposed();
    // The host is going away: no draw reaches surface after this returns. Any thread but the play
    // thread.
    void DetachSurface(VideoSurface* surface);

    const std::string& LastFailure() const { return lastFailure_; }
    // Runs use with the probe attached to the playing file, under the player lock (so the playback
    // cannot end meanwhile); false when nothing plays. Caller's thread.
    bool WithProbe(const std::function<void(TAVProbe&)>& use);
    const std::string& FileName() const { return fileName_; }
    std::int64_t CurrentPosition() const { return currentPosition_.load(); }
    TPlayState State() const { return state_.load(); }
    // Clock of what is shown (the pictures', else the sound's) in seconds from the file start; -1
    // when nothing plays.
    double ClockSeconds() const;

    // Published properties.
    std::string About;
    static constexpr const char* Version = "2.2";
    float AspectRatio() const { return aspectRatio_.load(); }
    void SetAspectRatio(float value);
    // adDefault leaves SDL its choice; the others ask for the sound server or the kernel's devices.
    TAudioDriver AudioDriver = adDefault;
    // Kept for the property's sake: pictures go to the VideoSurface, SDL draws nothing.
    TVideoDriver VideoDriver = vdDefault;
    int AudioVolume() const { return audioVolume_.load(); }
    void SetAudioVolume(int value);
    bool Mute() const { return mute_.load(); }
    void SetMute(bool value) { mute_.store(value); }
    bool DisableAudio = false;
    bool DisableVideo = false;
    bool DisableDisplay = false;
    int FrameWidth = 0;
    int FrameHeight = 0;
    bool Hook() const { return hook_.load(); }
    void SetHook(bool value) { hook_.store(value); }
    int ScreenWidth() const { return screenWidth_.load(); }
    int ScreenHeight() const { return screenHeight_.load(); }
    void SetScreenSize(int width, int height);
    bool TriggerEventInMainThread() const { return trigger_.load(); }
    void SetTriggerEventInMainThread(bool value) { trigger_.store(value); }
    // The video filter chain ("" passes pictures unchanged); applies at the next Open.
    std::string VideoFilters;
    // Set before Open; not changed while a file plays.
    TFileOpenEvent OnFileOpen;
    TPlayerHookEvent OnHook;
    TPositionEvent OnPosition;
    TPlayStateEvent OnState;
    // Set before Open: reads the file through the I/O it gives instead of by name (none: by name).
    std::function<TPlayerInput(const std::string& fileName)> OpenInput;
    // How long Open waits for the input to open before it gives up (ms).
    int OpenTimeout = 10000;
    // Diagnostics: called on the play thread as each picture goes on screen, with its time and
    // the master clock then (seconds); for clock logs of benchmarks.
    std::function<void(double pictureTime, double masterClock)> OnClockLog;

private:
    friend class PlaybackState;
    enum PlayEvent { peQuit, peRedraw, peAspect };

    void PlayThread();
    void PushPlayEvent(PlayEvent event);
    // Under playerLock_: the player lets go of its playback (none afterwards).
    std::shared_ptr<PlaybackState> TakePlayback();
    // Without playerLock_: ends a taken playback, leaving a read stuck in the library behind.
    void EndPlayback(std::shared_ptr<PlaybackState> playback);
    void SetState(TPlayState state);
    // The position the clock gives now; none before the first picture or sound after a seek.
    std::optional<std::int64_t> ClockPosition() const;
    void PositionReport();
    void NoticeThread();
    void Deliver(const std::function<void()>& call);
    void Report(TLogLevel level, const std::string& text);
    std::unique_lock<std::mutex> LockPlayer() const;
    void DrawLocked(const std::function<void(VideoSurface&)>& draw);
    void SurfaceAreaSize(int& width, int& height) const;

    std::string lastFailure_;
    std::string fileName_;

    std::atomic<float> aspectRatio_{0};
    std::atomic<int> audioVolume_{128};
    std::atomic<bool> mute_{false};
    std::atomic<bool> hook_{false};
    std::atomic<int> screenWidth_{0};
    std::atomic<int> screenHeight_{0};
    std::atomic<bool> trigger_{true};

    // playerLock_ (PlayerLock): held by the play thread while it handles one event and by Stop
    // while it decides; guards playback_ against being closed under a reader.
    mutable std::mutex playerLock_;
    std::shared_ptr<PlaybackState> playback_;
    std::atomic<bool> playing_{false};   // a playback exists
    std::thread playThread_;
    std::atomic<bool> playFinished_{true};
    std::uint64_t generation_ = 0;       // caller's thread

    // Play thread's event queue: eventLock_ guards events_.
    std::mutex eventLock_;
    std::condition_variable eventArrived_;
    std::deque<PlayEvent> events_;

    // surfaceLock_ guards surface_ and every call on it.
    mutable std::mutex surfaceLock_;
    VideoSurface* surface_ = nullptr;

    std::atomic<std::int64_t> currentPosition_{-1};
    std::int64_t lastReportedPosition_ = INT64_MIN;  // under playerLock_
    std::atomic<TPlayState> state_{psStop};

    TNoticeQueue notices_;
    std::thread noticeThread_;
    std::atomic<bool> noticeThreadEnd_{false};
    std::atomic<bool> noticeThreadDone_{false};
    std::atomic<std::uint64_t> noticeGeneration_{0};

    BitmapConverter grabConverter_;
    TAVProbe probe_;  // playerLock_: attached to playback_'s input while it exists
};

class TDERazere : public TCustomPlayer {
public:
    TDERazere() = default;
};
