// TCustomPlayer: Open and Stop, the play thread with its event queue, the state and position
// reports, the notification thread and the surface binding.
#include "CustomPlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Dispatcher.h"
#include "FileNames.h"
#include "LibraryLoader.h"
#include "MediaApi.h"
#include "PlaybackState.h"
#include "SoundOutput.h"
#include "TimeValue.h"

namespace {
// Open asks for a name only when AudioDriver differs from adDefault, and hands it to SoundOutput
// as the preferred driver before the playback starts.
const char* AudioDriverName(TAudioDriver driver)
{
    // The Windows drivers' Linux counterparts: the sound server, or the kernel's devices.
    switch (driver) {
    case adDirectSound:
        return "pulseaudio";
    case adWaveOut:
        return "alsa";
    default:
        return "";
    }
}
}  // namespace

namespace {
// How long a playback's end waits for a read thread inside a library call before leaving it to
// end on its own: Stop must give the window back within 200 ms.
constexpr std::chrono::milliseconds kClosePatience{120};
}  // namespace

// Stop counts its attempts from 1, and each follows a wait of up to 100 ms. Attempts 1 to 9 ask
// again; 10 to 19 force the close only while the demuxer sits inside a read; from 20 on it is
// forced regardless. A stuck read is thus given about one second, other delays about two.
TStopStep StopAttemptStep(int attempt, bool demuxInsideRead)
{
    if (attempt >= 20 || (attempt >= 10 && demuxInsideRead))
        return TStopStep::CloseNow;
    return TStopStep::PushQuit;
}

TCustomPlayer::TCustomPlayer()
{
    // Started in the constructor's body, when all members the thread uses are already constructed.
    // It serves every playback of this player and ends only in the destructor.
    noticeThread_ = std::thread([this] { NoticeThread(); });
}

