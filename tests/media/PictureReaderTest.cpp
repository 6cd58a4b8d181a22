// The picture reader: every picture with its time and type as ffprobe sees them, pixels as the
// ffmpeg tool converts them, seeking, still images, stream choice and the attached (read-only) probe.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <unistd.h>

#include "AVProbe.h"
#include "EngineException.h"
#include "Fixtures.h"
#include "MediaApi.h"

namespace {

using Flat = std::map<std::string, std::string>;

// A missing key gives an empty text. Where the callers pass that on to std::stoll it throws, so
// incomplete ffprobe output fails the test instead of counting as zero.
std::string Get(const Flat& flat, const std::string& key)
{
    const auto found = flat.find(key);
    return found == flat.end() ? "" : found->second;
}

struct FrameInfo {
    long long time;  // µs after the stream's start
    bool key;
    // Stays 0 for any other letter that ffprobe reports.
    int type;        // 1 I, 2 P, 3 B
};

// Pictures of stream index in presentation order, from ffprobe.
std::vector<FrameInfo> ProbeFrames(const std::string& path, int index)
{
    // Selecting one stream by its index leaves a single stream section in the output, so its keys
    // begin with streams.stream.0 whatever index was asked for.
    const Flat flat = fixtures::ProbeFlat(path, "-select_streams " + std::to_string(index) +
        " -show_frames -show_streams -show_entries frame=key_frame,pict_type,best_effort_timestamp:stream=start_pts,time_base");
    const std::string timeBase = Get(flat, "streams.stream.0.time_base");
    const long long num = std::stoll(timeBase.substr(0, timeBase.find('/')));
    const long long den = std::stoll(timeBase.substr(timeBase.find('/') + 1));
    const std::string startText = Get(flat, "streams.stream.0.start_pts");
    const long long start = startText == "N/A" ? 0 : std::stoll(startText);
    std::vector<FrameInfo> frames;
    // Frames are numbered without gaps, so the first number without a key_frame entry marks the
    // end. That return is the only way out of the loop.
    for (int i = 0;; ++i) {
        const std::string prefix = "frames.frame." + std::to_string(i) + ".";
        if (!flat.count(prefix + "key_frame"))
            return frames;
        // Ticks become microseconds by num * 1000000 / den: in time base 1/12800, 512 ticks are
        // 40000 µs. In 1/90000, 3003 ticks are 33366.67 and round to 33367. The 128-bit product
        // cannot overflow for large timestamps, as a 64-bit one might.
        const __int128 ticks = __int128(std::stoll(Get(flat, prefix + "best_effort_timestamp")) - start) * num * 1000000;
        // Rounded to nearest, halves away from zero.
        const __int128 rounded = ticks >= 0 ? (ticks + den / 2) / den : -((-ticks + den / 2) / den);
        const std::string type = Get(flat, prefix + "pict_type");
        frames.push_back({(long long)rounded, Get(flat, prefix + "key_frame") == "1",
            type == "I" ? 1 : type == "P" ? 2 : type == "B" ? 3 : 0});
    }
}

// The first picture of a file as the ffmpeg tool converts it to 24-bit BGR, rows top first.
std::string FfmpegBgr(const std::string& path, int stream)
{
    // The result is compared byte for byte, so the scaler flags and the pixel format are part of
    // the expectation; another scaling method can give slightly different colours.
    return testsupport::DecodeRaw(path, "-map 0:" + std::to_string(stream) +
        " -frames:v 1 -sws_flags bicubic -pix_fmt bgr24 -f rawvideo");
}

void ExpectSamePixels(const Bitmap& bitmap, const std::string& rows)
{
    const size_t rowBytes = size_t(bitmap.Width()) * 3;
    // The size is checked first so that memcmp cannot read beyond rows: a 160x120 picture needs
    // 480 * 120 = 57600 bytes. A failed ASSERT leaves only this function, and the calling test
    // goes on.
    ASSERT_EQ(rows.size(), rowBytes * bitmap.Height());
    // Going through ScanLine for each row assumes nothing about how the bitmap's rows follow each
    // other in memory.
    for (int y = 0; y < bitmap.Height(); ++y)
        ASSERT_EQ(std::memcmp(bitmap.ScanLine(y), rows.data() + y * rowBytes, rowBytes), 0) << "row " << y;
}

class PictureReader : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so no test sees another's probe. The probe
    // is constructed before SetUp runs, hence before this call loads the libraries.
    void SetUp() override { fixtures::LoadLibraries(); }
    TAVProbe probe;
};

