// PlaybackState, demultiplexing side: opening the input, choosing and opening the streams, the read
// loop with its throttle, seeks and the end of the input, and the orderly teardown.
#include <chrono>
#include <climits>
#include <cmath>

#include "CustomPlayer.h"
#include "Dispatcher.h"
#include "EngineException.h"
#include "FileNames.h"
#include "LibraryLoader.h"
#include "MediaApi.h"
#include "OpenErrors.h"
#include "PlaybackState.h"
#include "ProbeText.h"
#include "SdlApi.h"
#include "SoundOutput.h"
#include "TimeValue.h"

namespace {
constexpr std::int64_t kMaxQueueBytes = 15 * 1024 * 1024;
constexpr std::int64_t kEnoughAudioBytes = 320 * 1024;
constexpr int kEnoughPackets = 5;

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int InterruptCallback(void* opaque)
{
    return static_cast<std::atomic<bool>*>(opaque)->load() ? 1 : 0;
}

// Marks a library call that reads the input for its length.
class ReadCall {
public:
    explicit ReadCall(std::atomic<bool>& flag) : flag_(flag) { flag_ = true; }
    ~ReadCall() { flag_ = false; }
    ReadCall(const ReadCall&) = delete;
    ReadCall& operator=(const ReadCall&) = delete;

private:
    std::atomic<bool>& flag_;
};

std::string ErrorString(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    ff::ErrorText(code, text, sizeof text);
    return text;
}
}  // namespace

double Now()
{
    return double(ff::av_gettime_relative()) / 1000000.0;
}

PlaybackState::PlaybackState(TCustomPlayer& player, std::string fileName, std::string forcedFormat,
    bool startPaused, PlaybackOptions options, TPlayerInput input)
    : player_(player), link_(std::make_shared<PlayerLink>(&player)), customInput_(input.io),
      customInputOwner_(std::move(input.owner)), fileName_(std::move(fileName)),
      forcedFormat_(std::move(forcedFormat)), options_(std::move(options))
{
    if (startPaused) {
        paused_ = true;
        lastPaused_ = true;
        stepCount_ = 1;
    }
}

PlaybackState::~PlaybackState()
{
    if (readThread_.joinable()) {
        // The last owner is the demultiplexing thread itself only when it was never closed.
        if (readThread_.get_id() == std::this_thread::get_id())
            readThread_.detach();
        else
            Close(std::chrono::milliseconds::max());
    }
    for (QueuedPicture& picture : pictures_)
        if (picture.frame)
            ff::av_frame_free(&picture.frame);
    if (shown_.frame)
        ff::av_frame_free(&shown_.frame);
    if (shownBlended_)
        ff::av_frame_free(&shownBlended_);
    if (blendFrame_)
        ff::av_frame_free(&blendFrame_);
    for (QueuedSubtitle& subtitle : subtitles_)
        ff::avsubtitle_free(&subtitle.subtitle);
    FreeCustomInput();
}

bool PlaybackState::Start(std::string& failure, std::chrono::milliseconds openPatience)
{
    try {
        // The thread owns the playback too: when it is left stuck in the library, it frees it.
        readThread_ = std::thread([self = shared_from_this()] { self->ReadThread(); });
    } catch (const std::system_error&) {
        failure = "SDL_CreateThread() failed.";
        return false;
    }
    // The open runs on the read thread; its blocking calls are interrupted by abortRequest_. Calls
    // it makes into the main thread (log lines) run meanwhile.
    Dispatcher& dispatcher = Dispatcher::Current();
    const bool mainThread = dispatcher.IsMainThread();
    const auto until = std::chrono::steady_clock::now() + openPatience;
    while (ready_.load() == 0 && std::chrono::steady_clock::now() < until) {
        if (mainThread)
            dispatcher.Pump();
        SleepMs(2);
    }
    if (ready_.load() > 0)
        return true;
    failure = ready_.load() == 0 ? DisplayName(fileName_) + ": the input did not open in time" : openFailure_;
    Close(std::chrono::milliseconds(150));
    return false;
}