TCustomPlayer::~TCustomPlayer()
{
    // The playback ends first, so that its last notices are queued before the notification thread
    // is told to finish.
    Stop(true);
    // Stop returns early for a playback that has already finished, which leaves its thread
    // joinable; destroying a joinable std::thread would terminate the program.
    if (playThread_.joinable())
        playThread_.join();
    // The flag is set before the notice is written, so a thread that has read the notice finds the
    // flag when its queue is empty. The nkEndThread notice matches no handler branch and so calls
    // nothing.
    noticeThreadEnd_ = true;
    notices_.Write({nkEndThread, psStop, 0, ~std::uint64_t(0)});
    // The notification thread may be waiting for the main thread to run a handler.
    Dispatcher& dispatcher = Dispatcher::Current();
    while (!noticeThreadDone_) {
        if (dispatcher.IsMainThread())
            dispatcher.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    noticeThread_.join();
}

bool TCustomPlayer::LibrariesLoaded() const
{
    return TLibraryLoader::Instance().IsSetLoaded(PlayerLibraries);
}

// An empty folder leaves the loader's current folder alone. On failure the loader's reason is kept
// in lastFailure_.
bool TCustomPlayer::LoadLibraries(const std::string& folder)
{
    TLibraryLoader& loader = TLibraryLoader::Instance();
    if (!folder.empty())
        loader.SetFolder(folder);
    if (loader.LoadSet(PlayerLibraries))
        return true;
    lastFailure_ = loader.LastError();
    return false;
}

// The caller owns the returned lock and must not already hold playerLock_, which is not recursive.
// Calls pumped in the main thread run while the lock is not yet owned, so they may take it
// themselves.
std::unique_lock<std::mutex> TCustomPlayer::LockPlayer() const
{
    // The play thread may be waiting, through a log line or a handler, for the main thread: the
    // main thread keeps running those calls while it waits for the lock.
    std::unique_lock lock(playerLock_, std::defer_lock);
    Dispatcher& dispatcher = Dispatcher::Current();
    if (!dispatcher.IsMainThread()) {
        lock.lock();
        return lock;
    }
    while (!lock.try_lock()) {
        dispatcher.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return lock;
}

void TCustomPlayer::Report(TLogLevel level, const std::string& text)
{
    TEngineLogger::Instance().Log(this, level, text);
}

void TCustomPlayer::SetAspectRatio(float value)
{
    // The exchange stores and compares in one step, so an event is pushed only for a real change.
    // With nothing playing the value is just kept.
    if (aspectRatio_.exchange(value) != value && playing_)
        PushPlayEvent(peAspect);
}

void TCustomPlayer::SetAudioVolume(int value)
{
    // Kept within 0 to 128: 300 is stored as 128 and -5 as 0. The audio callback reads the value
    // at its next buffer, so no event is needed.
    audioVolume_ = value < 0 ? 0 : value > 128 ? 128 : value;
}

void TCustomPlayer::SetScreenSize(int width, int height)
{
    screenWidth_ = width;
    screenHeight_ = height;
}

void TCustomPlayer::HostResized(int width, int height)
{
    SetScreenSize(width, height);
    if (playing_)
        PushPlayEvent(peRedraw);
}

void TCustomPlayer::HostExposed()
{
    if (playing_)
        PushPlayEvent(peRedraw);
}

// Only the surface still bound is cleared, so a late call for an old surface does not unbind its
// successor. The lock makes the call wait for a drawing in progress; after it returns, DrawLocked
// no longer reaches that surface.
void TCustomPlayer::DetachSurface(VideoSurface* surface)
{
    std::lock_guard lock(surfaceLock_);
    if (surface_ == surface)
        surface_ = nullptr;
}

// The callback runs with surfaceLock_ held, which keeps the surface bound while drawing. It must
// not call back into anything that takes this lock, such as DetachSurface.
void TCustomPlayer::DrawLocked(const std::function<void(VideoSurface&)>& draw)
{
    std::lock_guard lock(surfaceLock_);
    if (surface_)
        draw(*surface_);
}

void TCustomPlayer::SurfaceAreaSize(int& width, int& height) const
{
    width = screenWidth_;
    height = screenHeight_;
    // A complete stored size wins and needs no lock. If either side is 0 the surface is asked for
    // both; without a surface the stored values go out as they are.
    if (width > 0 && height > 0)
        return;
    std::lock_guard lock(surfaceLock_);
    if (surface_)
        surface_->ClientSize(width, height);
}

bool TCustomPlayer::Open(const std::string& fileName, VideoSurface* surface, bool startPaused)
{
    if (!LibrariesLoaded()) {
        lastFailure_ = "libav or libsdl not loaded.";
        Report(llError, lastFailure_);
        return false;
    }
    Stop(true);
    // A playback that ended on its own leaves a finished but joinable thread, and assigning a new
    // thread over it below would terminate the program.
    if (playThread_.joinable())
        playThread_.join();
    if (AudioDriver != adDefault)
        SoundOutput::Instance().SetPreferredDriver(AudioDriverName(AudioDriver));
    // This changes the player's own setting, so video stays disabled for later calls of Open as
    // well until it is set back.
    if (DisableDisplay)
        DisableVideo = true;
    PlaybackOptions options;
    options.disableAudio = DisableAudio;
    options.disableVideo = DisableVideo;
    options.disableDisplay = DisableDisplay;
    options.frameWidth = FrameWidth;
    options.frameHeight = FrameHeight;
    options.filterChain = VideoFilters;
    {
        std::lock_guard lock(surfaceLock_);
        surface_ = DisableDisplay ? nullptr : surface;
    }
    TPlayerInput input;
    if (OpenInput) {
        input = OpenInput(fileName);
        // With a custom opener, a result without io counts as failure. Without an opener the empty
        // input is passed on together with the file name.
        if (!input.io) {
            lastFailure_ = DisplayName(fileName) + ": cannot open the input";
            Report(llError, lastFailure_);
            std::lock_guard lock(surfaceLock_);
            surface_ = nullptr;
            return false;
        }
    }
    auto playback =
        std::make_shared<PlaybackState>(*this, fileName, std::string(), startPaused, options, std::move(input));
    std::string failure;
    // A negative OpenTimeout is treated as 0. On failure the surface is released again, and
    // neither playback_ nor the play thread has been touched.
    if (!playback->Start(failure, std::chrono::milliseconds(std::max(OpenTimeout, 0)))) {
        lastFailure_ = failure;
        Report(llError, failure);
        std::lock_guard lock(surfaceLock_);
        surface_ = nullptr;
        return false;
    }
    fileName_ = fileName;
    {
        auto lock = LockPlayer();
        try {
            // The probe shares the playback's input instead of opening the file again, so
            // TakePlayback must detach it before the playback goes. A failure here costs only the
            // probe; the file still plays.
            probe_.AttachContext(playback->Input());
        } catch (const std::exception& error) {
            Report(llWarning, error.what());  // the probe's libraries are part of the player's
        }
    }
    const std::int64_t duration = playback->IsImageSequence() ? 0 : playback->FileDuration();
    const int frameWidth = playback->CodedWidth();
    const int frameHeight = playback->CodedHeight();
    if (OnFileOpen) {
        int width = screenWidth_, height = screenHeight_;
        // The handler runs without the player lock and before the play thread exists. The size is
        // stored again afterwards, so a handler that takes width and height by reference can
        // choose the size.
        Deliver([&] { OnFileOpen(this, duration, frameWidth, frameHeight, width, height); });
        SetScreenSize(width, height);
    }
    if (surface && (screenWidth_ == 0 || screenHeight_ == 0)) {
        int width = 0, height = 0;
        surface->ClientSize(width, height);
        SetScreenSize(width, height);
    }
    // Notices written from here on carry the new number, which tells them apart from those of the
    // previous playback.
    ++generation_;
    noticeGeneration_ = generation_;
    currentPosition_ = -1;
    // With no last reported position, the first PositionReport passes its 10 ms threshold whatever
    // the position is.
    lastReportedPosition_ = NoTimeValue;
    {
        auto lock = LockPlayer();
        playback_ = std::move(playback);
    }
    {
        std::lock_guard lock(eventLock_);
        // Stop may have pushed more peQuit events than the old thread read; one left here would
        // end the new playback at once.
        events_.clear();
    }
    // Both flags are set before the thread starts, so a Stop that follows immediately sees a
    // running playback.
    playing_ = true;
    playFinished_ = false;
    playThread_ = std::thread([this] { PlayThread(); });
    return true;
}

void TCustomPlayer::PushPlayEvent(PlayEvent event)
{
    std::lock_guard lock(eventLock_);
    events_.push_back(event);
    eventArrived_.notify_one();
}

// The caller must hold playerLock_. The emptied playback_ is the sign for PlayThread to leave its
// loop and for the other methods that nothing is open. The caller passes the result to
// EndPlayback, which ignores null.
std::shared_ptr<PlaybackState> TCustomPlayer::TakePlayback()
{
    if (playback_)
        probe_.CloseMedia();  // detaches: the input goes with the playback
    playing_ = false;
    currentPosition_ = -1;
    lastReportedPosition_ = NoTimeValue;
    return std::move(playback_);
}

// Close may wait up to kClosePatience, so callers release playerLock_ first.
void TCustomPlayer::EndPlayback(std::shared_ptr<PlaybackState> playback)
{
    if (playback && !playback->Close(kClosePatience))
        Report(llWarning, "The playback's read did not return when asked: left to end on its own");
}

void TCustomPlayer::PlayThread()
{
    SetState(psPlay);
    double wait = 0;
    for (;;) {
        PlayEvent event = peRedraw;
        bool haveEvent = false;
        {
            std::unique_lock lock(eventLock_);
            // An early or spurious wake does no harm: with no event queued the round is an
            // ordinary refresh step. A wait of 0.04 becomes 40000 microseconds.
            if (events_.empty() && wait > 0)
                eventArrived_.wait_for(lock, std::chrono::microseconds(std::int64_t(wait * 1e6)));
            if (!events_.empty()) {
                // One event is taken per round, in order, so a peQuit is handled after the redraws
                // queued before it.
                event = events_.front();
                events_.pop_front();
                haveEvent = true;
            }
        }
        // The playback ends outside the player lock: its read thread may be slow to come back.
        std::shared_ptr<PlaybackState> ending;
        {
            std::lock_guard lock(playerLock_);
            // Stop took the playback away by force and closes it itself; only the final state is
            // left to report.
            if (!playback_)
                break;
            try {
                if (haveEvent && event == peQuit) {
                    ending = TakePlayback();
                } else if (haveEvent) {
                    // Aspect and redraw events both force a refresh, and an ordinary step follows
                    // after at most 5 ms.
                    playback_->RefreshStep(true);
                    wait = 0.005;
                } else {
                    // The step returns the seconds until the next one is due. A dropped picture
                    // was not shown, so it brings no position report.
                    wait = playback_->RefreshStep(false);
                    if (!playback_->pictureDropped_)
                        PositionReport();
                }
            } catch (const std::exception& error) {
                // An exception leaving the thread function would terminate the program; here it
                // ends only this playback.
                Report(llFatal, std::string("PlayThread Exception: ") + error.what());
                ending = TakePlayback();
            }
        }
        if (ending) {
            EndPlayback(std::move(ending));
            break;
        }
    }
    // The stop notice is queued before playFinished_ is set, so whoever waits for that flag can
    // rely on the notice being in the queue.
    SetState(psStop);
    playFinished_ = true;
}

void TCustomPlayer::Stop(bool wait)
{
    if (!playing_ && playFinished_)
        return;
    // No resume first: every thread of a paused playback still wakes on the abort.
    PushPlayEvent(peQuit);
    // The play thread cannot wait for itself: it only asks.
    if (!wait || playThread_.get_id() == std::this_thread::get_id())
        return;
    Dispatcher& dispatcher = Dispatcher::Current();
    const bool mainThread = dispatcher.IsMainThread();
    int attempts = 0;
    for (;;) {
        // Handlers waiting to run in the main thread must not deadlock with us.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while (!playFinished_ && std::chrono::steady_clock::now() < until) {
            if (mainThread)
                dispatcher.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // With playing_ already false the playback has been taken and is being closed; the join
        // below waits for the rest.
        if (playFinished_ || !playing_)
            break;
        // The lock for up to 100 ms, tried in steps (a timed lock is invisible to the thread
        // sanitizer), running the main thread's calls meanwhile.
        std::unique_lock lock(playerLock_, std::defer_lock);
        const auto lockUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while (!lock.try_lock() && std::chrono::steady_clock::now() < lockUntil) {
            if (mainThread)
                dispatcher.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A round without the lock is not counted as an attempt, since playback_ may not be
        // examined.
        if (!lock.owns_lock())
            continue;
        if (!playback_)
            break;
        if (StopAttemptStep(++attempts, playback_->InsideRead()) == TStopStep::PushQuit) {
            PushPlayEvent(peQuit);
            continue;
        }
        Report(llWarning, "The playback did not end when asked: closed by force");
        std::shared_ptr<PlaybackState> ending = TakePlayback();
        // Released before the close, so the play thread can get the lock, find playback_ empty and
        // finish for the join below.
        lock.unlock();
        EndPlayback(std::move(ending));
        break;
    }
    if (playThread_.joinable() && playThread_.get_id() != std::this_thread::get_id())
        playThread_.join();
}

// The callback runs under the player lock, so the input cannot go away meanwhile. It must not call
// player methods that take the lock. The result is false, and the callback is not run, when no
// media is attached.
bool TCustomPlayer::WithProbe(const std::function<void(TAVProbe&)>& use)
{
    auto lock = LockPlayer();
    if (!probe_.Context())
        return false;
    use(probe_);
    return true;
}

void TCustomPlayer::Pause()
{
    auto lock = LockPlayer();
    // TogglePause flips the state, so without this test a second Pause would resume.
    if (!playback_ || playback_->Paused())
        return;
    playback_->TogglePause();
    // Stores the place of the pause itself, which can be later than the last report. A clock
    // before the file's start counts as 0.
    if (const std::optional<std::int64_t> position = ClockPosition())
        currentPosition_ = std::max<std::int64_t>(*position, 0);
    SetState(psPause);
}

void TCustomPlayer::Resume()
{
    auto lock = LockPlayer();
    if (!playback_ || !playback_->Paused())
        return;
    playback_->TogglePause();
    SetState(psResume);
}

bool TCustomPlayer::IsPaused() const
{
    auto lock = LockPlayer();
    // Without a playback the answer is true.
    return !playback_ || playback_->Paused();
}

int TCustomPlayer::VideoStreamIndex() const
{
    auto lock = LockPlayer();
    return playback_ ? playback_->VideoStreamIndex() : -1;
}

int TCustomPlayer::AudioStreamIndex() const
{
    auto lock = LockPlayer();
    return playback_ ? playback_->AudioStreamIndex() : -1;
}

int TCustomPlayer::SubtitleStreamIndex() const
{
    auto lock = LockPlayer();
    return playback_ ? playback_->SubtitleStreamIndex() : -1;
}

bool TCustomPlayer::SwitchStreams(int audio, int subtitle)
{
    // Read before the lock is taken, because ClockSeconds locks the player itself.
    const double shown = ClockSeconds();
    auto lock = LockPlayer();
    if (!playback_)
        return false;
    // A clock of 12.5 s gives 12500000. Without a valid clock, as just after a seek, the last
    // known position is used, and its "none" value of -1 becomes 0.
    std::int64_t target = shown >= 0 ? std::int64_t(shown * 1e6) : std::max<std::int64_t>(currentPosition_.load(), 0);
    const std::int64_t duration = playback_->FileDuration();
    if (duration >= 0 && target > duration)
        target = duration;
    // Positions count from the file's beginning, the streams' timestamps from its start time:
    // 12500000 in a file starting at 1400000 becomes 13900000.
    playback_->RequestStreamSwitch(audio, subtitle, target + playback_->FileStartTime());
    return true;
}

// Seconds from the file's beginning. -1 stands for no playback or a clock that is not valid yet.
double TCustomPlayer::ClockSeconds() const
{
    auto lock = LockPlayer();
    if (!playback_)
        return -1;
    const double clock = playback_->PicturesKeepTime() ? playback_->VideoClock() : playback_->AudioClock();
    return std::isnan(clock) ? -1 : clock - playback_->FileStartTime() / 1e6;
}

void TCustomPlayer::Seek(int flags, std::int64_t position, bool exact)
{
    auto lock = LockPlayer();
    if (!playback_)
        return;
    // A byte offset is no time, so neither the length limit nor the start time applies to it.
    if (flags & AVSEEK_FLAG_BYTE) {
        playback_->RequestSeek(flags, position, 0, false);
        return;
    }
    std::int64_t target = position;
    const std::int64_t duration = playback_->FileDuration();
    // A negative duration means the length is unknown, and then the target is not limited.
    if (duration >= 0 && target > duration)
        target = duration;
    target += playback_->FileStartTime();
    playback_->RequestSeek(flags, target, position <= 0 ? 1 : 0, exact);
}

Bitmap& TCustomPlayer::GrabFrame()
{
    std::int64_t time;
    return GrabFrame(time);
}

// The returned bitmap belongs to the converter and is overwritten by the next grab. Time stays -1
// when there was no picture; the bitmap is then black in the coded size, or 0x0 without a video
// stream.
Bitmap& TCustomPlayer::GrabFrame(std::int64_t& time)
{
    time = -1;
    Bitmap& bitmap = grabConverter_.Picture();
    AVFrame* frame = ff::av_frame_alloc();
    double seconds = 0;
    std::int64_t start = 0;
    bool have = false;
    int width = 0, height = 0;
    {
        auto lock = LockPlayer();
        if (playback_ && playback_->VideoStreamIndex() >= 0) {
            width = playback_->CodedWidth();
            height = playback_->CodedHeight();
            start = playback_->FileStartTime();
            // Only fetching the picture needs the lock; the slower conversion runs after it is
            // released and does not hold up the play thread.
            have = frame && playback_->ShownPicture(frame, seconds);
        }
    }
    bitmap.SetSize(width, height);
    bitmap.Fill(0, 0, 0);
    if (have) {
        time = std::llround(seconds * 1e6) - start;
        if (!grabConverter_.Convert(*frame))
            bitmap.Clear();
    }
    ff::av_frame_free(&frame);
    return bitmap;
}

// The state is readable at once, while the handler hears of it later through the notification
// thread, in the order of writing.
void TCustomPlayer::SetState(TPlayState state)
{
    state_ = state;
    if (OnState)
        notices_.Write({nkState, state, 0, noticeGeneration_});
}

// Needs playerLock_ held and a playback present. The result is in microseconds from the file's
// beginning; nullopt means no clock can tell the place, as for image sequences or before the first
// sound or picture after a seek.
std::optional<std::int64_t> TCustomPlayer::ClockPosition() const
{
    const PlaybackState& playback = *playback_;
    if (playback.IsImageSequence())
        return std::nullopt;
    const std::int64_t start = playback.FileStartTime();
    if (playback.PicturesKeepTime()) {
        const double clock = playback.VideoClock();
        if (std::isnan(clock))
            return std::nullopt;
        return std::llround(clock * 1e6) - start;
    }
    if (playback.AudioStreamIndex() >= 0) {
        const double clock = playback.AudioClock();
        if (std::isnan(clock))
            return std::nullopt;
        const std::int64_t position = std::llround(clock * 1e6) - start;
        const std::int64_t duration = playback.FileDuration();
        // When the sound is shorter than the file, its clock would never reach the length. With 60
        // s of sound in a 62 s file, a position of 60.1 s is reported as 62 s.
        if (playback.audioDuration_ > 0 && position >= playback.audioDuration_ && duration > position)
            return duration;
        return position;
    }
    return std::nullopt;
}

void TCustomPlayer::PositionReport()
{
    std::optional<std::int64_t> clockPosition = ClockPosition();
    PlaybackState& playback = *playback_;
    if (!clockPosition) {
        // Nothing ever set a clock (no sound or picture could be decoded): the file still ends.
        if (playback.IsImageSequence() || playback.captureDevice_ || playback.endSignalled_ || !playback.ComputeEnd())
            return;
        clockPosition = 0;
    }
    const std::int64_t duration = playback.FileDuration();
    std::int64_t position = *clockPosition;
    // True for a single call per signalled end, because endSignalled_ is set at the bottom.
    const bool ended = !playback.captureDevice_ && !playback.endSignalled_ && playback.ComputeEnd();
    // Once the end is signalled the clock of the last picture lies below the length; the end stays
    // the position until a new picture arrives.
    if ((ended || playback.endSignalled_) && duration > 0)
        position = duration;
    if (duration > 0 && position >= duration) {
        position = duration;
        // Lets the exact length through once even if it is within the threshold: after a report of
        // 9995000 the end at 10000000 would otherwise be swallowed. Once it has been reported, it
        // is not repeated.
        if (lastReportedPosition_ != position)
            lastReportedPosition_ = NoTimeValue;
    }
    if (position < 0)
        position = 0;
    currentPosition_ = position;
    // Changes of up to 10 ms in either direction are not reported, though currentPosition_ already
    // has them.
    if (lastReportedPosition_ == NoTimeValue || std::llabs(position - lastReportedPosition_) > 10000) {
        lastReportedPosition_ = position;
        if (OnPosition)
            notices_.Write({nkPosition, psPlay, position, noticeGeneration_});
    }
    if (ended) {
        // The position notice is written before psEnd, so the handlers see the full length first.
        // The play thread keeps running after the end, until a peQuit arrives.
        playback.endSignalled_ = true;
        SetState(psEnd);
    }
}

// With trigger_ set the handler runs in the main thread, otherwise in the calling one. A standard
// exception from it is logged, so it does not end the thread that delivers.
void TCustomPlayer::Deliver(const std::function<void()>& call)
{
    Dispatcher& dispatcher = Dispatcher::Current();
    try {
        if (trigger_ && !dispatcher.IsMainThread())
            dispatcher.RunInMainThread(call);
        else
            call();
    } catch (const std::exception& error) {
        Report(llError, std::string("Player event handler failed: ") + error.what());
    }
}

void TCustomPlayer::NoticeThread()
{
    for (;;) {
        while (std::optional<TPlayerNotice> notice = notices_.Read()) {
            // The handlers are tested again because they may have been removed since the notice
            // was written.
            if (notice->Kind == nkPosition && OnPosition)
                Deliver([&] { OnPosition(this, notice->Position); });
            else if (notice->Kind == nkState && OnState)
                Deliver([&] { OnState(this, notice->State); });
        }
        // Tested only once the queue is empty, so notices written before the destructor's request
        // are still delivered.
        if (noticeThreadEnd_)
            break;
        notices_.WaitPending(50);
    }
    // The thread's last act: the destructor pumps the main thread until it sees this flag, and
    // only then joins.
    noticeThreadDone_ = true;
}