TEST_F(PictureReader, PicturesStoredSidewaysComeOutUprightAsTheToolShowsThem)
{
    for (int degrees : {90, 180, 270}) {
        SCOPED_TRACE(degrees);
        const std::string path = fixtures::Turned(degrees);
        ASSERT_TRUE(probe.OpenMedia(path));
        ASSERT_TRUE(probe.DecodeNextPicture());
        // A quarter turn swaps the sides, 160x120 to 120x160, while a half turn keeps them. The
        // reference is upright as well, because the ffmpeg tool applies the display matrix by
        // default.
        EXPECT_EQ(probe.Width(), degrees == 180 ? 160 : 120);
        EXPECT_EQ(probe.Height(), degrees == 180 ? 120 : 160);
        Bitmap bitmap;
        ASSERT_TRUE(probe.PictureToBitmap(bitmap));
        ExpectSamePixels(bitmap, FfmpegBgr(path, 0));
        probe.CloseMedia();
    }
}

TEST_F(PictureReader, EveryPictureWithTimeAndTypeAsFfprobeSees)
{
    // The table holds the functions themselves, so each fixture is made only when its turn comes.
    // A choice of -1 stands for the first video stream; 3 is the second video stream of the
    // Matroska file, behind its sound and subtitles.
    const std::pair<std::function<std::string()>, int> cases[] = {
        {fixtures::Mp4, -1}, {fixtures::Ts, -1}, {fixtures::Flv, -1}, {fixtures::Avi, -1}, {fixtures::Mkv, 3}};
    for (const auto& [make, choice] : cases) {
        const std::string path = make();
        SCOPED_TRACE(path);
        ASSERT_TRUE(probe.OpenMedia(path));
        const int stream = choice >= 0 ? choice : probe.FirstVideoStream();
        const std::vector<FrameInfo> expected = ProbeFrames(path, stream);
        ASSERT_FALSE(expected.empty());
        size_t count = 0;
        // The probe is not closed between the files, so expecting no previous time here also
        // checks that OpenMedia drops what the last file left behind.
        long long previous = NoTimeValue;
        while (probe.DecodeNextPicture(stream)) {
            // Guards the indexing below in case the probe delivers more pictures than ffprobe; the
            // count after the loop catches fewer.
            ASSERT_LT(count, expected.size());
            EXPECT_EQ(probe.PicturePTS(), expected[count].time) << "picture " << count;
            EXPECT_EQ(probe.KeyFrame(), expected[count].key) << "picture " << count;
            EXPECT_EQ(probe.PictureType(), expected[count].type) << "picture " << count;
            EXPECT_EQ(probe.PrevPicturePTS(), previous);
            EXPECT_EQ(probe.PacketStreamIndex(), stream);
            EXPECT_TRUE(probe.PictureReady());
            previous = probe.PicturePTS();
            ++count;
        }
        EXPECT_EQ(count, expected.size());
        // DecodeNextPicture returns false for failures too, so the end of the stream is confirmed
        // by the flag and the text.
        EXPECT_TRUE(probe.Eof());
        EXPECT_EQ(probe.LastFailure(), "stream eof reached.");
    }
}

TEST_F(PictureReader, BitmapHasTheToolsPixels)
{
    for (const std::string& path : {fixtures::Mp4(), fixtures::Jpeg(), fixtures::Flv()}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(probe.OpenMedia(path));
        Bitmap bitmap;
        // From the second file on this also shows that OpenMedia discards the picture decoded from
        // the file before.
        EXPECT_FALSE(probe.PictureToBitmap(bitmap));
        EXPECT_EQ(probe.LastFailure(), "picture not ready, please decode first");
        ASSERT_TRUE(probe.DecodeNextPicture());
        ASSERT_TRUE(probe.PictureToBitmap(bitmap));
        EXPECT_EQ(bitmap.Width(), 160);
        EXPECT_EQ(bitmap.Height(), 120);
        EXPECT_EQ(bitmap.Width(), probe.Width());
        ExpectSamePixels(bitmap, FfmpegBgr(path, probe.FirstVideoStream()));
    }
}

