// PlaybackState: everything of one playback: the input, the chosen streams with their packet
// queues and decoders, the picture and subtitle queues, the audio output and the clocks, and the
// demultiplexing, video and subtitle threads. Created by TCustomPlayer::Open, freed when playback
// ends. Which thread touches what is noted beside each group.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BitmapConverter.h"
#include "PacketQueue.h"
#include "PlayerLink.h"
#include "PlayerTypes.h"
#include "VideoSurface.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/rational.h>
}

struct AVFormatContext;
struct AVIOContext;
struct AVFilterContext;
struct AVFilterGraph;
struct SwrContext;
class TCustomPlayer;

// Settings copied from the player when a file is opened.
struct PlaybackOptions {
    bool disableAudio = false;
    bool disableVideo = false;
    bool disableDisplay = false;
    int frameWidth = 0;
    int frameHeight = 0;
    std::string filterChain;
    bool frameDrop = true;
    int audioPictureKind = 1;     // 0 none, 1 waveform
    int wantedStream[5] = {-1, -1, -1, -1, -1};  // video, audio, data, subtitle, attachment
};

// A clock that runs on from its last setting with the system time unless stopped.
class PlaybackClock {
public:
    double Get() const;
    // pts in seconds at system time now (seconds); a stopped clock stands still at pts.
    void Set(double pts, double now, bool stopped);
    void SetStopped(bool stopped, double now);

private:
    mutable std::mutex lock_;  // guards everything below
    double pts_ = 0;
    double updated_ = 0;
    bool stopped_ = true;
    bool valid_ = false;
};

struct QueuedPicture {
    AVFrame* frame = nullptr;  // YUV 4:2:0 from the filter graph
    double time = 0;
    double duration = 0;
    std::int64_t position = -1;
    int serial = -1;
    double sampleAspect = 0;
};

struct QueuedSubtitle {
    AVSubtitle subtitle{};
    double time = 0;
    int serial = -1;
};

double Now();  // system time in seconds

// Made with std::make_shared: a demultiplexing thread that outlives Close keeps its playback alive.
class PlaybackState : public std::enable_shared_from_this<PlaybackState> {
public:
    // input, when it has an I/O context, is read instead of opening fileName.
    PlaybackState(TCustomPlayer& player, std::string fileName, std::string forcedFormat, bool startPaused,
        PlaybackOptions options, TPlayerInput input = {});
    ~PlaybackState();
    PlaybackState(const PlaybackState&) = delete;
    PlaybackState& operator=(const PlaybackState&) = delete;

    // Starts the demultiplexing thread and waits until the input is open, at most openPatience;
    // failure text in failure.
    bool Start(std::string& failure, std::chrono::milliseconds openPatience);
    // Stops everything. A demultiplexing thread that does not come back from the library within
    // patience (a read or seek that ignores the interrupt) is left to end on its own: the link to
    // the player is cut, and the thread frees the playback when it returns. True when every thread
    // ended. Safe to call twice.
    bool Close(std::chrono::milliseconds patience);

    // Caller's thread.
    void TogglePause();
    bool Paused() const { return paused_.load(); }
    // A request while another is pending replaces it: the last place asked for wins. Exact: the
    // pictures and sound before target are decoded but neither shown nor heard.
    void RequestSeek(int flags, std::int64_t target, std::int64_t relative, bool exact);
    bool SeekPending() const;
    // Plays audio stream audio and decodes subtitle stream subtitle (-1: none; KeepStream: as
    // now) from target on (as RequestSeek's), so that the new sound starts in step with the
    // pictures. A stream of another kind, or one that fails to open, leaves that kind as it was.
    static constexpr int KeepStream = -2;
    void RequestStreamSwitch(int audio, int subtitle, std::int64_t target);

    // Play thread: the refresh step; returns the seconds until the next picture is due.
    double RefreshStep(bool redrawOnly);
    void Draw();

    // Copy of the picture on screen (YUV 4:2:0) with its time, or false when none.
    bool ShownPicture(AVFrame* into, double& time) const;

