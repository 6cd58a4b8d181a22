// The player through its face with a recording surface: events and their order, the state
// machine, seeks, volume and mute (through SDL's disk driver), aspect geometry, the waveform, the
// end of a dry queue, two audio streams, truncated and bad files. Events reach this thread through
// the plain dispatcher, which the tests pump.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "CustomPlayer.h"
#include "Dispatcher.h"
#include "EngineLog.h"
#include "Fixtures.h"
#include "LibraryLoader.h"
#include "MediaApi.h"
#include "SoundOutput.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class RecordingSurface : public VideoSurface {
public:
    RecordingSurface(int width, int height) : width_(width), height_(height) {}
    void ShowPicture(const SurfacePicture& picture, const SurfaceRect& target, int, int) override
    {
        std::lock_guard lock(mutex);
        ++pictures;
        lastTime = picture.time;
        lastRect = target;
        lastWidth = picture.width;
        lastHeight = picture.height;
        lastLuma.resize(std::size_t(picture.width) * picture.height);
        for (int y = 0; y < picture.height; ++y)
            std::memcpy(lastLuma.data() + std::size_t(y) * picture.width,
                picture.data[0] + std::ptrdiff_t(y) * picture.linesize[0], std::size_t(picture.width));
        // Mean luma of the picture: tells a real picture from a black one.
        long long sum = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                sum += picture.data[0][y * picture.linesize[0] + x];
        lastMeanLuma = double(sum) / (picture.width * picture.height);
        if (picture.width >= 200 && picture.height >= 140) {
            sum = 0;
            for (int y = 110; y < 130; ++y)
                for (int x = 110; x < 190; ++x)
                    sum += picture.data[0][y * picture.linesize[0] + x];
            patchLuma = double(sum) / (20 * 80);
        }
    }
    void ShowImage(const std::uint32_t* pixels, int stride, int width, int height) override
    {
        std::lock_guard lock(mutex);
        ++images;
        image.assign(pixels, pixels + std::size_t(stride) * height);
        imageWidth = width;
        imageHeight = height;
    }
    void ClientSize(int& width, int& height) const override
    {
        width = width_;
        height = height_;
    }
    std::mutex mutex;
    int pictures = 0, images = 0;
    double lastTime = -1, lastMeanLuma = 0;
    double patchLuma = 0;  // mean luma of (110, 110)-(190, 130), where the test subtitle goes
    SurfaceRect lastRect;
    int lastWidth = 0, lastHeight = 0;
    std::vector<std::uint8_t> lastLuma;  // the last picture's luma, rows packed
    std::vector<std::uint32_t> image;
    int imageWidth = 0, imageHeight = 0;

private:
    int width_, height_;
};

// Records the events in the order they arrive.
struct EventLog {
    std::mutex mutex;
    std::vector<TPlayState> states;
    std::vector<std::int64_t> positions;
    void Attach(TCustomPlayer& player)
    {
        player.OnState = [this](void*, TPlayState state) {
            std::lock_guard lock(mutex);
            states.push_back(state);
        };
        player.OnPosition = [this](void*, std::int64_t position) {
            std::lock_guard lock(mutex);
            positions.push_back(position);
        };
    }
    bool Has(TPlayState state)
    {
        std::lock_guard lock(mutex);
        return std::find(states.begin(), states.end(), state) != states.end();
    }
    std::vector<TPlayState> States()
    {
        std::lock_guard lock(mutex);
        return states;
    }
};

// Runs the dispatcher until done() or the time-out; false on time-out.
template <typename Done>
bool PumpUntil(Done done, std::chrono::milliseconds timeout = 15s)
{
    auto& dispatcher = static_cast<QueueDispatcher&>(Dispatcher::Current());
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        dispatcher.PumpFor(5);
    }
    return true;
}

void PumpFor(std::chrono::milliseconds span)
{
    const auto end = std::chrono::steady_clock::now() + span;
    PumpUntil([&] { return std::chrono::steady_clock::now() > end; }, span + 1s);
}

class PlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(TLibraryLoader::Instance().LoadSet(PlayerLibraries)) << TLibraryLoader::Instance().LastError();
        TEngineLogger::Instance().SetTriggerEventInMainThread(false);
    }
    void SetUp() override
    {
        TEngineLogger::Instance().SetOnLog([this](const void*, unsigned long, TLogLevel, const std::string& line) {
            std::lock_guard lock(logMutex);
            logLines.push_back(line);
        });
    }
    void TearDown() override { TEngineLogger::Instance().SetOnLog(nullptr); }
    int LogCount(const std::string& part)
    {
        std::lock_guard lock(logMutex);
        return int(std::count_if(logLines.begin(), logLines.end(),
            [&](const std::string& line) { return line.find(part) != std::string::npos; }));
    }
    std::mutex logMutex;
    std::vector<std::string> logLines;
};

std::string Clip()  // 3 s, 320x240 square pixels, H.264 with a key frame each second, stereo AAC
{
    return fixtures::Make("clip.mkv",
        "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -f lavfi -i sine=frequency=440:duration=3 "
        "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -ac 2");
}

std::string SmallClip()  // 176x144, video only
{
    return fixtures::Make("qcif.avi", "-f lavfi -i testsrc2=size=176x144:rate=25:duration=1 -c:v mpeg4");
}