TEST_F(PictureReader, SeekingLandsOnKeyPictures)
{
    const std::string path = fixtures::Mp4();  // a key picture every 0.2 s
    const std::vector<FrameInfo> frames = ProbeFrames(path, 0);
    // Both look-ups give -1 when no key picture fits. For 500000, with key pictures at 400000 and
    // 600000, this one gives 600000 and the other 400000.
    const auto keyAtOrAfter = [&](long long time) {
        for (const FrameInfo& frame : frames)
            if (frame.key && frame.time >= time)
                return frame.time;
        return -1LL;
    };
    const auto keyAtOrBefore = [&](long long time) {
        long long found = -1;
        for (const FrameInfo& frame : frames)
            if (frame.key && frame.time <= time)
                found = frame.time;
        return found;
    };
    ASSERT_TRUE(probe.OpenMedia(path));
    // The flag decides the direction: backward lands at or before the position, no flag at or
    // after it. A position before the start, -300000, lands on the first picture.
    const struct {
        int flags;
        long long position;
        long long expected;
    } cases[] = {
        {AVSEEK_FLAG_BACKWARD, 500000, keyAtOrBefore(500000)},
        {0, 500000, keyAtOrAfter(500000)},
        {AVSEEK_FLAG_BACKWARD, 800000, keyAtOrBefore(800000)},
        {0, 0, 0},
        {0, -300000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        ASSERT_TRUE(probe.SeekTo(c.flags, c.position)) << probe.LastFailure();
        // A seek drops the current picture, so the decode that follows has to deliver the one
        // landed on.
        EXPECT_FALSE(probe.PictureReady());
        ASSERT_TRUE(probe.DecodeNextPicture());
        EXPECT_TRUE(probe.KeyFrame());
        EXPECT_EQ(probe.PicturePTS(), c.expected);
    }

    // Past the end there is nothing to land on.
    EXPECT_FALSE(probe.SeekTo(0, 60000000));
    EXPECT_EQ(probe.LastFailure(), "could not seek to position 60.000 seconds");
    // Seeking backward from beyond the end may land on an earlier key picture or leave the reader
    // at the end; either is accepted.
    EXPECT_TRUE(probe.SeekTo(AVSEEK_FLAG_BACKWARD, 60000000) || probe.Eof());
}

TEST_F(PictureReader, ByteSeekInTransportStream)
{
    const std::string path = fixtures::Ts();
    ASSERT_TRUE(probe.OpenMedia(path));
    // The reader stream is already chosen by OpenMedia, before anything is decoded.
    EXPECT_EQ(probe.ReaderStream(), 0);
    const Flat flat = fixtures::ProbeFlat(path);
    // The offset is compared with start_pts, so it is in ticks of the stream's time base and not
    // in microseconds.
    EXPECT_EQ(probe.ReaderStartOffset(), std::stoll(Get(flat, "streams.stream.0.start_pts")));
    // With AVSEEK_FLAG_BYTE the position is a byte offset. The picture decoded next must begin in
    // the second half of the file, which PicturePosition confirms below.
    ASSERT_TRUE(probe.SeekTo(AVSEEK_FLAG_BYTE, probe.FileSize() / 2));
    ASSERT_TRUE(probe.DecodeNextPicture());
    EXPECT_GT(probe.PicturePTS(), 0);
    EXPECT_GE(probe.PicturePosition(), probe.FileSize() / 2);
    // Beyond the end: refused, or nothing left to decode.
    if (probe.SeekTo(AVSEEK_FLAG_BYTE, probe.FileSize() * 4)) {
        EXPECT_FALSE(probe.DecodeNextPicture());
    }
    // Whether the seek was refused or the decode found nothing, the end must be flagged.
    EXPECT_TRUE(probe.Eof());
}

TEST_F(PictureReader, StillImageKeepsItsPictureAndRefusesSeeking)
{
    ASSERT_TRUE(probe.OpenMedia(fixtures::Jpeg()));
    // A still image has no end of stream: each further call succeeds with the same time 0, where a
    // clip would run out of pictures.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(probe.DecodeNextPicture()) << i;
        EXPECT_EQ(probe.PicturePTS(), 0);
    }
    EXPECT_FALSE(probe.SeekTo(0, 0));
    EXPECT_EQ(probe.LastFailure(), "\"image2\" format cannot to be seeked.");
    // The refused seek must not cost the picture.
    EXPECT_TRUE(probe.DecodeNextPicture());
}