    int VideoStreamIndex() const { return videoStream_; }
    int AudioStreamIndex() const { return audioStream_; }
    int SubtitleStreamIndex() const { return subtitleStream_; }
    std::int64_t FileDuration() const { return fileDuration_; }
    std::int64_t FileStartTime() const { return fileStartTime_; }
    bool IsImageSequence() const { return imageSequence_; }
    // Whether the pictures' clock gives the position, else the sound's: a still cover (a music
    // file's attached picture) is shown for the whole playback while the sound keeps the time.
    bool PicturesKeepTime() const { return videoStream_ >= 0 && !(coverPicture_ && audioStream_ >= 0); }
    // The video's size as shown: a picture stored sideways counts upright.
    int CodedWidth() const;
    int CodedHeight() const;
    AVFormatContext* Input() const { return input_; }
    bool InsideRead() const { return insideRead_.load(); }
    // Clocks in seconds.
    double AudioClock() const { return audioClock_.Get(); }
    double VideoClock() const;
    double MasterClock() const;

private:
    friend class TCustomPlayer;
    // Demultiplexing thread.
    void ReadThread();
    void ReadLoop();
    void Teardown();
    void FreeCustomInput();
    void Report(TLogLevel level, const std::string& text) { link_->Report(level, text); }
    bool OpenInput(std::string& failure);
    void ChooseStreams(int chosen[]);
    int OpenComponent(int index);
    void CloseComponent(int index);
    void DoSeek();
    // Whether a stream changed.
    bool DoStreamSwitch();
    void QueueCoverPicture();
    bool QueuesFull() const;
    // Video thread.
    void VideoThread();
    int DecodeVideoFrame(AVFrame* frame);
    bool ConfigureFilters(const AVFrame& frame);
    void FreeFilters();
    int QueuePicture(AVFrame* frame, double time, double duration, std::int64_t position, int serial);
    void WaitPictureQueueEmpty();
    void CallHook(AVFrame* frame, double time);
    // Subtitle thread.
    void SubtitleThread();
    // Audio output (SDL's audio thread).
    static void AudioCallbackEntry(void* self, std::uint8_t* stream, int length);
    void AudioCallback(std::uint8_t* stream, int length);
    int DecodeAudio();
    void FeedSampleRing(const std::int16_t* samples, int count);
    bool OpenAudioDevice(const AVCodecContext& codec);
    void HoldSoundFor(int videoSerial);
    bool SoundHeld();
    void AlignSound(int writtenBytes, int callbackBytes);
    // Display (play thread).
    void ShowPictureNow(QueuedPicture& picture);
    void DrawPicture();
    void DrawWaveform();
    void UpdateSubtitles();
    bool ComputeEnd() const;

    TCustomPlayer& player_;            // the play thread's side (display); other threads use link_
    const std::shared_ptr<PlayerLink> link_;
    // The caller's I/O for the input, freed after the input is closed; owner_ keeps what its
    // callbacks use alive until then.
    AVIOContext* customInput_ = nullptr;
    std::shared_ptr<void> customInputOwner_;
    const std::string fileName_;
    const std::string forcedFormat_;
    const PlaybackOptions options_;

    // Control: set by the caller's thread, polled by all.
    std::atomic<bool> abortRequest_{false};
    // The read thread is in a library call that reads the input (open, read, seek): one that may
    // not come back. Its teardown, by contrast, is waited for.
    std::atomic<bool> insideRead_{false};
    std::atomic<bool> paused_{false};
    bool lastPaused_ = false;          // demultiplexing thread
    std::atomic<int> ready_{0};        // 0 opening, 1 open, -1 failed and cleaning up, -2 cleaned up
    std::atomic<bool> inputEnded_{false};
    std::atomic<bool> endSignalled_{false};
    std::atomic<int> stepCount_{0};
    bool endReported_ = false;         // demultiplexing thread
    bool imageSequence_ = false;       // set before ready_, then read-only
    bool captureDevice_ = false;
    bool coverPicture_ = false;        // set before ready_, then read-only
    bool coverWanted_ = false;         // demultiplexing thread: queue the cover (at the start, after a seek)
    std::int64_t fileStartTime_ = 0;
    std::int64_t fileDuration_ = -1;
    std::int64_t audioDuration_ = -1;
    std::string openFailure_;          // demultiplexing thread until ready_ != 0
    std::thread readThread_;           // caller's thread
    // readEndLock_ guards readEnded_, set as the demultiplexing thread's last step.
    std::mutex readEndLock_;
    std::condition_variable readEndChanged_;
    bool readEnded_ = false;

    // Seek request: seekLock_ guards the request fields; seekDone_ signals its completion.
    mutable std::mutex seekLock_;
    std::condition_variable seekDone_;
    bool seekRequested_ = false;
    std::uint64_t seekRequest_ = 0;    // counts the requests, so that a replaced one is carried out too
    int seekFlags_ = 0;
    std::int64_t seekTarget_ = 0;
    std::int64_t seekRelative_ = 0;
    bool seekExact_ = false;
    // A stream switch, carried out before the seek that comes with it.
    bool switchRequested_ = false;
    int switchAudio_ = KeepStream;
    int switchSubtitle_ = KeepStream;
    std::uint64_t switchSeekRequest_ = 0;  // the seek the switch asked for
    // Where the pictures and sound of an exact seek begin (seconds), for the serials it starts:
    // written by the demultiplexing thread before its flush markers, read by the decoding sides.
    std::atomic<double> exactFrom_{0};
    std::atomic<int> exactVideoSerial_{-1};
    std::atomic<int> exactAudioSerial_{-1};
    std::atomic<bool> pausedAtSeek_{false};
    std::atomic<int> seekBaseSerial_{0};  // video serial when the seek was asked
    std::atomic<bool> eofMarkerQueued_{false};

