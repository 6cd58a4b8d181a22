// The picture reader of the probe: stream choice, seeking, decoding one picture at a time and
// conversion of the current picture to a 24-bit bitmap.
#include "AVProbe.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "EngineException.h"
#include "LibraryLoader.h"
#include "MediaApi.h"
#include "ProbeText.h"
#include "TextFormat.h"


namespace {
// The unit that picture times are handed out in and that SeekTo takes its positions in, one
// millionth of a second. Stream stamps are rescaled to it, so 90000 ticks of a 1/90000 time base
// become 1000000.
constexpr AVRational kMicrosecond{1, AV_TIME_BASE};
const char* const kEofReached = "stream eof reached.";
const char* const kReadOnly = "file cannot be seeked, handle is readonly.";
}  // namespace

TAVProbe::TAVProbe()
    : picturePTS_(NoTimeValue), packetDTS_(NoTimeValue), packetPTS_(NoTimeValue), prevPicturePTS_(NoTimeValue)
{
}

// The decoder and the converter go first through CloseMedia, then the packet and frames, and the
// base destructor runs last. It finds the context already closed and has nothing left to free.
TAVProbe::~TAVProbe()
{
    // The class is named because virtual dispatch in a destructor stops at this class anyway; a
    // further derived override would not run here.
    TAVProbe::CloseMedia();
    // DecodeNextPicture allocates the packet and both frames when it first needs them. CloseMedia
    // keeps them for the next file, so they have to be freed here.
    if (packet_)
        ff::av_packet_free(&packet_);
    if (frame_)
        ff::av_frame_free(&frame_);
    if (picture_)
        ff::av_frame_free(&picture_);
}

void TAVProbe::CloseMedia()
{
    readerStream_ = -1;
    // The base class's closing ends in RefreshSummary, which without a context resets
    // readerStream_ but returns before it touches this offset. It has to be cleared here.
    readerStartOffset_ = -1;
    pictureStream_ = -1;
    eof_ = false;
    ResetPictureInfo();
    // ResetPictureInfo has just moved the current picture's time and position into the prev
    // fields. Clearing them before that call would let values of the closed file show up in the
    // next one.
    prevPicturePTS_ = NoTimeValue;
    prevPicturePosition_ = -1;
    CloseDecoder();
    converter_.Reset();
    TCustomAVProbe::CloseMedia();
}

void TAVProbe::RefreshSummary()
{
    // The base class has to count the streams first, because FirstVideoStream and FirstAudioStream
    // below return what it finds.
    TCustomAVProbe::RefreshSummary();
    const AVFormatContext* context = Context();
    if (!context) {
        readerStream_ = -1;
        return;
    }
    // Seeks go by the first video stream, else by the first audio stream. With neither, -1 remains
    // and the library picks a default stream and takes times in microseconds.
    readerStream_ = FirstVideoStream() >= 0 ? FirstVideoStream() : FirstAudioStream();
    const std::int64_t start = readerStream_ >= 0 ? context->streams[readerStream_]->start_time : context->start_time;
    // The offset is in the time base of the reader stream, or in microseconds when there is none.
    // SeekTo relies on this when it adds the offset after its own conversion.
    readerStartOffset_ = start == AV_NOPTS_VALUE ? 0 : start;
}

// The report prints this as "tbc". Without a decoder open for that very stream the result is 0/0,
// which the report leaves out.
AVRational TAVProbe::CodecTimeBase(int index) const
{
    if (decoder_ && decoderStream_ == index)
        return decoder_->time_base;
    return AVRational{0, 0};
}

bool TAVProbe::IsImageSequence() const
{
    const AVFormatContext* context = Context();
    return context && context->iformat && std::strcmp(context->iformat->name, "image2") == 0;
}

std::int64_t TAVProbe::InputPosition() const
{
    const AVFormatContext* context = Context();
    // Seeking by 0 from the current place moves nothing and returns the byte position. -1 stands
    // for no file, or for a demuxer without a byte stream.
    return context && context->pb ? ff::avio_seek(context->pb, 0, SEEK_CUR) : -1;
}

// Forgets the current picture but remembers its time and position as the previous ones. They are
// copied only when set, so two resets in a row do not wipe what the first one saved.
void TAVProbe::ResetPictureInfo()
{
    if (picturePTS_ != NoTimeValue)
        prevPicturePTS_ = picturePTS_;
    if (picturePosition_ != -1)
        prevPicturePosition_ = picturePosition_;
    pixelFormat_ = width_ = height_ = -1;
    turn_ = {};
    keyFrame_ = false;
    pictureType_ = 0;
    picturePTS_ = packetDTS_ = packetPTS_ = NoTimeValue;
    packetStreamIndex_ = -1;
    picturePosition_ = -1;
    pictureReady_ = false;
    // Drops the reference to the pixels but keeps the frame structure, which the next StorePicture
    // fills again.
    if (picture_)
        ff::av_frame_unref(picture_);
}