// A grey clip with one bitmap subtitle: a white 100 x 40 box at (100, 100) from 0.5 s to 2.5 s.
// The ffmpeg tool cannot make bitmap subtitles from text, so the subtitle is encoded here.
std::string SubtitledClip()
{
    const std::string target = fixtures::Folder() + "/subtitled.mkv";
    if (fs::exists(target))
        return target;
    const std::string plain = fixtures::Make("grey.mkv", "-f lavfi -i color=c=gray:size=320x240:rate=25:duration=3 -c:v mpeg4");
    AVFormatContext* input = nullptr;
    AVFormatContext* output = nullptr;
    EXPECT_GE(ff::avformat_open_input(&input, plain.c_str(), nullptr, nullptr), 0);
    EXPECT_GE(ff::avformat_find_stream_info(input, nullptr), 0);
    const std::string partial = target + ".part" + std::to_string(::getpid());
    ff::avformat_alloc_output_context2(&output, nullptr, "matroska", partial.c_str());
    AVStream* video = ff::avformat_new_stream(output, nullptr);
    ff::avcodec_parameters_copy(video->codecpar, input->streams[0]->codecpar);
    video->codecpar->codec_tag = 0;
    const AVCodec* encoder = ff::avcodec_find_encoder(AV_CODEC_ID_DVD_SUBTITLE);
    AVCodecContext* codec = ff::avcodec_alloc_context3(encoder);
    codec->width = 320;
    codec->height = 240;
    codec->time_base = {1, 1000};
    EXPECT_GE(ff::avcodec_open2(codec, encoder, nullptr), 0);
    AVStream* subtitleStream = ff::avformat_new_stream(output, nullptr);
    ff::avcodec_parameters_from_context(subtitleStream->codecpar, codec);
    subtitleStream->time_base = {1, 1000};
    EXPECT_GE(ff::avio_open(&output->pb, partial.c_str(), AVIO_FLAG_WRITE), 0);
    EXPECT_GE(ff::avformat_write_header(output, nullptr), 0);

    std::vector<std::uint8_t> indexes(100 * 40, 1);
    std::uint32_t palette[4] = {0x00000000u, 0xffffffffu, 0xff000000u, 0xff808080u};
    AVSubtitleRect rect{};
    rect.x = 100;
    rect.y = 100;
    rect.w = 100;
    rect.h = 40;
    rect.nb_colors = 4;
    rect.type = SUBTITLE_BITMAP;
    rect.data[0] = indexes.data();
    rect.linesize[0] = 100;
    rect.data[1] = reinterpret_cast<std::uint8_t*>(palette);
    AVSubtitleRect* rects[] = {&rect};
    AVSubtitle subtitle{};
    subtitle.format = 0;
    subtitle.start_display_time = 0;
    subtitle.end_display_time = 2000;
    subtitle.num_rects = 1;
    subtitle.rects = rects;
    subtitle.pts = 500000;
    std::vector<std::uint8_t> bytes(65536);
    const int size = ff::avcodec_encode_subtitle(codec, bytes.data(), int(bytes.size()), &subtitle);
    EXPECT_GT(size, 0);

    AVPacket* packet = ff::av_packet_alloc();
    bool subtitleWritten = false;
    while (ff::av_read_frame(input, packet) >= 0) {
        ff::av_packet_rescale_ts(packet, input->streams[0]->time_base, video->time_base);
        const double time = packet->pts * av_q2d(video->time_base);
        packet->stream_index = 0;
        ff::av_interleaved_write_frame(output, packet);
        if (!subtitleWritten && time >= 0.5) {
            AVPacket* sub = ff::av_packet_alloc();
            ff::av_new_packet(sub, size);
            std::memcpy(sub->data, bytes.data(), std::size_t(size));
            sub->stream_index = 1;
            sub->pts = sub->dts = ff::av_rescale_q(500, {1, 1000}, subtitleStream->time_base);
            sub->duration = ff::av_rescale_q(2000, {1, 1000}, subtitleStream->time_base);
            ff::av_interleaved_write_frame(output, sub);
            ff::av_packet_free(&sub);
            subtitleWritten = true;
        }
    }
    ff::av_write_trailer(output);
    ff::av_packet_free(&packet);
    ff::avio_closep(&output->pb);
    ff::avformat_free_context(output);
    ff::avformat_close_input(&input);
    ff::avcodec_free_context(&codec);
    fs::rename(partial, target);
    return target;
}

// The 320 x 240 picture with a white marker in its top-left corner, stored with a display matrix
// that the ffmpeg 5.1 tool shows turned a quarter counter-clockwise.
std::string TurnedClip()
{
    const std::string plain = fixtures::Make("marker.mp4", "-f lavfi -i color=black:s=320x240:r=25:d=1 "
        "-vf drawbox=x=0:y=0:w=64:h=48:color=white:t=fill -c:v libx264 -pix_fmt yuv420p");
    return fixtures::Make("turned.mp4", testsupport::Ffmpeg().Words("-i").Arg(plain)
        .Words("-c copy -metadata:s:v:0 rotate=90"));
}

std::string SineWav(const std::string& name, const std::string& channels)
{
    // Full-scale amplitude 1/8 of the sine source: peaks near 4096.
    return fixtures::Make(name, "-f lavfi -i sine=frequency=300:sample_rate=22050:duration=1 -ac " + channels +
        " -c:a pcm_s16le");
}

}  // namespace

TEST_F(PlayerTest, PlaysPausesResumesEndsAndStopsWithEventsInOrder)
{
    EventLog events;
    RecordingSurface surface(320, 240);
    TDERazere player;  // last: it is stopped before what it reports to goes
    events.Attach(player);
    std::int64_t openedDuration = 0;
    int openedWidth = 0;
    player.OnFileOpen = [&](void*, std::int64_t duration, int width, int, int&, int&) {
        openedDuration = duration;
        openedWidth = width;
    };
    ASSERT_TRUE(player.Open(Clip(), &surface, false)) << player.LastFailure();
    EXPECT_EQ(openedWidth, 320);
    EXPECT_NEAR(double(openedDuration), 3e6, 1e5);
    EXPECT_GE(player.VideoStreamIndex(), 0);
    EXPECT_GE(player.AudioStreamIndex(), 0);
    ASSERT_TRUE(PumpUntil([&] { return player.CurrentPosition() > 500000; }));
    player.Pause();
    EXPECT_TRUE(player.IsPaused());
    const std::int64_t pausedAt = player.CurrentPosition();
    PumpFor(300ms);
    EXPECT_EQ(player.CurrentPosition(), pausedAt) << "the clock stands from the moment of the pause";
    player.Resume();
    ASSERT_TRUE(PumpUntil([&] { return events.Has(psEnd); }));
    EXPECT_EQ(player.CurrentPosition(), openedDuration);
    {
        std::lock_guard lock(events.mutex);
        EXPECT_EQ(events.positions.back(), openedDuration);
    }
    player.Stop(true);
    ASSERT_TRUE(PumpUntil([&] { return events.Has(psStop); }));
    EXPECT_EQ(events.States(), (std::vector<TPlayState>{psPlay, psPause, psResume, psEnd, psStop}));
    EXPECT_GT(surface.pictures, 40);
    // Stop when nothing plays: at once, no event.
    player.Stop(true);
    PumpFor(100ms);
    EXPECT_EQ(events.States().size(), 5u);
}

TEST_F(PlayerTest, PausedOpenShowsTheFirstPictureAndSeekWhilePausedShowsTheNewOne)
{
    EventLog events;
    RecordingSurface surface(320, 240);
    TDERazere player;  // last: it is stopped before what it reports to goes
    events.Attach(player);
    ASSERT_TRUE(player.Open(Clip(), &surface, true)) << player.LastFailure();
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard lock(surface.mutex);
        return surface.pictures > 0;
    }));
    ASSERT_TRUE(PumpUntil([&] { return events.Has(psPlay); }));
    EXPECT_TRUE(player.IsPaused());
    PumpFor(300ms);
    {
        std::lock_guard lock(surface.mutex);
        EXPECT_EQ(surface.pictures, 1);
        EXPECT_NEAR(surface.lastTime, 0.0, 0.05);
        EXPECT_GT(surface.lastMeanLuma, 20);
    }
    std::int64_t time = 0;
    const Bitmap& grabbed = player.GrabFrame(time);
    EXPECT_EQ(grabbed.Width(), 320);
    EXPECT_EQ(grabbed.Height(), 240);
    EXPECT_NEAR(double(time), 0, 30000);

    // Key frames are a second apart: the seek lands on the one at 2 s.
    player.Seek(0, 2100000);
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard lock(surface.mutex);
        return surface.lastTime > 1.9;
    }));
    PumpFor(300ms);
    EXPECT_TRUE(player.IsPaused());
    {
        std::lock_guard lock(surface.mutex);
        EXPECT_NEAR(surface.lastTime, 2.0, 0.05) << "pictures of before the seek are never shown after it";
        EXPECT_EQ(surface.pictures, 2);
    }
    // Back to the start: the first picture's time 0 is its own, not the one before the seek.
    player.Seek(0, 0);
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard lock(surface.mutex);
        return surface.pictures == 3;
    }));
    PumpFor(100ms);
    {
        std::lock_guard lock(surface.mutex);
        EXPECT_NEAR(surface.lastTime, 0.0, 0.05);
    }
    EXPECT_NEAR(double(player.CurrentPosition()), 0, 50000);
    // Stopping a paused file ends it without passing through playing again.
    player.Stop(true);
    ASSERT_TRUE(PumpUntil([&] { return events.Has(psStop); }));
    EXPECT_EQ(events.States(), (std::vector<TPlayState>{psPlay, psStop}));
}