bool PlaybackState::Close(std::chrono::milliseconds patience)
{
    abortRequest_ = true;
    videoQueue_.Abort();
    audioQueue_.Abort();
    subtitleQueue_.Abort();
    {
        std::lock_guard lock(pictureLock_);
        pictureChanged_.notify_all();
    }
    {
        std::lock_guard lock(seekLock_);
        seekDone_.notify_all();
    }
    if (!readThread_.joinable())
        return true;
    bool ended;
    {
        // Patience runs out only for a thread still inside a read of the input; a thread on its
        // way out (closing the decoders and the sound device) is waited for.
        std::unique_lock lock(readEndLock_);
        const auto until = patience == std::chrono::milliseconds::max() ? std::chrono::steady_clock::time_point::max()
                                                                          : std::chrono::steady_clock::now() + patience;
        while (!readEnded_) {
            if (std::chrono::steady_clock::now() >= until && insideRead_)
                break;
            readEndChanged_.wait_for(lock, std::chrono::milliseconds(10));
        }
        ended = readEnded_;
    }
    if (ended) {
        readThread_.join();
        return true;
    }
    // Inside a library call that ignores the interrupt: its own reference keeps the playback alive
    // until it returns and tears down; meanwhile nothing of it reaches the player.
    link_->Cut();
    readThread_.detach();
    return false;
}

