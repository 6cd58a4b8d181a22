// TAVProbe: the probe plus a small picture reader that decodes the opened file's video one
// picture at a time, seeks in it and hands the current picture out as a 24-bit Bitmap. The
// Crop and Effects tools use it for still previews, the Old Film effect for its overlay clip.
// Pictures of a stream stored sideways (a phone's display matrix) come out upright.
#pragma once

#include <cstdint>

#include "BitmapConverter.h"
#include "CustomAVProbe.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class TAVProbe : public TCustomAVProbe {
public:
    TAVProbe();
    ~TAVProbe() override;

    void CloseMedia() override;
    void RefreshSummary() override;

    // Chooses the stream to decode (a negative index: the one chosen before, else the first video
    // stream); -1 when there is none. Throws EngineException on an attached probe.
    int SelectPictureStream(int index);
    // Seeks to position (µs, or bytes with AVSEEK_FLAG_BYTE) with the library's seek flags.
    // Throws EngineException on an attached probe.
    bool SeekTo(int flags, std::int64_t position);
    // True when a new picture is ready; a still image keeps its one picture.
    bool DecodeNextPicture(int index = -1);
    // The current picture as 24-bit bitmap; on a failed conversion the bitmap is black.
    bool PictureToBitmap(Bitmap& bitmap);

    int ReaderStream() const { return readerStream_; }
    std::int64_t ReaderStartOffset() const { return readerStartOffset_; }
    int PictureStream() const { return pictureStream_; }
    bool Eof() const { return eof_; }
    int PixelFormat() const { return pixelFormat_; }
    // The picture's size as shown: a stream stored sideways is turned upright.
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool KeyFrame() const { return keyFrame_; }
    int PictureType() const { return pictureType_; }
    std::int64_t PicturePTS() const { return picturePTS_; }
    std::int64_t PacketDTS() const { return packetDTS_; }
    std::int64_t PacketPTS() const { return packetPTS_; }
    int PacketStreamIndex() const { return packetStreamIndex_; }
    std::int64_t PicturePosition() const { return picturePosition_; }
    bool PictureReady() const { return pictureReady_; }
    std::int64_t PrevPicturePTS() const { return prevPicturePTS_; }
    std::int64_t PrevPicturePosition() const { return prevPicturePosition_; }

protected:
    AVRational CodecTimeBase(int index) const override;

private:
    bool SeekCheck();
    bool IsImageSequence() const;
    std::int64_t InputPosition() const;
    void ResetPictureInfo();
    bool OpenDecoder(int index);
    void CloseDecoder();
    // Takes a picture the decoder has ready; false when it has none.
    bool ReceivePicture(std::int64_t position);
    void StorePicture(std::int64_t position);
    bool DecodeNextPictureOrThrow(int index);

    AVCodecContext* decoder_ = nullptr;
    int decoderStream_ = -1;
    bool draining_ = false;  // the decoder was told the input ended
    BitmapConverter converter_;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;    // what the decoder returned last
    AVFrame* picture_ = nullptr;  // the current picture (a reference, not a pixel copy)

    int readerStream_ = -1;
    std::int64_t readerStartOffset_ = -1;
    int pictureStream_ = -1;
    bool eof_ = false;
    int pixelFormat_ = -1;
    PictureTurn turn_;
    int width_ = -1;
    int height_ = -1;
    bool keyFrame_ = false;
    int pictureType_ = 0;
    std::int64_t picturePTS_;
    std::int64_t packetDTS_;
    std::int64_t packetPTS_;
    int packetStreamIndex_ = -1;
    std::int64_t picturePosition_ = -1;
    bool pictureReady_ = false;
    std::int64_t prevPicturePTS_;
    std::int64_t prevPicturePosition_ = -1;
};