TEST_F(PlayerTest, SeekBeyondTheEndEndsAndRapidSeeksNeitherCrashNorHang)
{
    EventLog events;
    RecordingSurface surface(320, 240);
    TDERazere player;  // last: it is stopped before what it reports to goes
    events.Attach(player);
    std::int64_t duration = 0;
    player.OnFileOpen = [&](void*, std::int64_t d, int, int, int&, int&) { duration = d; };
    ASSERT_TRUE(player.Open(Clip(), &surface, false)) << player.LastFailure();
    for (int i = 0; i < 100; ++i) {
        player.Seek(0, (i * 37 % 30) * 100000);
        PumpFor(10ms);
    }
    player.Seek(0, 60000000);
    ASSERT_TRUE(PumpUntil([&] { return events.Has(psEnd); }));
    EXPECT_EQ(player.CurrentPosition(), duration);
    player.Stop(true);
}

TEST_F(PlayerTest, PictureStoredSidewaysIsShownAndGrabbedUpright)
{
    RecordingSurface surface(320, 240);
    TDERazere player;
    int openWidth = 0, openHeight = 0;
    player.OnFileOpen = [&](void*, std::int64_t, int width, int height, int&, int&) {
        openWidth = width;
        openHeight = height;
    };
    ASSERT_TRUE(player.Open(TurnedClip(), &surface, true)) << player.LastFailure();
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard lock(surface.mutex);
        return surface.pictures > 0;
    }));
    EXPECT_EQ(openWidth, 240);
    EXPECT_EQ(openHeight, 320);
    {
        std::lock_guard lock(surface.mutex);
        ASSERT_EQ(surface.lastWidth, 240);
        ASSERT_EQ(surface.lastHeight, 320);
        // The marker, top left as stored, shows at the bottom left; the portrait picture is
        // fitted into the landscape area at its own aspect.
        EXPECT_GT(surface.lastLuma[std::size_t(310) * 240 + 5], 200);
        EXPECT_LT(surface.lastLuma[5], 40);
        EXPECT_EQ(surface.lastRect.height, 240);
        EXPECT_EQ(surface.lastRect.width, 180);
    }
    const Bitmap& grabbed = player.GrabFrame();
    ASSERT_EQ(grabbed.Width(), 240);
    ASSERT_EQ(grabbed.Height(), 320);
    EXPECT_GT(grabbed.ScanLine(310)[3 * 5], 200);
    EXPECT_LT(grabbed.ScanLine(5)[3 * 5], 40);
    player.Stop(true);
}

TEST(StopRule, AttemptsPushTheQuitAgainThenCloseByForce)
{
    for (int attempt = 1; attempt <= 25; ++attempt) {
        SCOPED_TRACE(attempt);
        // 1-9: ask again; 10-19: ask again unless the read thread is stuck in a read; 20 on: close.
        EXPECT_EQ(StopAttemptStep(attempt, false), attempt < 20 ? TStopStep::PushQuit : TStopStep::CloseNow);
        EXPECT_EQ(StopAttemptStep(attempt, true), attempt < 10 ? TStopStep::PushQuit : TStopStep::CloseNow);
    }
}

// Reads and seeks that block, once asked, until released: a library call that does not come back
// (a demuxer lost in a seek, a network read that ignores the interrupt).
struct ReadGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool block = false;
    int waiting = 0;  // calls held now

    void Pass()
    {
        std::unique_lock lock(mutex);
        if (!block)
            return;
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [this] { return !block; });
        --waiting;
    }
    void Block(bool on)
    {
        std::lock_guard lock(mutex);
        block = on;
        changed.notify_all();
    }
    bool Holding()
    {
        std::lock_guard lock(mutex);
        return waiting > 0;
    }
    bool WaitHolding(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [this] { return waiting > 0; });
    }
};

// A file read through the player's custom input, every call passing the gate first.
struct GatedFile {
    std::FILE* file = nullptr;
    std::shared_ptr<ReadGate> gate;
    ~GatedFile()
    {
        if (file)
            std::fclose(file);
    }
    static int Read(void* opaque, std::uint8_t* buffer, int size)
    {
        auto& self = *static_cast<GatedFile*>(opaque);
        self.gate->Pass();
        const std::size_t got = std::fread(buffer, 1, std::size_t(size), self.file);
        return got > 0 ? int(got) : AVERROR_EOF;
    }
    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence)
    {
        auto& self = *static_cast<GatedFile*>(opaque);
        self.gate->Pass();
        if (whence & AVSEEK_SIZE) {
            const long here = std::ftell(self.file);
            std::fseek(self.file, 0, SEEK_END);
            const long size = std::ftell(self.file);
            std::fseek(self.file, here, SEEK_SET);
            return size;
        }
        return std::fseek(self.file, long(offset), whence & ~AVSEEK_FORCE) == 0 ? std::ftell(self.file) : -1;
    }
    static TPlayerInput Input(const std::string& name, std::shared_ptr<ReadGate> gate, std::weak_ptr<GatedFile>& watch)
    {
        auto reader = std::make_shared<GatedFile>();
        reader->file = std::fopen(name.c_str(), "rb");
        reader->gate = std::move(gate);
        watch = reader;
        const int size = 4096;
        auto* buffer = static_cast<std::uint8_t*>(ff::av_malloc(size));
        return {ff::avio_alloc_context(buffer, size, 0, reader.get(), Read, nullptr, Seek), reader};
    }
};