TEST_F(PictureReader, ImageSequenceKeepsItsFirstPicture)
{
    // Numbered pictures are read file by file: there is no one byte stream to measure.
    const std::string folder = fixtures::Folder() + "/sequence_" + std::to_string(::getpid());
    const std::string pattern = folder + "/img%03d.jpg";
    std::filesystem::create_directories(folder);
    // The tool numbers its output from the pattern, img001.jpg to img003.jpg, and the probe opens
    // the same pattern.
    ASSERT_TRUE(testsupport::Ffmpeg().Words("-f lavfi -i testsrc2=size=160x120:rate=25 -frames:v 3").Arg(pattern).Run().Ok());
    ASSERT_TRUE(probe.OpenMedia(pattern)) << probe.LastFailure();
    EXPECT_STREQ(probe.Context()->iformat->name, "image2");
    EXPECT_EQ(probe.FileSize(), 0);
    EXPECT_NE(probe.InfoReport().find("\r\nFile Size: 0 Byte\r\n"), std::string::npos);
    ASSERT_TRUE(probe.DecodeNextPicture());
    const long long first = probe.PicturePTS();
    // Although three files are there, a second decode stays at the first picture's time.
    EXPECT_TRUE(probe.DecodeNextPicture());
    EXPECT_EQ(probe.PicturePTS(), first);
    // At 25 pictures per second 80000 µs is the third picture, which exists, so the refusal
    // concerns the format and not the position.
    EXPECT_FALSE(probe.SeekTo(0, 80000));
    probe.CloseMedia();
    std::filesystem::remove_all(folder);
}