int TAVProbe::SelectPictureStream(int index)
{
    // This test has to precede the ownership test: a probe with no file owns no context either,
    // and would throw instead of returning -1.
    if (!Context()) {
        Report(llWarning, "file not loaded.");
        return -1;
    }
    // An attached context belongs to whoever attached it. Reading packets from it here would move
    // that owner's read position.
    if (!OwnsContext()) {
        Report(llWarning, kReadOnly);
        throw EngineException(kReadOnly);
    }
    // With a negative index the earlier choice wins over the first video stream, so repeated
    // DecodeNextPicture calls stay on one stream.
    if (index < 0)
        index = pictureStream_ >= 0 ? pictureStream_ : FirstVideoStream();
    if (index < 0) {
        Report(llError, "no video stream.");
        return -1;
    }
    if (index >= StreamCount()) {
        Report(llError, Printf("stream index #%d is invalid.", index));
        return -1;
    }
    if (Context()->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
        Report(llError, Printf("stream #%d is not video stream.", index));
        return -1;
    }
    // The stored picture belongs to the old stream and is dropped. Choosing the same stream again
    // keeps it, which the still image shortcut in DecodeNextPicture depends on.
    if (index != pictureStream_)
        ResetPictureInfo();
    pictureStream_ = index;
    return index;
}

// Tells SeekTo whether the input can be moved at all. No file and an image sequence give false,
// while an attached context throws, as in SelectPictureStream.
bool TAVProbe::SeekCheck()
{
    if (!Context()) {
        Report(llWarning, "file not loaded.");
        return false;
    }
    if (!OwnsContext()) {
        Report(llWarning, kReadOnly);
        throw EngineException(kReadOnly);
    }
    if (IsImageSequence()) {
        Report(llInfo, "\"image2\" format cannot to be seeked.");
        return false;
    }
    return true;
}

bool TAVProbe::SeekTo(int flags, std::int64_t position)
{
    if (!SeekCheck())
        return false;
    AVFormatContext* context = Context();
    TEngineLogger& log = TEngineLogger::Instance();
    if (context->pb)
        log.LogFormat(this, llDebug, "currunt position %lld bytes", static_cast<long long>(InputPosition()));

    const bool bytes = (flags & AVSEEK_FLAG_BYTE) != 0;
    // Negative positions are treated as the start. The unclamped position still decides below
    // which way the seek goes and appears in the error text.
    std::int64_t target = std::max<std::int64_t>(position, 0);
    // Times become ticks of the reader stream, shifted by its first stamp. With a time base of
    // 1/90000 and a start of 9000, a position of 2000000 µs gives 180000 + 9000 = 189000. Byte
    // positions pass unchanged.
    if (!bytes) {
        if (readerStream_ >= 0)
            target = ff::av_rescale_q(target, kMicrosecond, context->streams[readerStream_]->time_base);
        if (readerStartOffset_ > 0)
            target += readerStartOffset_;
    }
    // The decoder still holds pictures and references from before the jump, which would come out
    // first or spoil the new ones. Flushing also lets a drained decoder take packets again, so
    // draining_ can be cleared with it.
    if (decoder_)
        ff::avcodec_flush_buffers(decoder_);
    draining_ = false;
    eof_ = false;
    // The picture is dropped before the seek is tried, so after a failed seek none is ready
    // either.
    ResetPictureInfo();

    // Demuxers that seek by their index alone (MP4) leave the byte stream where the last read
    // ended; its end flag would otherwise report the end right after seeking back to the start.
    if (context->pb)
        context->pb->eof_reached = 0;
    int result;
    if (position > 0) {
        result = ff::av_seek_frame(context, readerStream_, target, flags);
    } else {
        // To the start: the key frame at or before it, else whatever comes first after it.
        result = ff::av_seek_frame(context, readerStream_, target, flags | AVSEEK_FLAG_BACKWARD);
        // Some files have no key frame at or before their start, and the backward search then
        // fails. Without the flag the library may take the first one after it.
        if (result < 0)
            result = ff::av_seek_frame(context, readerStream_, target, flags & ~AVSEEK_FLAG_BACKWARD);
    }
    if (result < 0) {
        if (bytes)
            Report(llError, Printf("could not seek to position %lld bytes", static_cast<long long>(position)));
        else
            Report(llError, Printf("could not seek to position %0.3f seconds", position / 1000000.0));
        return false;
    }
    log.LogFormat(this, llDebug, "seek to position %lld bytes", static_cast<long long>(InputPosition()));
    // A seek can succeed and still land at the end of the data. That is reported as the end of the
    // stream, with false, so callers do not go on to decode.
    if (context->pb && ff::avio_feof(context->pb)) {
        Report(llInfo, kEofReached);
        eof_ = true;
        return false;
    }
    return true;
}