TEST_F(PlayerTest, StopAndOpenLeaveAReadStuckInTheLibraryBehind)
{
    enum Action { StopWhileSeeking, OpenWhileSeeking, OpenThatNeverOpens };
    for (const Action action : {StopWhileSeeking, OpenWhileSeeking, OpenThatNeverOpens}) {
        SCOPED_TRACE(int(action));
        auto gate = std::make_shared<ReadGate>();
        std::weak_ptr<GatedFile> watch;
        // Should the player wait for the stuck call after all, it comes back after 10 s: the test
        // fails instead of hanging.
        std::mutex watchdogMutex;
        std::condition_variable watchdogWake;
        bool watchdogDone = false;
        std::thread watchdog([&] {
            std::unique_lock lock(watchdogMutex);
            if (!watchdogWake.wait_for(lock, 10s, [&] { return watchdogDone; }))
                gate->Block(false);
        });
        // However this pass ends (a failed assertion returns early), the stuck call is let go and
        // the watchdog joined.
        struct WatchdogEnd {
            std::function<void()> end;
            ~WatchdogEnd() { end(); }
        } watchdogEnd{[&] {
            gate->Block(false);
            {
                std::lock_guard lock(watchdogMutex);
                watchdogDone = true;
            }
            watchdogWake.notify_all();
            watchdog.join();
        }};
        {
            RecordingSurface surface(320, 240);
            TDERazere player;
            player.OpenInput = [&](const std::string& name) { return GatedFile::Input(name, gate, watch); };
            std::chrono::steady_clock::duration took{};
            if (action == OpenThatNeverOpens) {
                gate->Block(true);
                player.OpenTimeout = 300;
                const auto start = std::chrono::steady_clock::now();
                EXPECT_FALSE(player.Open(Clip(), &surface, false));
                took = std::chrono::steady_clock::now() - start;
                EXPECT_NE(player.LastFailure().find("did not open in time"), std::string::npos) << player.LastFailure();
            } else {
                ASSERT_TRUE(player.Open(Clip(), &surface, false)) << player.LastFailure();
                ASSERT_TRUE(PumpUntil([&] {
                    std::lock_guard lock(surface.mutex);
                    return surface.pictures > 0;
                }));
                gate->Block(true);
                player.Seek(0, 2000000);
                ASSERT_TRUE(gate->WaitHolding(5s));
                player.OpenInput = nullptr;
                const auto start = std::chrono::steady_clock::now();
                if (action == StopWhileSeeking)
                    player.Stop(true);
                else
                    EXPECT_TRUE(player.Open(SmallClip(), &surface, false)) << player.LastFailure();
                took = std::chrono::steady_clock::now() - start;
            }
            // The player moved on while the call is still stuck.
            EXPECT_TRUE(gate->Holding());
            EXPECT_LT(took, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
            EXPECT_FALSE(watch.expired());
            if (action == OpenWhileSeeking) {
                const int before = [&] {
                    std::lock_guard lock(surface.mutex);
                    return surface.pictures;
                }();
                EXPECT_TRUE(PumpUntil([&] {
                    std::lock_guard lock(surface.mutex);
                    return surface.pictures > before + 5;
                })) << "the next file does not play";
            }
        }
        // With the player gone, the call comes back; the playback left behind frees itself and
        // the reader it was given.
        gate->Block(false);
        EXPECT_TRUE(PumpUntil([&] { return watch.expired(); }, 5s));
    }
}

// Sound and pictures start together after a start and after a seek: the sound is held until the
// first picture of the new place is on screen, then starts where the picture clock stands. Read
// in media time from the clocks as each picture goes on screen, so a slow machine changes nothing.
TEST_F(PlayerTest, SoundStartsWithTheFirstPictureAfterAStartAndASeek)
{
    // A key frame every 4 s: an exact seek to 3.5 s decodes 87 pictures of 720p before the first
    // one it shows, while the sound of 3.5 s is ready at once.
    const std::string clip = fixtures::Make("sparse-keys-720p.mkv",
        "-f lavfi -i testsrc2=size=1280x720:rate=25:duration=5 -f lavfi -i sine=frequency=440:duration=5 "
        "-c:v libx264 -preset ultrafast -g 100 -pix_fmt yuv420p -c:a aac -ac 2");
    for (const bool seek : {false, true}) {
        SCOPED_TRACE(seek ? "after a seek" : "at the start");
        RecordingSurface surface(320, 180);
        TDERazere player;
        std::mutex mutex;
        std::vector<std::pair<double, double>> shown;  // picture time, sound clock then
        double from = 0;
        player.OnClockLog = [&](double picture, double master) {
            std::lock_guard lock(mutex);
            if (picture >= from)
                shown.emplace_back(picture, master);
        };
        ASSERT_TRUE(player.Open(clip, &surface, false)) << player.LastFailure();
        if (seek) {
            ASSERT_TRUE(PumpUntil([&] { return player.CurrentPosition() > 300000; }));
            {
                std::lock_guard lock(mutex);
                shown.clear();
                from = 3.5 - 0.001;
            }
            player.Seek(0, 3500000, true);
        }
        ASSERT_TRUE(PumpUntil([&] {
            std::lock_guard lock(mutex);
            return shown.size() >= 10;
        }));
        player.Stop(true);
        std::lock_guard lock(mutex);
        std::string described;
        for (const auto& [picture, master] : shown)
            described += std::to_string(picture) + " " + std::to_string(master) + "\n";
        // The first picture: the sound has not started yet, or starts with it.
        const auto [firstPicture, firstMaster] = shown.front();
        EXPECT_TRUE(std::isnan(firstMaster) || std::fabs(firstMaster - firstPicture) <= 0.040) << described;
        // The sound, once it plays, is where the pictures are.
        const auto played = std::find_if(shown.begin(), shown.end(), [](const auto& entry) {
            return !std::isnan(entry.second);
        });
        ASSERT_NE(played, shown.end()) << described;
        EXPECT_LE(std::fabs(played->second - played->first), 0.080) << described;
    }
}

TEST_F(PlayerTest, ProbeIsAttachedToTheOpenedFileUntilThePlaybackEnds)
{
    RecordingSurface surface(320, 240);
    TDERazere player;
    std::string reportAtOpen;
    player.OnFileOpen = [&](void*, std::int64_t, int, int, int&, int&) {
        player.WithProbe([&](TAVProbe& probe) { reportAtOpen = probe.InfoReport(); });
    };
    EXPECT_FALSE(player.WithProbe([](TAVProbe&) {}));
    ASSERT_TRUE(player.Open(Clip(), &surface, true)) << player.LastFailure();
    EXPECT_NE(reportAtOpen.find("Video: h264"), std::string::npos) << reportAtOpen;
    int videoStreams = -1, audioStreams = -1;
    EXPECT_TRUE(player.WithProbe([&](TAVProbe& probe) {
        EXPECT_FALSE(probe.OwnsContext());
        videoStreams = probe.VideoStreamCount();
        audioStreams = probe.AudioStreamCount();
    }));
    EXPECT_EQ(videoStreams, 1);
    EXPECT_EQ(audioStreams, 1);
    player.Stop(true);
    EXPECT_FALSE(player.WithProbe([](TAVProbe&) {}));
}

TEST(SurfaceGeometry, PicturesFitTheAreaWithTheAspectRules)
{
    struct Case {
        float aspectRatio;
        int pictureWidth, pictureHeight;
        SurfaceRect expected;
    } cases[] = {
        {0, 320, 240, {1, 0, 278, 209}},
        {0, 176, 144, {13, 0, 254, 209}},
        {-1, 176, 144, {0, 0, 280, 209}},          // the area's own shape: fills it
        {16.0f / 9, 320, 240, {0, 25, 280, 158}},  // wider than the area: as wide as it, height even
    };
    for (const Case& c : cases) {
        const float aspect = DrawingAspect(c.aspectRatio, 280, 209, c.pictureWidth, c.pictureHeight, 0);
        EXPECT_EQ(FitPicture(280, 209, aspect), c.expected) << c.pictureWidth << "x" << c.pictureHeight;
    }
}

TEST_F(PlayerTest, AspectRatioChangeRedrawsWithoutReopening)
{
    RecordingSurface surface(280, 209);
    TDERazere player;
    int opens = 0;
    player.OnFileOpen = [&](void*, std::int64_t, int, int, int&, int&) { ++opens; };
    ASSERT_TRUE(player.Open(SmallClip(), &surface, true)) << player.LastFailure();
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard lock(surface.mutex);
        return surface.pictures > 0;
    }));
    {
        std::lock_guard lock(surface.mutex);
        EXPECT_EQ(surface.lastRect, (SurfaceRect{13, 0, 254, 209}));
    }
    player.SetAspectRatio(-1);
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard lock(surface.mutex);
        return surface.lastRect == SurfaceRect{0, 0, 280, 209};
    }));
    EXPECT_EQ(opens, 1);
    player.Stop(true);
}

