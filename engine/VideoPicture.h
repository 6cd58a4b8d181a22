// Picture helpers of the video path: allocation, pad colour fill, and plane offsets for crop and pad.
#pragma once

#include "MediaApi.h"

AVFrame* AllocPicture(AVPixelFormat format, int width, int height);
// A picture laid out as AllocPicture's, its buffer from *pool: a picture freed by whoever holds it
// last gives its memory back for the next one, so a run does not fault in fresh pages for every
// picture. The pool is made on first use, for one size and format; free it with av_buffer_pool_uninit.
AVFrame* AllocPooledPicture(AVBufferPool*& pool, AVPixelFormat format, int width, int height);
// Makes a decoded picture safe to paint on: one the decoder still refers to moves into a buffer
// of *pool (see AllocPooledPicture), with its pixels when keepPixels (a painter that overwrites
// every pixel needs none). False when no buffer can be had.
bool MakePictureWritable(AVFrame* frame, AVBufferPool*& pool, bool keepPixels);
// Fills the whole picture with the pad colour (Y, U, V of 8 bits; black for non-YUV formats).
void FillPadColor(AVFrame* picture, const int yuv[3]);
// Plane pointers of picture moved right by x and down by y pixels of the luma plane.
void OffsetPlanes(const AVFrame* picture, int x, int y, uint8_t* data[4]);
void OffsetPlanes(uint8_t* const src[4], const int linesize[4], AVPixelFormat format, int x, int y, uint8_t* data[4]);

// A scaler that splits each picture into slices over the machine's cores, as the library's own
// scale filter does.
// threads: slice threads of the scaler, 0 for one per core.
SwsContext* CreateScaler(int srcW, int srcH, AVPixelFormat srcFormat, int dstW, int dstH, AVPixelFormat dstFormat,
    int flags, int threads);
// Scales the region of src starting at (srcX, srcY) of srcW x srcH into dst at (dstX, dstY).
// view and viewDst are scratch frames reused between calls.
int ScaleRegion(SwsContext* sws, const AVFrame* src, int srcX, int srcY, int srcW, int srcH, AVFrame* dst, int dstX,
    int dstY, int dstW, int dstH, AVFrame* view, AVFrame* viewDst);

struct OutputStream;
// The encoder's sample aspect ratio for a display aspect at its current size.
void SetEncoderAspect(AVCodecContext* enc, double displayAspect);
// The format itself when the encoder takes it, else the encoder's first (yuv420p without a list).
void SetEncoderPixelFormat(OutputStream& ost, AVPixelFormat format);