bool PlaybackState::OpenInput(std::string& failure)
{
    input_ = ff::avformat_alloc_context();
    if (!input_) {
        failure = "av_mallocz() failed.";
        return false;
    }
    input_->interrupt_callback.callback = InterruptCallback;
    input_->interrupt_callback.opaque = &abortRequest_;
    if (customInput_) {
        input_->pb = customInput_;
        input_->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    const AVInputFormat* format = nullptr;
    if (!forcedFormat_.empty())
        format = ff::av_find_input_format(forcedFormat_.c_str());
    AVDictionary* parameters = nullptr;
    if (options_.frameWidth > 0 && options_.frameHeight > 0)
        ff::av_dict_set(&parameters, "video_size",
            (std::to_string(options_.frameWidth) + "x" + std::to_string(options_.frameHeight)).c_str(), 0);
    const std::string url = OpenName(fileName_);
    ReadCall inside(insideRead_);
    const int opened = ff::avformat_open_input(&input_, url.c_str(), format, &parameters);
    ff::av_dict_free(&parameters);
    if (opened < 0) {
        // avformat_open_input frees the context on failure.
        input_ = nullptr;
        failure = InputOpenErrorText(opened, url, format != nullptr, DisplayName(fileName_));
        return false;
    }
    if (ff::avformat_find_stream_info(input_, nullptr) < 0) {
        failure = DisplayName(fileName_) + ": could not find codec parameters";
        return false;
    }
    if (input_->pb)
        input_->pb->eof_reached = 0;
    const std::string formatName = input_->iformat ? input_->iformat->name : "";
    imageSequence_ = formatName == "image2";
    captureDevice_ = formatName == "video4linux2,v4l2" || formatName == "x11grab";
    fileStartTime_ = input_->start_time != AV_NOPTS_VALUE ? input_->start_time : 0;
    fileDuration_ = input_->duration != AV_NOPTS_VALUE ? input_->duration : -1;
    return true;
}

void PlaybackState::ChooseStreams(int chosen[])
{
    // Per kind: more frames read near the start wins, the first on a tie. Counting reads the
    // first packets once and rewinds; only needed when a kind has several candidates.
    int candidates[AVMEDIA_TYPE_NB] = {};
    for (unsigned i = 0; i < input_->nb_streams; ++i) {
        input_->streams[i]->discard = AVDISCARD_ALL;
        const int type = input_->streams[i]->codecpar->codec_type;
        if (type >= 0 && type < AVMEDIA_TYPE_NB)
            ++candidates[type];
    }
    std::vector<int> counts(input_->nb_streams, 0);
    const bool seekable = input_->pb && (input_->pb->seekable & AVIO_SEEKABLE_NORMAL);
    if (seekable && (candidates[AVMEDIA_TYPE_AUDIO] > 1 || candidates[AVMEDIA_TYPE_VIDEO] > 1)) {
        ReadCall inside(insideRead_);
        for (unsigned i = 0; i < input_->nb_streams; ++i)
            input_->streams[i]->discard = AVDISCARD_DEFAULT;
        AVPacket* packet = ff::av_packet_alloc();
        const std::int64_t window = 5 * AV_TIME_BASE;  // the library's default analysis span
        for (int read = 0; packet && read < 2000 && !abortRequest_; ++read) {
            if (ff::av_read_frame(input_, packet) < 0)
                break;
            AVStream* stream = input_->streams[packet->stream_index];
            const bool inside = packet->pts == AV_NOPTS_VALUE ||
                ff::av_rescale_q(packet->pts - (stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0),
                    stream->time_base, AVRational{1, AV_TIME_BASE}) < window;
            if (inside && packet->size > 0)
                ++counts[packet->stream_index];
            ff::av_packet_unref(packet);
        }
        ff::av_packet_free(&packet);
        ff::avformat_seek_file(input_, -1, INT64_MIN, input_->start_time != AV_NOPTS_VALUE ? input_->start_time : 0,
            INT64_MAX, 0);
        for (unsigned i = 0; i < input_->nb_streams; ++i)
            input_->streams[i]->discard = AVDISCARD_ALL;
    }
    int best[AVMEDIA_TYPE_NB];
    int number[AVMEDIA_TYPE_NB] = {};
    for (int& b : best)
        b = -1;
    for (unsigned i = 0; i < input_->nb_streams; ++i) {
        const AVCodecParameters& parameters = *input_->streams[i]->codecpar;
        const int type = parameters.codec_type;
        if (type < 0 || type >= AVMEDIA_TYPE_NB)
            continue;
        // wantedStream is ordered like the library's media types: video, audio, data, subtitle, attachment.
        const int wanted = options_.wantedStream[type];
        const int mine = number[type]++;
        if (wanted != -1 && wanted != mine)
            continue;
        if (type == AVMEDIA_TYPE_AUDIO && (parameters.ch_layout.nb_channels == 0 || parameters.sample_rate == 0))
            continue;
        if (chosen[type] >= 0 && counts[i] <= best[type])
            continue;
        best[type] = counts[i];
        const bool allowed = (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_SUBTITLE) ? !options_.disableVideo
            : type == AVMEDIA_TYPE_AUDIO ? !options_.disableAudio : false;
        if (allowed)
            chosen[type] = int(i);
    }
}

void PlaybackState::ReadThread()
{
    ReadLoop();
    std::lock_guard lock(readEndLock_);
    readEnded_ = true;
    readEndChanged_.notify_all();
}

void PlaybackState::FreeCustomInput()
{
    if (customInput_) {
        ff::av_freep(&customInput_->buffer);
        ff::avio_context_free(&customInput_);
    }
    customInputOwner_.reset();
}

void PlaybackState::ReadLoop()
{
    bool failed = false;
    std::string failure;
    int chosen[AVMEDIA_TYPE_NB];
    for (int& c : chosen)
        c = -1;
    try {
        failed = !OpenInput(failure);
        if (!failed) {
            ChooseStreams(chosen);
            // The sound waits for the first picture (of any serial), unless the picture is a
            // still cover; set before the sound device starts.
            const int video = chosen[AVMEDIA_TYPE_VIDEO];
            if (video >= 0 && chosen[AVMEDIA_TYPE_AUDIO] >= 0 &&
                !(input_->streams[video]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                soundHoldSince_ = Now();
                soundHoldSerial_ = 0;
            }
            if (chosen[AVMEDIA_TYPE_AUDIO] >= 0)
                OpenComponent(chosen[AVMEDIA_TYPE_AUDIO]);
            if (chosen[AVMEDIA_TYPE_VIDEO] >= 0)
                OpenComponent(chosen[AVMEDIA_TYPE_VIDEO]);
            if (chosen[AVMEDIA_TYPE_SUBTITLE] >= 0 && videoStream_ >= 0)
                OpenComponent(chosen[AVMEDIA_TYPE_SUBTITLE]);
            if (videoStream_ < 0 && audioStream_ < 0) {
                failure = DisplayName(fileName_) + ": could not open codecs, no stream to play.";
                failed = true;
            }
        }
    } catch (const std::exception& error) {
        failure = error.what();
        failed = true;
    }
    if (failed) {
        openFailure_ = failure;
        ready_ = -1;
    } else {
        if (videoStream_ < 0 || coverPicture_)
            soundHoldSerial_ = -1;  // nothing to wait for after all
        ready_ = 1;
    }

    AVPacket* packet = failed ? nullptr : ff::av_packet_alloc();
    while (packet && !abortRequest_) {
        if (paused_ != lastPaused_) {
            lastPaused_ = paused_;
            ReadCall inside(insideRead_);
            // Network inputs stop fetching while paused; files answer "not supported".
            if (lastPaused_)
                ff::av_read_pause(input_);
            else
                ff::av_read_play(input_);
        }
        bool seek, switchStreams;
        {
            // Read together: a switch asked with its seek is carried out before it.
            std::lock_guard lock(seekLock_);
            seek = seekRequested_;
            switchStreams = switchRequested_;
        }
        if (switchStreams) {
            if (!DoStreamSwitch()) {
                // Nothing changed: the place on screen stays as it is.
                std::lock_guard lock(seekLock_);
                if (seekRequest_ == switchSeekRequest_) {
                    seekRequested_ = false;
                    seekDone_.notify_all();
                }
            }
            continue;
        }
        if (seek) {
            DoSeek();
            continue;
        }
        if (coverWanted_) {
            QueueCoverPicture();
            continue;
        }
        if (QueuesFull()) {
            SleepMs(10);
            continue;
        }
        if (inputEnded_) {
            // One empty packet per decoder makes it give out the pictures and sound it still holds.
            if (!eofMarkerQueued_) {
                if (videoStream_ >= 0)
                    videoQueue_.PutEndMarker(videoStream_);
                if (audioStream_ >= 0)
                    audioQueue_.PutEndMarker(audioStream_);
                eofMarkerQueued_ = true;
            }
            SleepMs(10);
            continue;
        }
        int result;
        {
            ReadCall inside(insideRead_);
            result = ff::av_read_frame(input_, packet);
        }
        if (result < 0) {
            if (result == AVERROR(EAGAIN)) {
                SleepMs(10);
                continue;
            }
            if (abortRequest_)
                break;
            if (!endReported_ && !imageSequence_) {
                if (result == AVERROR_EOF)
                    Report(llInfo, "reach end of file: " + DisplayName(fileName_));
                else
                    Report(llError, "error #" + std::to_string(result) + " while reading file: " +
                        DisplayName(fileName_) + " (" + ErrorString(result) + ")");
            }
            endReported_ = true;
            // End of file or a read error: nothing more comes from this input until a seek; what
            // is queued plays out, and the end is reported when the queues are drained.
            inputEnded_ = true;
            continue;
        }
        const int index = packet->stream_index;
        if (index == audioStream_)
            audioQueue_.Put(packet);
        else if (index == videoStream_ && !coverPicture_)
            videoQueue_.Put(packet);
        else if (index == subtitleStream_)
            subtitleQueue_.Put(packet);
        ff::av_packet_unref(packet);
    }
    if (packet)
        ff::av_packet_free(&packet);

    // Teardown: the components first (their threads read from the input's streams), then the input.
    if (audioStream_ >= 0)
        CloseComponent(audioStream_);
    if (videoStream_ >= 0)
        CloseComponent(videoStream_);
    if (subtitleStream_ >= 0)
        CloseComponent(subtitleStream_);
    if (input_)
        ff::avformat_close_input(&input_);
    FreeCustomInput();
    if (failed)
        ready_ = -2;
}

bool PlaybackState::QueuesFull() const
{
    const std::int64_t total = audioQueue_.ByteSize() + videoQueue_.ByteSize() + subtitleQueue_.ByteSize();
    if (total > kMaxQueueBytes)
        return true;
    const bool audioEnough = audioStream_ < 0 || audioQueue_.ByteSize() > kEnoughAudioBytes;
    const bool videoEnough = videoStream_ < 0 || videoQueue_.PacketCount() > kEnoughPackets;
    const bool subtitleEnough = subtitleStream_ < 0 || subtitleQueue_.PacketCount() > kEnoughPackets;
    return audioEnough && videoEnough && subtitleEnough;
}

void PlaybackState::RequestSeek(int flags, std::int64_t target, std::int64_t relative, bool exact)
{
    std::lock_guard lock(seekLock_);
    seekRequested_ = true;
    ++seekRequest_;
    seekFlags_ = flags;
    seekTarget_ = target;
    seekRelative_ = relative;
    seekExact_ = exact;
    seekBaseSerial_ = videoQueue_.Serial();
    pausedAtSeek_ = paused_.load();
}

void PlaybackState::RequestStreamSwitch(int audio, int subtitle, std::int64_t target)
{
    std::lock_guard lock(seekLock_);
    switchRequested_ = true;
    switchAudio_ = audio;
    switchSubtitle_ = subtitle;
    // The new stream's packets come from where the input is read, ahead of what plays: every
    // stream starts again from the place on screen.
    seekRequested_ = true;
    ++seekRequest_;
    seekFlags_ = AVSEEK_FLAG_BACKWARD;
    seekTarget_ = target;
    seekRelative_ = 0;
    seekExact_ = true;
    seekBaseSerial_ = videoQueue_.Serial();
    pausedAtSeek_ = paused_.load();
    switchSeekRequest_ = seekRequest_;
}

bool PlaybackState::DoStreamSwitch()
{
    int audio, subtitle;
    {
        std::lock_guard lock(seekLock_);
        audio = switchAudio_;
        subtitle = switchSubtitle_;
        switchRequested_ = false;
    }
    bool changed = false;
    const auto ofKind = [this](int index, AVMediaType type) {
        return index >= 0 && index < int(input_->nb_streams) && input_->streams[index]->codecpar->codec_type == type;
    };
    if (audio != audioStream_ && ofKind(audio, AVMEDIA_TYPE_AUDIO) && !options_.disableAudio) {
        const int before = audioStream_;
        if (before >= 0)
            CloseComponent(before);
        // The device is closed: nothing of the old sound may play on the new one.
        audioBufferIndex_ = audioBufferSize_ = 0;
        changed = true;
        if (OpenComponent(audio) < 0) {
            Report(llError, DisplayName(fileName_) + ": the sound of stream #" + std::to_string(audio) +
                " cannot be played");
            if (before >= 0)
                OpenComponent(before);
        }
    }
    if (subtitle != subtitleStream_ && (subtitle == -1 || ofKind(subtitle, AVMEDIA_TYPE_SUBTITLE)) && videoStream_ >= 0) {
        const int before = subtitleStream_;
        if (before >= 0)
            CloseComponent(before);
        changed = true;
        if (subtitle >= 0 && OpenComponent(subtitle) < 0 && before >= 0)
            OpenComponent(before);
    }
    return changed;
}

bool PlaybackState::SeekPending() const
{
    std::lock_guard lock(seekLock_);
    return seekRequested_;
}

void PlaybackState::DoSeek()
{
    std::int64_t target, relative;
    int flags;
    bool exact;
    std::uint64_t request;
    {
        std::lock_guard lock(seekLock_);
        target = seekTarget_;
        relative = seekRelative_;
        flags = seekFlags_;
        exact = seekExact_ && !(flags & AVSEEK_FLAG_BYTE);
        request = seekRequest_;
    }
    ReadCall inside(insideRead_);
    const std::int64_t lowest = relative > 0 ? target - relative + 2 : INT64_MIN;
    const std::int64_t highest = relative < 0 ? target - relative - 2 : INT64_MAX;
    int result = lowest <= target && target <= highest
        ? ff::avformat_seek_file(input_, -1, lowest, target, highest, flags) : -1;
    if (result < 0)
        result = ff::av_seek_frame(input_, -1, target, flags);
    if (result < 0)
        result = ff::av_seek_frame(input_, -1, target, flags ^ AVSEEK_FLAG_BACKWARD);
    if (result < 0) {
        Report(llError, DisplayName(fileName_) + ": error while seeking");
        pausedAtSeek_ = false;
    } else {
        // This thread alone puts flush markers, each adding one to its queue's serial.
        exactFrom_ = exact ? double(target) / AV_TIME_BASE : -HUGE_VAL;
        exactVideoSerial_ = videoQueue_.Serial() + 1;
        exactAudioSerial_ = audioQueue_.Serial() + 1;
        HoldSoundFor(videoQueue_.Serial() + 1);
        if (audioStream_ >= 0)
            audioQueue_.FlushAndMark();
        if (subtitleStream_ >= 0)
            subtitleQueue_.FlushAndMark();
        if (videoStream_ >= 0)
            videoQueue_.FlushAndMark();
        // The flush dropped the cover: the new place shows it again.
        coverWanted_ = coverPicture_;
    }
    endReported_ = false;
    inputEnded_ = false;
    eofMarkerQueued_ = false;
    endSignalled_ = false;
    std::lock_guard lock(seekLock_);
    // A request that came meanwhile is carried out next.
    if (seekRequest_ == request) {
        seekRequested_ = false;
        seekDone_.notify_all();
    }
}

void PlaybackState::QueueCoverPicture()
{
    // The demuxer gives the cover out once, at a place of its own choosing; the queue gets its own
    // copy, followed by the end marker, so that the decoder gives the picture out at once.
    coverWanted_ = false;
    AVPacket* packet = ff::av_packet_alloc();
    if (packet && ff::av_packet_ref(packet, &input_->streams[videoStream_]->attached_pic) >= 0) {
        packet->stream_index = videoStream_;
        videoQueue_.Put(packet);
        videoQueue_.PutEndMarker(videoStream_);
    }
    ff::av_packet_free(&packet);
}

int PlaybackState::OpenComponent(int index)
{
    AVStream* stream = input_->streams[index];
    const AVCodecParameters& parameters = *stream->codecpar;
    const AVCodec* decoder = ff::avcodec_find_decoder(parameters.codec_id);
    AVCodecContext* codec = decoder ? ff::avcodec_alloc_context3(decoder) : nullptr;
    bool opened = false;
    if (codec && ff::avcodec_parameters_to_context(codec, &parameters) >= 0) {
        codec->pkt_timebase = stream->time_base;
        codec->workaround_bugs = 1;
        codec->err_recognition = AV_EF_CAREFUL;
        codec->error_concealment = 3;
        // Subtitle decoders keep one thread; pictures and sound use the library's automatic count.
        codec->thread_count = parameters.codec_type == AVMEDIA_TYPE_SUBTITLE ? 1 : 0;
        std::lock_guard lock(CodecLock());
        opened = ff::avcodec_open2(codec, decoder, nullptr) >= 0;
    }
    if (!opened) {
        Report(llError, "avcodec_open() failed.");
        if (codec)
            ff::avcodec_free_context(&codec);
        return -1;
    }
    switch (parameters.codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        if (!OpenAudioDevice(*codec)) {
            Report(llError, "SDL_OpenAudio() failed: " + SoundOutput::Instance().LastError());
            std::lock_guard lock(CodecLock());
            ff::avcodec_free_context(&codec);
            return -1;
        }
        stream->discard = AVDISCARD_DEFAULT;
        audioCodec_ = codec;
        audioStream_ = index;
        audioDuration_ = stream->duration != AV_NOPTS_VALUE
            ? ff::av_rescale_q(stream->duration, stream->time_base, AVRational{1, AV_TIME_BASE}) : -1;
        audioQueue_.Start();
        sdl::SDL_PauseAudioDevice(audioDevice_, 0);
        break;
    case AVMEDIA_TYPE_VIDEO:
        stream->discard = AVDISCARD_DEFAULT;
        videoCodec_ = codec;
        coverPicture_ = (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
        coverWanted_ = coverPicture_;
        videoStream_ = index;
        videoQueue_.Start();
        videoThread_ = std::thread([this] { VideoThread(); });
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        stream->discard = AVDISCARD_DEFAULT;
        subtitleCodec_ = codec;
        subtitleStream_ = index;
        subtitleQueue_.Start();
        subtitleThread_ = std::thread([this] { SubtitleThread(); });
        break;
    default:
        std::lock_guard lock(CodecLock());
        ff::avcodec_free_context(&codec);
        return -1;
    }
    return 0;
}

void PlaybackState::CloseComponent(int index)
{
    AVCodecContext** codec = nullptr;
    if (index == videoStream_) {
        videoQueue_.Abort();
        {
            std::lock_guard lock(pictureLock_);
            pictureChanged_.notify_all();
        }
        if (videoThread_.joinable())
            videoThread_.join();
        codec = &videoCodec_;
        videoStream_ = -1;
    } else if (index == audioStream_) {
        audioQueue_.Abort();
        SoundOutput::Instance().Close(audioDevice_);
        audioDevice_ = 0;
        if (resampler_)
            ff::swr_free(&resampler_);
        if (audioPacket_)
            ff::av_packet_free(&audioPacket_);
        if (audioFrame_)
            ff::av_frame_free(&audioFrame_);
        ff::av_channel_layout_uninit(&resampleLayout_);
        codec = &audioCodec_;
        audioStream_ = -1;
        audioDuration_ = -1;
    } else if (index == subtitleStream_) {
        subtitleQueue_.Abort();
        {
            std::lock_guard lock(subtitleLock_);
            subtitleChanged_.notify_all();
        }
        if (subtitleThread_.joinable())
            subtitleThread_.join();
        codec = &subtitleCodec_;
        subtitleStream_ = -1;
    } else {
        return;
    }
    input_->streams[index]->discard = AVDISCARD_ALL;
    std::lock_guard lock(CodecLock());
    ff::avcodec_free_context(codec);
}

void PlaybackState::TogglePause()
{
    {
        // A pending seek is carried out first, so that a paused seek still shows its picture.
        std::unique_lock lock(seekLock_);
        seekDone_.wait_for(lock, std::chrono::milliseconds(250), [this] { return !seekRequested_ || abortRequest_; });
    }
    paused_ = !paused_;
    // The picture clock stands from this moment, not from the display's next look at the flag,
    // so that the position read right after a pause is the one it keeps.
    videoClock_.SetStopped(paused_, Now());
    if (!paused_)
        stepCount_ = 0;
}