TEST_F(PlayerTest, VolumeAndMuteShapeTheSoundWhileTheClockRuns)
{
    // SDL's disk driver writes what the device plays, in real time.
    const std::string output = fixtures::Folder() + "/disk-" + std::to_string(::getpid()) + ".raw";
    ::setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
    SoundOutput::Instance().SetPreferredDriver("disk");
    struct Case {
        int volume;
        bool mute;
        int expectedPeak;
    } cases[] = {{128, false, 4096}, {64, false, 2048}, {128, true, 0}};
    for (const Case& c : cases) {
        EventLog events;
        RecordingSurface surface(200, 100);
        TDERazere player;
        events.Attach(player);
        player.SetAudioVolume(c.volume);
        player.SetMute(c.mute);
        ASSERT_TRUE(player.Open(SineWav("mono.wav", "1"), &surface, false)) << player.LastFailure();
        ASSERT_TRUE(PumpUntil([&] { return events.Has(psEnd); })) << "the clock runs while muted";
        EXPECT_EQ(player.CurrentPosition(), 1000000);
        player.Stop(true);
        const std::string bytes = fixtures::ReadFile(output);
        int peak = 0;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            peak = std::max(peak, std::abs(int(std::int16_t(std::uint8_t(bytes[i]) | std::uint8_t(bytes[i + 1]) << 8))));
        EXPECT_NEAR(peak, c.expectedPeak, c.expectedPeak / 20 + 1) << "volume " << c.volume << " mute " << c.mute;
    }
    SoundOutput::Instance().SetPreferredDriver("");
    ::unlink(output.c_str());
}

TEST_F(PlayerTest, AudioOnlyFilesDrawTheWaveformAndGrabNothing)
{
    struct Case {
        const char* name;
        const char* channels;
        bool blueLine;
    } cases[] = {{"stereo.wav", "2", true}, {"mono.wav", "1", false}};
    for (const Case& c : cases) {
        RecordingSurface surface(200, 100);
        TDERazere player;
        ASSERT_TRUE(player.Open(SineWav(c.name, c.channels), &surface, false)) << player.LastFailure();
        EXPECT_EQ(player.VideoStreamIndex(), -1);
        ASSERT_TRUE(PumpUntil([&] {
            std::lock_guard lock(surface.mutex);
            return surface.images > 5;
        }));
        std::int64_t time = 0;
        EXPECT_TRUE(player.GrabFrame(time).Empty());
        EXPECT_EQ(time, -1);
        player.Stop(true);
        std::lock_guard lock(surface.mutex);
        ASSERT_EQ(surface.imageWidth, 200);
        int blue = 0, white = 0;
        for (int x = 0; x < 200; ++x)
            blue += surface.image[50 * 200 + x] == 0xff0000ffu;
        for (std::uint32_t pixel : surface.image)
            white += pixel == 0xffffffffu;
        EXPECT_EQ(blue, c.blueLine ? 200 : 0) << c.name;
        EXPECT_GT(white, 200) << c.name;
    }
}

TEST_F(PlayerTest, DryQueueAtTheEndPlaysSilenceAndTheClockStandsStill)
{
    EventLog events;
    TDERazere player;
    events.Attach(player);
    ASSERT_TRUE(player.Open(SineWav("mono.wav", "1"), nullptr, false)) << player.LastFailure();
    ASSERT_TRUE(PumpUntil([&] { return events.Has(psEnd); }));
    const double clock = player.ClockSeconds();
    PumpFor(400ms);
    EXPECT_NEAR(player.ClockSeconds(), clock, 0.001);
    EXPECT_NEAR(clock, 1.0, 0.1);
    player.Stop(true);
}

TEST_F(PlayerTest, OfTwoAudioStreamsTheOneWithMoreFramesPlaysTheFirstOnATie)
{
    const std::string richer = fixtures::Make("two-audio.mkv",
        "-f lavfi -i sine=sample_rate=8000:duration=4 -f lavfi -i sine=sample_rate=48000:duration=4 "
        "-map 0 -map 1 -c:a mp2");
    const std::string same = fixtures::Make("two-same-audio.mkv",
        "-f lavfi -i sine=duration=4 -map 0 -map 0 -c:a mp2");
    struct Case {
        std::string file;
        int expected;
    } cases[] = {{richer, 1}, {same, 0}};
    for (const Case& c : cases) {
        TDERazere player;
        ASSERT_TRUE(player.Open(c.file, nullptr, true)) << player.LastFailure();
        EXPECT_EQ(player.AudioStreamIndex(), c.expected) << c.file;
        player.Stop(true);
    }
}

TEST_F(PlayerTest, TruncatedFileLogsOnceAndEndsWhenTheQueuesDrain)
{
    const std::string whole = fixtures::ReadFile(Clip());
    const std::string cut = fixtures::Folder() + "/cut-" + std::to_string(::getpid()) + ".mkv";
    fixtures::WriteFile(cut, whole.substr(0, whole.size() / 2));
    EventLog events;
    RecordingSurface surface(320, 240);
    TDERazere player;  // last: it is stopped before what it reports to goes
    events.Attach(player);
    ASSERT_TRUE(player.Open(cut, &surface, false)) << player.LastFailure();
    ASSERT_TRUE(PumpUntil([&] { return events.Has(psEnd); }));
    EXPECT_EQ(LogCount("while reading file") + LogCount("reach end of file"), 1);
    player.Stop(true);
    ::unlink(cut.c_str());
}

TEST_F(PlayerTest, BadFilesFailWithATextAndLeaveThePlayerReady)
{
    const std::string garbage = fixtures::Folder() + "/garbage.bin";
    fixtures::WriteFile(garbage, std::string(5000, '\x5a'));
    const std::string empty = fixtures::Folder() + "/empty.mkv";
    fixtures::WriteFile(empty, "");
    EventLog events;
    TDERazere player;
    events.Attach(player);
    for (const std::string& file : {garbage, empty, fixtures::Folder() + "/missing.mkv", fixtures::UnknownVideoAvi()}) {
        EXPECT_FALSE(player.Open(file, nullptr, false)) << file;
        EXPECT_NE(player.LastFailure().find(fs::path(file).filename().string()), std::string::npos)
            << player.LastFailure();
        EXPECT_TRUE(player.IsPaused());
        EXPECT_EQ(player.VideoStreamIndex(), -1);
    }
    PumpFor(100ms);
    EXPECT_TRUE(events.States().empty());
    RecordingSurface surface(320, 240);
    EXPECT_TRUE(player.Open(Clip(), &surface, true)) << player.LastFailure();
    player.Stop(true);
}