TEST_F(PictureReader, StreamChoice)
{
    ASSERT_TRUE(probe.OpenMedia(fixtures::Mkv()));
    // The rows build on each other and their order matters: -1 gives the stream already chosen, or
    // the first video stream if there is none. It therefore gives 0 after the refused choices and
    // 3 once stream 3 was chosen.
    const struct {
        int index;
        int result;
        const char* failure;
    } cases[] = {
        {9, -1, "stream index #9 is invalid."},
        {1, -1, "stream #1 is not video stream."},
        {2, -1, "stream #2 is not video stream."},
        {-1, 0, nullptr},
        {3, 3, nullptr},
        {-1, 3, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(probe.SelectPictureStream(c.index), c.result) << c.index;
        if (c.failure) {
            EXPECT_EQ(probe.LastFailure(), c.failure);
        }
    }

    // Changing the stream forgets the picture but remembers its time.
    ASSERT_TRUE(probe.DecodeNextPicture(0));
    // The second picture has a time other than the first one's, so the remembered time below
    // cannot be the stream's start by chance.
    ASSERT_TRUE(probe.DecodeNextPicture(0));
    const long long time = probe.PicturePTS();
    EXPECT_EQ(probe.SelectPictureStream(3), 3);
    EXPECT_FALSE(probe.PictureReady());
    EXPECT_EQ(probe.Width(), -1);
    EXPECT_EQ(probe.PrevPicturePTS(), time);
    // Without an argument decoding continues on the stream selected last, here the smaller video.
    ASSERT_TRUE(probe.DecodeNextPicture());
    EXPECT_EQ(probe.Width(), 80);
    EXPECT_EQ(probe.PictureStream(), 3);

    ASSERT_TRUE(probe.OpenMedia(fixtures::Wav()));
    // A file without video still gets a reader stream, its sound; only decoding a picture fails.
    EXPECT_EQ(probe.ReaderStream(), 0);
    EXPECT_FALSE(probe.DecodeNextPicture());
    EXPECT_EQ(probe.LastFailure(), "no video stream.");
}

TEST_F(PictureReader, NothingOpen)
{
    Bitmap bitmap;
    EXPECT_FALSE(probe.DecodeNextPicture());
    EXPECT_EQ(probe.LastFailure(), "file not loaded.");
    EXPECT_FALSE(probe.SeekTo(0, 0));
    EXPECT_EQ(probe.LastFailure(), "file not loaded.");
    EXPECT_FALSE(probe.PictureToBitmap(bitmap));
    EXPECT_EQ(probe.LastFailure(), "picture not ready, please decode first");
}

TEST_F(PictureReader, CloseForgetsTheReader)
{
    ASSERT_TRUE(probe.OpenMedia(fixtures::Mp4()));
    ASSERT_TRUE(probe.DecodeNextPicture());
    // Two pictures are needed, because after the first there is no previous time yet.
    ASSERT_TRUE(probe.DecodeNextPicture());
    EXPECT_NE(probe.PrevPicturePTS(), NoTimeValue);
    // With its decoder open the report also knows the codec time base.
    EXPECT_NE(probe.InfoReport().find(" tbc, StartTime: "), std::string::npos) << probe.InfoReport();
    probe.CloseMedia();
    EXPECT_FALSE(probe.PictureReady());
    EXPECT_EQ(probe.PictureStream(), -1);
    EXPECT_EQ(probe.ReaderStream(), -1);
    EXPECT_EQ(probe.ReaderStartOffset(), -1);
    // Times go back to NoTimeValue and not to 0, which is a valid time of a first picture; indexes
    // and positions go back to -1.
    EXPECT_EQ(probe.PrevPicturePTS(), NoTimeValue);
    EXPECT_EQ(probe.PrevPicturePosition(), -1);
    EXPECT_EQ(probe.PicturePTS(), NoTimeValue);
    EXPECT_FALSE(probe.Eof());
}

TEST_F(PictureReader, AttachedProbeReportsButRefusesToSeek)
{
    const std::string path = fixtures::Mp4();
    // This context belongs to the test from here to the avformat_close_input at the end; the
    // attached probe only borrows it.
    AVFormatContext* context = nullptr;
    ASSERT_EQ(ff::avformat_open_input(&context, path.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(ff::avformat_find_stream_info(context, nullptr), 0);

    TAVProbe owner;
    ASSERT_TRUE(owner.OpenMedia(path));
    probe.AttachContext(context);
    EXPECT_FALSE(probe.OwnsContext());
    EXPECT_EQ(probe.StreamCount(), 2);
    EXPECT_EQ(probe.ReaderStream(), 0);
    EXPECT_EQ(probe.InfoReport(), owner.InfoReport());

    // True only if the call throws an EngineException with exactly this text and LastFailure
    // repeats it. An attached probe throws where a probe with its own file returns false.
    const auto throwsReadOnly = [&](const std::function<void()>& call) {
        try {
            call();
        } catch (const EngineException& error) {
            return std::string(error.what()) == "file cannot be seeked, handle is readonly." &&
                probe.LastFailure() == error.what();
        }
        return false;
    };
    EXPECT_TRUE(throwsReadOnly([&] { probe.SeekTo(0, 0); }));
    EXPECT_TRUE(throwsReadOnly([&] { probe.DecodeNextPicture(); }));

    // Detaching leaves the context to its owner.
    probe.AttachContext(nullptr);
    EXPECT_EQ(probe.Context(), nullptr);
    EXPECT_EQ(probe.StreamCount(), -1);
    // The streams can still be counted after detaching, so the probe did not close the context.
    // Detaching comes before the close because the probe would otherwise keep a pointer to freed
    // memory.
    EXPECT_EQ(context->nb_streams, 2u);
    ff::avformat_close_input(&context);
}

}  // namespace