    // Input and streams: written by the demultiplexing thread before ready_ is 1.
    AVFormatContext* input_ = nullptr;
    // Read by the audio callback, which starts before the video stream is opened.
    std::atomic<int> videoStream_{-1};
    std::atomic<int> audioStream_{-1};
    std::atomic<int> subtitleStream_{-1};
    AVCodecContext* videoCodec_ = nullptr;
    AVCodecContext* audioCodec_ = nullptr;
    AVCodecContext* subtitleCodec_ = nullptr;
    PacketQueue videoQueue_;
    PacketQueue audioQueue_;
    PacketQueue subtitleQueue_;
    std::thread videoThread_;
    std::thread subtitleThread_;

    // Video thread only.
    AVFilterGraph* filterGraph_ = nullptr;
    AVFilterContext* filterSource_ = nullptr;
    AVFilterContext* filterSink_ = nullptr;
    int filterWidth_ = 0, filterHeight_ = 0, filterFormat_ = -1;
    AVRational filterSar_{0, 1};
    int videoPacketSerial_ = -1;
    std::atomic<int> videoFinishedSerial_{-1};
    double videoPts_ = 0;              // the video clock of the decoding side
    float skipRatio_ = 1;              // guarded by pictureLock_
    float skipCounter_ = 0;
    BitmapConverter hookConverter_;

    // Picture queue: pictureLock_ guards the slots and counters.
    mutable std::mutex pictureLock_;
    std::condition_variable pictureChanged_;
    QueuedPicture pictures_[2];
    int pictureRead_ = 0, pictureWrite_ = 0, pictureCount_ = 0;

    // Subtitle queue: subtitleLock_ guards the slots and counters.
    std::mutex subtitleLock_;
    std::condition_variable subtitleChanged_;
    QueuedSubtitle subtitles_[4];
    int subtitleRead_ = 0, subtitleWrite_ = 0, subtitleCount_ = 0;

    // Audio: SDL's audio thread only, except where noted.
    std::uint32_t audioDevice_ = 0;    // demultiplexing thread
    int deviceRate_ = 0, deviceChannels_ = 0, deviceBufferBytes_ = 0;
    std::vector<std::uint8_t> audioBuffer_;
    int audioBufferSize_ = 0, audioBufferIndex_ = 0;
    bool audioSilence_ = false;
    double audioPts_ = 0;              // time at the end of the audio decoded so far
    int audioPacketSerial_ = -1;
    int audioClockSerial_ = -1;
    AVPacket* audioPacket_ = nullptr;
    AVFrame* audioFrame_ = nullptr;
    SwrContext* resampler_ = nullptr;
    int resampleFormat_ = -1, resampleRate_ = 0;
    AVChannelLayout resampleLayout_{};
    std::atomic<std::int64_t> lastCallbackTime_{0};
    std::atomic<int> audioSerial_{-1};  // serial of the sound being played
    std::atomic<bool> audioDry_{false};
    PlaybackClock audioClock_;
    // The sound starts with the first picture after a start or a seek: the video serial whose first
    // picture it waits for (-1: none), set by the demultiplexing thread before the sound of that
    // place is queued, cleared by the audio callback. Since when (Now()), to give up on a picture
    // that never comes.
    std::atomic<int> soundHoldSerial_{-1};
    std::atomic<double> soundHoldSince_{0};
    bool soundAlign_ = false;          // audio thread: drop the sound due before the picture clock
    // Sample ring for the waveform: ringLock_ guards it (audio thread writes, play thread reads).
    static constexpr int RingSize = 131072;
    std::mutex ringLock_;
    std::vector<std::int16_t> ring_;
    int ringWrite_ = 0;
    int waveStart_ = 0;                // play thread

    // Display: play thread; shownLock_ guards shown_ and shownBlended_ for GrabFrame.
    mutable std::mutex shownLock_;
    QueuedPicture shown_;
    AVFrame* shownBlended_ = nullptr;  // shown_ with its subtitle as last drawn; empty without one
    double frameTimer_ = 0;
    bool displayPaused_ = false;
    double displayPausedAt_ = 0;
    int shownSerial_ = -1;
    double shownTime_ = 0;
    bool pictureDropped_ = false;
    PlaybackClock videoClock_;
    std::atomic<int> videoClockSerial_{-1};  // serial of the picture the video clock was set by
    AVFrame* blendFrame_ = nullptr;    // play thread: where subtitles are blended
    std::vector<std::uint32_t> waveImage_;
};