TEST_F(PlayerTest, OpenWhilePlayingAndStopFromAHandlerAndAFileCutWhilePlaying)
{
    EventLog events;
    RecordingSurface surface(320, 240);
    TDERazere player;
    events.Attach(player);
    std::atomic<bool> stopInHandler{false};
    player.OnPosition = [&](void*, std::int64_t) {
        if (stopInHandler)
            player.Stop(true);
    };
    ASSERT_TRUE(player.Open(Clip(), &surface, false));
    ASSERT_TRUE(PumpUntil([&] { return events.Has(psPlay); }));
    ASSERT_TRUE(player.Open(SmallClip(), &surface, false));
    ASSERT_TRUE(PumpUntil([&] { return events.States().size() >= 3; }));
    EXPECT_EQ(events.States(), (std::vector<TPlayState>{psPlay, psStop, psPlay}));

    // The next position report stops the player from inside the handler.
    stopInHandler = true;
    ASSERT_TRUE(PumpUntil([&] { return events.States().size() >= 4; }));
    EXPECT_EQ(events.States().back(), psStop);
    stopInHandler = false;

    // A copy cut short while it plays: the player ends and stops cleanly.
    const std::string copy = fixtures::Folder() + "/shrinking-" + std::to_string(::getpid()) + ".mkv";
    fs::copy_file(Clip(), copy, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(player.Open(copy, &surface, false));
    PumpFor(300ms);
    fs::resize_file(copy, fs::file_size(copy) / 3);
    ::unlink(copy.c_str());
    ASSERT_TRUE(PumpUntil([&] { return events.Has(psEnd); }));
    player.Stop(true);
}

TEST_F(PlayerTest, ImageIsShownWithDurationZeroAndNoEndOfFileLine)
{
    RecordingSurface surface(160, 120);
    TDERazere player;
    std::int64_t duration = -5;
    player.OnFileOpen = [&](void*, std::int64_t d, int, int, int&, int&) { duration = d; };
    ASSERT_TRUE(player.Open(fixtures::Jpeg(), &surface, false)) << player.LastFailure();
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard lock(surface.mutex);
        return surface.pictures > 0;
    }));
    PumpFor(200ms);
    player.Stop(true);
    EXPECT_EQ(duration, 0);
    EXPECT_EQ(LogCount("reach end of file") + LogCount("while reading file"), 0);
}

TEST_F(PlayerTest, HookSeesEveryPictureAndWhatItDrawsIsShown)
{
    RecordingSurface surface(320, 240);
    TDERazere player;
    std::atomic<int> hooked{0};
    std::atomic<std::int64_t> lastPts{-1};
    player.SetHook(true);
    player.OnHook = [&](void*, Bitmap& bitmap, std::int64_t pts) {
        bitmap.Fill(255, 255, 255);
        ++hooked;
        lastPts = pts;
    };
    ASSERT_TRUE(player.Open(SmallClip(), &surface, false)) << player.LastFailure();
    ASSERT_TRUE(PumpUntil([&] { return hooked > 10; }));
    player.Stop(true);
    EXPECT_GT(lastPts, 300000);
    EXPECT_GT(surface.lastMeanLuma, 230) << "the white the hook drew reaches the screen";
}

TEST_F(PlayerTest, BitmapSubtitlesAreBlendedWhileTheyAreDue)
{
    const std::string clip = SubtitledClip();
    RecordingSurface surface(320, 240);
    TDERazere player;
    ASSERT_TRUE(player.Open(clip, &surface, false)) << player.LastFailure();
    struct Sample {
        double time;
        bool white;
    } samples[] = {{0.2, false}, {1.2, true}, {2.8, false}};
    for (const Sample& sample : samples) {
        ASSERT_TRUE(PumpUntil([&] {
            std::lock_guard lock(surface.mutex);
            return surface.lastTime >= sample.time;
        })) << sample.time;
        std::lock_guard lock(surface.mutex);
        if (sample.white)
            EXPECT_GT(surface.patchLuma, 200) << "at " << surface.lastTime;
        else
            EXPECT_LT(surface.patchLuma, 150) << "at " << surface.lastTime;
    }
    player.Stop(true);
}

// The subtitled clip stored sideways: its picture and its subtitle are turned upright together.
TEST_F(PlayerTest, SubtitleOfAVideoStoredSidewaysIsTurnedWithThePicture)
{
    const std::string clip = fixtures::Make("turned-subtitled.mp4", testsupport::Ffmpeg().Words("-i")
        .Arg(SubtitledClip()).Words("-map 0 -c copy -metadata:s:v:0 rotate=90"));
    RecordingSurface surface(320, 240);
    TDERazere player;
    ASSERT_TRUE(player.Open(clip, &surface, false)) << player.LastFailure();
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard lock(surface.mutex);
        return surface.lastTime >= 1.2;
    }));
    player.Pause();
    std::lock_guard lock(surface.mutex);
    ASSERT_EQ(surface.lastWidth, 240);
    ASSERT_EQ(surface.lastHeight, 320);
    const auto meanLuma = [&](int left, int top, int right, int bottom) {
        long long sum = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                sum += surface.lastLuma[std::size_t(y) * 240 + x];
        return double(sum) / ((right - left) * (bottom - top));
    };
    // Stored at (100, 100)-(200, 140) of the 320 x 240 picture, which turns as the stored top left
    // goes to the bottom left: upright at (100, 120)-(140, 220).
    EXPECT_GT(meanLuma(104, 124, 136, 216), 200) << "the turned box is not white";
    // Where the box would lie unturned, outside the turned one: the grey picture.
    EXPECT_LT(meanLuma(150, 102, 195, 118), 150) << "the box is drawn unturned";
    player.Stop(true);
}

TEST_F(PlayerTest, GrabFrameHoldsTheSubtitleThatIsOnScreen)
{
    RecordingSurface surface(320, 240);
    TDERazere player;
    ASSERT_TRUE(player.Open(SubtitledClip(), &surface, false)) << player.LastFailure();
    // Paused at each moment, so that what is grabbed is what stays on screen; whether the subtitle
    // is due follows from the time of the picture shown (it is due from 0.5 s to 2.5 s).
    for (const double time : {1.2, 2.8}) {
        SCOPED_TRACE(time);
        ASSERT_TRUE(PumpUntil([&] {
            std::lock_guard lock(surface.mutex);
            return surface.lastTime >= time;
        }));
        player.Pause();
        PumpFor(300ms);
        double shownTime = 0;
        bool white = false;
        {
            std::lock_guard lock(surface.mutex);
            shownTime = surface.lastTime;
            white = shownTime >= 0.5 && shownTime < 2.5;
            EXPECT_EQ(surface.patchLuma > 200, white) << surface.patchLuma << " at " << shownTime;
        }
        std::int64_t grabTime = 0;
        const Bitmap& grabbed = player.GrabFrame(grabTime);
        ASSERT_EQ(grabbed.Width(), 320);
        EXPECT_NEAR(grabTime / 1e6, shownTime, 0.002);
        int sum = 0;
        for (int y = 110; y < 130; ++y)
            for (int x = 110; x < 190; ++x)
                sum += grabbed.ScanLine(y)[3 * x + 1];
        const double green = sum / (20.0 * 80);
        EXPECT_EQ(green > 200, white) << green;
        player.Resume();
    }
    player.Stop(true);
}

TEST_F(PlayerTest, VideoWithoutDecoderPlaysTheSoundWithTheWaveformWhileLogLinesWaitForThisThread)
{
    // Log lines go to this thread too: the read thread's line about the missing decoder must not
    // block the open that waits for it.
    TEngineLogger::Instance().SetTriggerEventInMainThread(true);
    RecordingSurface surface(200, 100);
    TDERazere player;
    ASSERT_TRUE(player.Open(fixtures::UnknownVideoWithAudioAvi(), &surface, false)) << player.LastFailure();
    EXPECT_EQ(player.VideoStreamIndex(), -1);
    EXPECT_GE(player.AudioStreamIndex(), 0);
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard lock(surface.mutex);
        return surface.images > 0;
    }));
    player.Pause();
    player.Stop(true);
    TEngineLogger::Instance().SetTriggerEventInMainThread(false);
    EXPECT_EQ(LogCount("avcodec_open() failed."), 1);
}