// Makes decoder_ ready for the stream, or leaves it null on a failure after the old one was
// closed. The index must have passed SelectPictureStream, as it is used here unchecked.
bool TAVProbe::OpenDecoder(int index)
{
    const AVStream& stream = *Context()->streams[index];
    if (stream.codecpar->width == 0 || stream.codecpar->height == 0) {
        Report(llError, "frame size of codec is invalid.");
        return false;
    }
    // The open decoder is kept between calls, since it holds the reference pictures that the next
    // packets build on.
    if (decoder_ && decoderStream_ == index)
        return true;
    CloseDecoder();
    const AVCodec* codec = ff::avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec) {
        Report(llError, Printf("Unsupported codec (id=%d) for input file stream #%d", int(stream.codecpar->codec_id), index));
        return false;
    }
    AVCodecContext* decoder = ff::avcodec_alloc_context3(codec);
    // A failed allocation is turned into an error code, so it ends in the same cleanup and message
    // below as a failed open.
    int result = decoder ? ff::avcodec_parameters_to_context(decoder, stream.codecpar) : AVERROR(ENOMEM);
    if (result >= 0) {
        decoder->pkt_timebase = stream.time_base;
        // One thread: the reader decodes single pictures after seeks, and frame threads would
        // hold back as many pictures as threads before the first one comes out.
        decoder->thread_count = 1;
        // Opening and freeing codecs take turns through this lock. It is released at the end of
        // this block, before the failure branch below takes it again.
        std::lock_guard lock(CodecLock());
        result = ff::avcodec_open2(decoder, codec, nullptr);
    }
    if (result < 0) {
        if (decoder) {
            std::lock_guard lock(CodecLock());
            ff::avcodec_free_context(&decoder);
        }
        Report(llError, Printf("Error while opening codec for input file stream #%d", index));
        return false;
    }
    // The members are set after the open has succeeded, so a non-null decoder_ is an opened one.
    decoder_ = decoder;
    decoderStream_ = index;
    draining_ = false;
    return true;
}

void TAVProbe::CloseDecoder()
{
    if (decoder_) {
        std::lock_guard lock(CodecLock());
        ff::avcodec_free_context(&decoder_);
    }
    decoderStream_ = -1;
    draining_ = false;
}

bool TAVProbe::ReceivePicture(std::int64_t position)
{
    // A negative result may mean that more input is needed, that the decoder is empty, or an
    // error. The caller handles them alike and sends the next packet or ends.
    if (ff::avcodec_receive_frame(decoder_, frame_) < 0)
        return false;
    TEngineLogger::Instance().LogFormat(this, llDebug, "pkt.st_idx=%d, dts=%lld, pts=%lld, flags=%d, pict_type=%d",
        pictureStream_, static_cast<long long>(frame_->pkt_dts), static_cast<long long>(frame_->pts), frame_->flags,
        int(frame_->pict_type));
    StorePicture(position);
    return true;
}