TEST_F(PlayerTest, WithoutAUsableSoundDriverSoundGoesToTheDummyDriverWithOneLogLine)
{
    SoundOutput& output = SoundOutput::Instance();
    output.SetPreferredDriver("no-such-driver");
    SDL_AudioSpec wanted{};
    wanted.freq = 22050;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = 1024;
    // The dummy driver has a single device: a chime holding it gives way to the next open.
    std::uint64_t chimeTicket = 0, playerTicket = 0;
    const SDL_AudioDeviceID chime = output.Open(wanted, nullptr, 0, true, &chimeTicket);
    EXPECT_NE(chime, 0u) << output.LastError();
    const SDL_AudioDeviceID player = output.Open(wanted, nullptr, 0, false, &playerTicket);
    EXPECT_NE(player, 0u) << output.LastError();
    EXPECT_FALSE(output.IsOpen(chime, chimeTicket));
    EXPECT_TRUE(output.IsOpen(player, playerTicket));
    EXPECT_TRUE(output.UsingDummyDriver());
    EXPECT_EQ(output.DriverName(), "dummy");
    // SDL may give the player the chime's old number: the chime's late close leaves it alone.
    output.Close(chime, chimeTicket);
    EXPECT_TRUE(output.IsOpen(player, playerTicket));
    output.Close(player, playerTicket);
    EXPECT_EQ(LogCount("dummy driver"), 1);
    output.SetPreferredDriver("");
}

TEST_F(PlayerTest, LatePicturesAreDroppedSoThePictureKeepsUpWithTheSound)
{
    // A surface that needs 70 ms per picture cannot show 25 pictures a second.
    struct SlowSurface : RecordingSurface {
        SlowSurface() : RecordingSurface(320, 240) {}
        void ShowPicture(const SurfacePicture& picture, const SurfaceRect& target, int w, int h) override
        {
            std::this_thread::sleep_for(70ms);
            RecordingSurface::ShowPicture(picture, target, w, h);
        }
    } surface;
    EventLog events;
    TDERazere player;
    events.Attach(player);
    std::mutex lagLock;
    std::vector<double> lags;  // sound clock minus picture time, pictures of 1.5 s to 2.5 s
    player.OnClockLog = [&](double picture, double master) {
        std::lock_guard lock(lagLock);
        if (picture >= 1.5 && picture < 2.5 && std::isfinite(master))
            lags.push_back(master - picture);
    };
    ASSERT_TRUE(player.Open(Clip(), &surface, false)) << player.LastFailure();
    ASSERT_TRUE(PumpUntil([&] { return events.Has(psEnd); }, 30s));
    player.Stop(true);
    std::lock_guard lock(lagLock);
    ASSERT_FALSE(lags.empty());
    // The median, so that one stall of a busy machine does not decide. Showing every picture
    // would put the sound about a second ahead at 2 s; a loaded machine may lag 0.3 s.
    std::nth_element(lags.begin(), lags.begin() + lags.size() / 2, lags.end());
    EXPECT_LT(std::fabs(lags[lags.size() / 2]), 0.5) << "the pictures fell behind the sound";
    EXPECT_LT(surface.pictures, 60) << "no picture was dropped";
}

TEST_F(PlayerTest, MusicWithACoverShowsTheCoverAndReportsPositionAndEndFromTheSound)
{
    // The cover is a 160 x 120 test picture stored as the file's attached picture.
    const std::string cover = "-f lavfi -i sine=frequency=440:duration=2 -f lavfi -i testsrc2=size=160x120:duration=0.04 "
                              "-map 0 -map 1 -frames:v 1 -disposition:v attached_pic ";
    const std::string files[] = {
        fixtures::Make("cover.mp3", cover + "-c:a libmp3lame -c:v mjpeg -id3v2_version 3"),
        fixtures::Make("cover.m4a", cover + "-c:a aac -c:v png"),
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        EventLog events;
        RecordingSurface surface(320, 240);
        TDERazere player;  // last: it is stopped before what it reports to goes
        events.Attach(player);
        std::int64_t duration = 0;
        int openedWidth = 0;
        player.OnFileOpen = [&](void*, std::int64_t d, int width, int, int&, int&) {
            duration = d;
            openedWidth = width;
        };
        ASSERT_TRUE(player.Open(file, &surface, false)) << player.LastFailure();
        EXPECT_EQ(openedWidth, 160);
        EXPECT_GE(player.AudioStreamIndex(), 0);
        ASSERT_TRUE(PumpUntil([&] {
            std::lock_guard lock(surface.mutex);
            return surface.pictures > 0;
        })) << "the cover is shown";
        {
            std::lock_guard lock(surface.mutex);
            EXPECT_EQ(surface.lastWidth, 160);
            EXPECT_GT(surface.lastMeanLuma, 20);
        }
        // The position runs with the sound, well inside the file.
        ASSERT_TRUE(PumpUntil([&] {
            const std::int64_t position = player.CurrentPosition();
            return position > 500000 && position < duration - 300000;
        }));
        const Bitmap& grabbed = player.GrabFrame();
        EXPECT_EQ(grabbed.Width(), 160);
        EXPECT_EQ(grabbed.Height(), 120);
        // A seek shows the cover again and goes on from the new place.
        player.Seek(0, 1200000);
        ASSERT_TRUE(PumpUntil([&] { return player.CurrentPosition() >= 1200000; }));
        ASSERT_TRUE(PumpUntil([&] { return events.Has(psEnd); }));
        EXPECT_EQ(player.CurrentPosition(), duration);
        player.Stop(true);
        std::lock_guard lock(surface.mutex);
        EXPECT_EQ(surface.images, 0) << "the cover wins over the waveform";
        EXPECT_GE(surface.pictures, 2);
        EXPECT_GT(surface.lastMeanLuma, 20);
    }
}

TEST_F(PlayerTest, ShortAndOddSoundFilesReachTheirEnd)
{
    // PCM32 files whose header promises 0.5 s: cut after some samples, and inside the first one
    // (nothing decodes: no sound ever sets a clock).
    const std::string whole32 = fixtures::ReadFile(
        fixtures::Make("pcm32.wav", "-f lavfi -i sine=duration=0.5 -c:a pcm_s32le"));
    const std::size_t samples = whole32.find("data") + 8;
    const std::string cut32 = fixtures::Folder() + "/pcm32-cut-" + std::to_string(::getpid()) + ".wav";
    const std::string stub32 = fixtures::Folder() + "/pcm32-stub-" + std::to_string(::getpid()) + ".wav";
    fixtures::WriteFile(cut32, whole32.substr(0, samples + 901));
    fixtures::WriteFile(stub32, whole32.substr(0, samples + 3));
    const std::string files[] = {
        fixtures::Make("15ms.wav", "-f lavfi -i sine=duration=0.015 -c:a pcm_s16le"),
        fixtures::Make("float64.wav", "-f lavfi -i sine=duration=0.3 -c:a pcm_f64le"),  // WAVE_FORMAT_EXTENSIBLE
        fixtures::Make("5samples.wav", "-f lavfi -i sine -af atrim=end_sample=5 -c:a pcm_s16le"),
        cut32,
        stub32,
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        EventLog events;
        RecordingSurface surface(200, 100);
        TDERazere player;  // last: it is stopped before what it reports to goes
        events.Attach(player);
        std::int64_t duration = -1;
        player.OnFileOpen = [&](void*, std::int64_t d, int, int, int&, int&) { duration = d; };
        ASSERT_TRUE(player.Open(file, &surface, false)) << player.LastFailure();
        ASSERT_TRUE(PumpUntil([&] { return events.Has(psEnd); }, 5s)) << "no end";
        EXPECT_EQ(player.CurrentPosition(), std::max<std::int64_t>(duration, 0));
        {
            std::lock_guard lock(events.mutex);
            ASSERT_FALSE(events.positions.empty());
            EXPECT_EQ(events.positions.back(), player.CurrentPosition());
        }
        player.Stop(true);
    }
    ::unlink(cut32.c_str());
    ::unlink(stub32.c_str());
}

TEST_F(PlayerTest, TheLastSeekAskedForWinsAndAnExactSeekShowsThePictureOfItsPlace)
{
    RecordingSurface surface(320, 240);
    TDERazere player;
    ASSERT_TRUE(player.Open(Clip(), &surface, true)) << player.LastFailure();
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard lock(surface.mutex);
        return surface.pictures > 0;
    }));
    // Key frames are a second apart; the picture shown is the one 1.3 s falls in, not the key frame.
    player.Seek(0, 2500000);
    player.Seek(0, 1300000, true);
    const auto landed = [&] {
        const std::int64_t position = player.CurrentPosition();
        return position > 1300000 - 40000 && position <= 1300000;
    };
    ASSERT_TRUE(PumpUntil(landed)) << player.CurrentPosition();
    double shown = 0;
    {
        std::lock_guard lock(surface.mutex);
        shown = surface.lastTime;
    }
    PumpFor(300ms);
    EXPECT_TRUE(landed()) << player.CurrentPosition();
    {
        std::lock_guard lock(surface.mutex);
        EXPECT_EQ(surface.lastTime, shown) << "the earlier seek's picture came after";
    }
    // Played on from there, the position never falls back to the key frame.
    player.Resume();
    std::vector<std::int64_t> seen;
    for (int i = 0; i < 20; ++i) {
        PumpFor(10ms);
        seen.push_back(player.CurrentPosition());
    }
    EXPECT_GT(*std::min_element(seen.begin(), seen.end()), 1300000 - 40000);
    player.Stop(true);
}

// Switching the sound during playback: the new stream plays from the place on screen, its clock in
// step with the pictures; a stream of the wrong kind or beyond the file changes nothing.
TEST_F(PlayerTest, SoundStreamSwitchesDuringPlaybackInStepWithThePictures)
{
    const std::string clip = fixtures::Make("two-languages.mkv",
        "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -f lavfi -i sine=frequency=440:sample_rate=22050:duration=4 "
        "-f lavfi -i sine=frequency=660:sample_rate=48000:duration=4 -map 0 -map 1 -map 2 "
        "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a pcm_s16le -ac:a:1 2");
    RecordingSurface surface(320, 240);
    TDERazere player;
    std::mutex mutex;
    std::vector<std::pair<double, double>> shown;  // picture time, sound clock then
    bool recording = false;
    player.OnClockLog = [&](double picture, double master) {
        std::lock_guard lock(mutex);
        if (recording)
            shown.emplace_back(picture, master);
    };
    ASSERT_TRUE(player.Open(clip, &surface, false)) << player.LastFailure();
    ASSERT_TRUE(PumpUntil([&] { return player.CurrentPosition() > 800000; }));
    const int first = player.AudioStreamIndex();
    ASSERT_TRUE(first == 1 || first == 2) << first;
    const int other = first == 1 ? 2 : 1;

    // Bad requests: the video stream, a stream the file lacks; the sound goes on unchanged.
    for (const int wrong : {0, 7, -1}) {
        EXPECT_TRUE(player.SwitchStreams(wrong, -2));
        PumpFor(100ms);
        EXPECT_EQ(player.AudioStreamIndex(), first) << wrong;
    }

    const double before = player.ClockSeconds();
    {
        std::lock_guard lock(mutex);
        recording = true;
    }
    ASSERT_TRUE(player.SwitchStreams(other, -2));
    ASSERT_TRUE(PumpUntil([&] { return player.AudioStreamIndex() == other; }));
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard lock(mutex);
        return std::count_if(shown.begin(), shown.end(), [](const auto& e) { return !std::isnan(e.second); }) >= 15;
    }));
    player.Stop(true);
    std::lock_guard lock(mutex);
    std::string described;
    for (const auto& [picture, master] : shown)
        described += std::to_string(picture) + " " + std::to_string(master) + "\n";
    // Playback goes on from where it was: no jump back to the start nor ahead by the queued span.
    ASSERT_FALSE(shown.empty());
    EXPECT_GE(shown.front().first, before - 0.2) << described;
    EXPECT_LE(shown.front().first, before + 0.5) << described;
    // Once the new sound plays, its clock is where the pictures are (the median, so that one late
    // picture on a busy machine does not count).
    std::vector<double> gaps;
    for (const auto& [picture, master] : shown)
        if (!std::isnan(master))
            gaps.push_back(std::fabs(master - picture));
    ASSERT_GE(gaps.size(), 15u) << described;
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    EXPECT_LE(gaps[gaps.size() / 2], 0.040) << described;
}

// The subtitle shown can be switched off and on again while the clip plays; asking for a stream of
// another kind changes nothing, not even the place.
TEST_F(PlayerTest, SubtitleStreamSwitchesOffAndOnDuringPlayback)
{
    const std::string clip = SubtitledClip();
    RecordingSurface surface(320, 240);
    TDERazere player;
    ASSERT_TRUE(player.Open(clip, &surface, false)) << player.LastFailure();
    auto shownFrom = [&](double time) {
        return PumpUntil([&] {
            std::lock_guard lock(surface.mutex);
            return surface.lastTime >= time;
        });
    };
    auto white = [&] {
        std::lock_guard lock(surface.mutex);
        return surface.patchLuma > 200;
    };
    ASSERT_TRUE(shownFrom(0.05));
    EXPECT_EQ(player.SubtitleStreamIndex(), 1);

    ASSERT_TRUE(player.SwitchStreams(-2, -1));
    ASSERT_TRUE(shownFrom(1.0));
    EXPECT_EQ(player.SubtitleStreamIndex(), -1);
    EXPECT_FALSE(white()) << "the cue of 0.5 s to 2.5 s is off";

    // On again, from the start: the cue shows when it is due.
    ASSERT_TRUE(player.SwitchStreams(-2, 1));
    player.Seek(0, 0, true);
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard lock(surface.mutex);
        return surface.lastTime < 0.4;
    }));
    ASSERT_TRUE(shownFrom(1.2));
    EXPECT_EQ(player.SubtitleStreamIndex(), 1);
    EXPECT_TRUE(white());

    const double before = player.ClockSeconds();
    ASSERT_TRUE(player.SwitchStreams(-2, 0));  // the picture's stream
    ASSERT_TRUE(shownFrom(1.6));
    EXPECT_EQ(player.SubtitleStreamIndex(), 1);
    EXPECT_TRUE(white());
    EXPECT_GE(player.ClockSeconds(), before);
    player.Stop(true);
}