// Makes the picture in frame_ the current one: the old time and position become the previous ones,
// the new data is read from the frame, and its pixels then move to picture_.
void TAVProbe::StorePicture(std::int64_t position)
{
    const AVStream& stream = *Context()->streams[pictureStream_];
    if (picturePTS_ != NoTimeValue)
        prevPicturePTS_ = picturePTS_;
    if (picturePosition_ != -1)
        prevPicturePosition_ = picturePosition_;

    pixelFormat_ = frame_->format;
    turn_ = PictureTurn::OfStream(stream);
    // Sizes are given as shown: a 1920x1080 picture stored sideways counts as 1080 wide and 1920
    // high. The stored size stays in the frame, where PictureToBitmap reads it.
    width_ = turn_.UprightWidth(frame_->width, frame_->height);
    height_ = turn_.UprightHeight(frame_->width, frame_->height);
    keyFrame_ = frame_->key_frame != 0;
    // Values outside 0 to 7 become 0, the library's value for an undefined type.
    pictureType_ = frame_->pict_type >= 0 && frame_->pict_type <= 7 ? int(frame_->pict_type) : 0;

    // The presentation time of this picture; the stamps of the packet that completed it belong
    // to another picture when the decoder reorders.
    std::int64_t time = frame_->best_effort_timestamp;
    if (time == AV_NOPTS_VALUE)
        time = frame_->pkt_dts;
    if (time == AV_NOPTS_VALUE)
        time = frame_->pts;
    if (time != AV_NOPTS_VALUE) {
        // Times count from the start of the stream, the reverse of the shift in SeekTo. A stamp of
        // 189000 with start 9000 and time base 1/90000 gives 180000 ticks, or 2000000 µs.
        if (stream.start_time != AV_NOPTS_VALUE)
            time -= stream.start_time;
        picturePTS_ = ff::av_rescale_q(time, stream.time_base, kMicrosecond);
        ff::av_log(nullptr, AV_LOG_DEBUG, "decode PTS: %0.3f\n", picturePTS_ / 1000000.0);
    } else {
        picturePTS_ = NoTimeValue;
    }
    packetDTS_ = frame_->pkt_dts;
    packetPTS_ = frame_->pts;
    packetStreamIndex_ = pictureStream_;
    picturePosition_ = position;

    // The old reference has to go first, because moving into a frame that still holds buffers
    // would leak them. The move leaves frame_ empty for the next receive.
    ff::av_frame_unref(picture_);
    ff::av_frame_move_ref(picture_, frame_);
    pictureReady_ = true;
}

// Asks the decoder for a finished picture first, then feeds it packets until one comes out. At the
// end of input it drains the decoder over as many calls as pictures remain.
bool TAVProbe::DecodeNextPicture(int index)
{
    const int stream = SelectPictureStream(index);
    if (stream < 0)
        return false;
    if (pictureReady_ && IsImageSequence())
        return true;
    // Once set, eof_ makes further calls fail at once, until SeekTo or CloseMedia clears it.
    if (eof_) {
        Report(llInfo, kEofReached);
        return false;
    }
    if (!OpenDecoder(stream))
        return false;
    if (!packet_)
        packet_ = ff::av_packet_alloc();
    if (!frame_)
        frame_ = ff::av_frame_alloc();
    if (!picture_)
        picture_ = ff::av_frame_alloc();
    if (!packet_ || !frame_ || !picture_) {
        Report(llError, "memory allocation error occurred");
        return false;
    }

    // Taken before reading, so a picture carries the byte position where this call began, not that
    // of the packet it came from.
    const std::int64_t position = InputPosition();
    if (ReceivePicture(position))  // left over from a packet that held several pictures
        return true;
    AVFormatContext* context = Context();
    // draining_ outlasts the call. If two pictures are still held at the end of input, this call
    // returns one, the next gets the other from the receive above, and a third finds none and sets
    // eof_.
    while (!draining_) {
        if (ff::av_read_frame(context, packet_) < 0) {
            // End of input (or a read error): take out what the decoder still holds.
            draining_ = true;
            // A null packet tells the decoder that no more input follows, so that it gives out the
            // pictures it held back for reordering.
            ff::avcodec_send_packet(decoder_, nullptr);
            break;
        }
        if (packet_->stream_index != stream) {
            ff::av_packet_unref(packet_);
            continue;
        }
        // A damaged packet is skipped; the next key frame recovers.
        ff::avcodec_send_packet(decoder_, packet_);
        // The decoder keeps its own reference to the data it needs, and the packet must be emptied
        // before the next read fills it.
        ff::av_packet_unref(packet_);
        if (ReceivePicture(position))
            return true;
    }
    if (ReceivePicture(position))
        return true;
    Report(llInfo, kEofReached);
    eof_ = true;
    return false;
}

bool TAVProbe::PictureToBitmap(Bitmap& bitmap)
{
    if (!pictureReady_) {
        Report(llError, "picture not ready, please decode first");
        return false;
    }
    // The converter gets the size as stored together with the turn. The bitmap for a failed
    // conversion, below, is already sized upright.
    if (converter_.ConvertTo(bitmap, picture_->data, picture_->linesize, pixelFormat_, picture_->width,
            picture_->height, turn_))
        return true;
    bitmap.SetSize(width_, height_);
    bitmap.Fill(0, 0, 0);
    ff::av_log(nullptr, AV_LOG_ERROR, "convert picture to bitmap failed\n");
    return false;
}
