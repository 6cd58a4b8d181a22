// Picture helpers of the video path.
#include "VideoPicture.h"

#include <cstring>

// Supplies frame buffers, paints pad colour, and crops or places pictures by moving plane pointers
// instead of copying pixels. MakePictureWritable uses AllocPooledPicture to replace a shared
// buffer, and ScaleRegion runs a context from CreateScaler on two temporary references that
// OffsetPlanes aims at the wanted rectangles. Failures come back as null, false or a negative
// code. Returned frames and contexts belong to the caller, as does the pool.
AVFrame* AllocPicture(AVPixelFormat format, int width, int height)
{
    AVFrame* frame = ff::av_frame_alloc();
    if (!frame)
        return nullptr;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    // On failure av_frame_free also sets frame to null, so the return below reports it.
    if (ff::av_frame_get_buffer(frame, 0) < 0)
        ff::av_frame_free(&frame);
    return frame;
}

AVFrame* AllocPooledPicture(AVBufferPool*& pool, AVPixelFormat format, int width, int height)
{
    // The layout of av_frame_get_buffer: rows padded to the processor's widest vector, height to 32.
    const int align = int(ff::av_cpu_max_align());
    int linesize[4] = {};
    // Each round adds the lowest set bit of w, until the line length of every plane is a multiple
    // of align. For yuv420p, width 854 and align 32 it goes 854, 856, 864, 896: 864 suits luma,
    // but its chroma lines of 432 do not fit.
    for (int w = width;; w += w & ~(w - 1)) {
        if (ff::av_image_fill_linesizes(linesize, format, w) < 0)
            return nullptr;
        if (linesize[0] % align == 0 && linesize[1] % align == 0 && linesize[2] % align == 0 &&
            linesize[3] % align == 0)
            break;
    }
    size_t sizes[4] = {};
    ptrdiff_t strides[4];
    for (int i = 0; i < 4; ++i)
        strides[i] = linesize[i];
    if (ff::av_image_fill_plane_sizes(sizes, format, FFALIGN(height, 32), strides) < 0)
        return nullptr;
    // The align - 1 bytes leave room to round the start address up further down.
    const size_t total = sizes[0] + sizes[1] + sizes[2] + sizes[3] + 16 + size_t(align) - 1;
    AVFrame* frame = ff::av_frame_alloc();
    if (!frame)
        return nullptr;
    // The first attempt may draw a buffer that is too small from an older pool; the second then
    // draws from a new pool of the right size. A pool with larger buffers is kept.
    for (int attempt = 0; attempt < 2 && !frame->buf[0]; ++attempt) {
        if (!pool)
            pool = ff::av_buffer_pool_init(total, nullptr);
        frame->buf[0] = pool ? ff::av_buffer_pool_get(pool) : nullptr;
        if (frame->buf[0] && size_t(frame->buf[0]->size) < total) {
            // Made for a smaller picture: its buffers go once their pictures are freed.
            ff::av_buffer_unref(&frame->buf[0]);
            // This also sets pool to null, which makes the next attempt create a new one.
            ff::av_buffer_pool_uninit(&pool);
        }
    }
    if (!frame->buf[0]) {
        ff::av_frame_free(&frame);
        return nullptr;
    }
    frame->format = format;
    frame->width = width;
    frame->height = height;
    uint8_t* at = reinterpret_cast<uint8_t*>(FFALIGN(reinterpret_cast<uintptr_t>(frame->buf[0]->data), uintptr_t(align)));
    // All planes lie one after another in buf[0], so that single reference keeps the whole picture
    // alive. The first plane of size zero ends the list.
    for (int i = 0; i < 4 && sizes[i]; ++i) {
        frame->data[i] = at;
        frame->linesize[i] = linesize[i];
        at += sizes[i];
    }
    frame->extended_data = frame->data;
    return frame;
}

bool MakePictureWritable(AVFrame* frame, AVBufferPool*& pool, bool keepPixels)
{
    if (ff::av_frame_is_writable(frame))
        return true;
    AVFrame* copy = AllocPooledPicture(pool, AVPixelFormat(frame->format), frame->width, frame->height);
    if (!copy)
        return false;
    // Properties such as the timestamp are copied even when the pixels are not. Until both copies
    // succeed, frame keeps its old buffer.
    if ((keepPixels && ff::av_frame_copy(copy, frame) < 0) || ff::av_frame_copy_props(copy, frame) < 0) {
        ff::av_frame_free(&copy);
        return false;
    }
    // av_frame_move_ref overwrites its target without releasing it, so the old reference must go
    // first or it would leak. The caller's frame pointer stays valid throughout.
    ff::av_frame_unref(frame);
    ff::av_frame_move_ref(frame, copy);
    ff::av_frame_free(&copy);
    return true;
}

void FillPadColor(AVFrame* picture, const int yuv[3])
{
    const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(AVPixelFormat(picture->format));
    const bool planarYuv = desc && (desc->flags & AV_PIX_FMT_FLAG_PLANAR) && !(desc->flags & AV_PIX_FMT_FLAG_RGB) &&
        desc->nb_components >= 3;
    if (!planarYuv) {
        ptrdiff_t linesize[4];
        for (int i = 0; i < 4; ++i)
            linesize[i] = picture->linesize[i];
        ff::av_image_fill_black(picture->data, linesize, AVPixelFormat(picture->format), AVCOL_RANGE_MPEG,
            picture->width, picture->height);
        return;
    }
    for (int c = 0; c < desc->nb_components && c < 4; ++c) {
        const AVComponentDescriptor& comp = desc->comp[c];
        // Chroma sizes round up: a width of 5 with halved chroma has 3 samples, and rounding down
        // would leave the last column unpainted.
        const int w = c == 0 || c == 3 ? picture->width : AV_CEIL_RSHIFT(picture->width, desc->log2_chroma_w);
        const int h = c == 0 || c == 3 ? picture->height : AV_CEIL_RSHIFT(picture->height, desc->log2_chroma_h);
        const int value = c < 3 ? yuv[c] : 255;
        for (int y = 0; y < h; ++y) {
            uint8_t* row = picture->data[comp.plane] + ptrdiff_t(y) * picture->linesize[comp.plane] + comp.offset;
            // A step above 1 means that components share a plane, as U and V do in NV12. Then only
            // this component's bytes may be written, and memset would overwrite its neighbour.
            if (comp.depth <= 8 && comp.step == 1) {
                std::memset(row, value, size_t(w));
            } else if (comp.depth <= 8) {
                for (int x = 0; x < w; ++x)
                    row[x * comp.step] = uint8_t(value);
            } else {
                // The 8-bit value is scaled to the sample depth: 16 becomes 64 at 10 bits.
                const uint16_t wide = uint16_t(value << (comp.depth - 8));
                for (int x = 0; x < w; ++x)
                    std::memcpy(row + x * comp.step, &wide, 2);
            }
        }
    }
}

void OffsetPlanes(uint8_t* const src[4], const int linesize[4], AVPixelFormat format, int x, int y, uint8_t* data[4])
{
    const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(format);
    int step[4] = {};
    ff::av_image_fill_max_pixsteps(step, nullptr, desc);
    const bool planar = desc->flags & AV_PIX_FMT_FLAG_PLANAR;
    for (int p = 0; p < 4; ++p) {
        if (!src[p]) {
            data[p] = nullptr;
            continue;
        }
        const bool chroma = planar && (p == 1 || p == 2);
        // Offsets count luma pixels: in yuv420p, x = 10 moves chroma by 5 samples. x = 11 also
        // gives 5, so odd offsets leave chroma half a sample out of step with luma.
        const int px = chroma ? x >> desc->log2_chroma_w : x;
        const int py = chroma ? y >> desc->log2_chroma_h : y;
        data[p] = src[p] + ptrdiff_t(py) * linesize[p] + ptrdiff_t(px) * step[p];
    }
}

void OffsetPlanes(const AVFrame* picture, int x, int y, uint8_t* data[4])
{
    OffsetPlanes(picture->data, picture->linesize, AVPixelFormat(picture->format), x, y, data);
}

SwsContext* CreateScaler(int srcW, int srcH, AVPixelFormat srcFormat, int dstW, int dstH, AVPixelFormat dstFormat,
    int flags, int threads)
{
    SwsContext* sws = ff::sws_alloc_context();
    if (!sws)
        return nullptr;
    // sws_init_context reads these options, so they must be set before it. sws_getContext has no
    // parameter for threads.
    ff::av_opt_set_int(sws, "srcw", srcW, 0);
    ff::av_opt_set_int(sws, "srch", srcH, 0);
    ff::av_opt_set_int(sws, "src_format", srcFormat, 0);
    ff::av_opt_set_int(sws, "dstw", dstW, 0);
    ff::av_opt_set_int(sws, "dsth", dstH, 0);
    ff::av_opt_set_int(sws, "dst_format", dstFormat, 0);
    ff::av_opt_set_int(sws, "sws_flags", flags, 0);
    ff::av_opt_set_int(sws, "threads", threads, 0);
    if (ff::sws_init_context(sws, nullptr, nullptr) < 0) {
        ff::sws_freeContext(sws);
        return nullptr;
    }
    return sws;
}

int ScaleRegion(SwsContext* sws, const AVFrame* src, int srcX, int srcY, int srcW, int srcH, AVFrame* dst, int dstX,
    int dstY, int dstW, int dstH, AVFrame* view, AVFrame* viewDst)
{
    // Views share the pictures' buffers; only their plane pointers and sizes differ.
    ff::av_frame_unref(view);
    ff::av_frame_unref(viewDst);
    int err = ff::av_frame_ref(view, src);
    if (err >= 0)
        err = ff::av_frame_ref(viewDst, dst);
    if (err < 0)
        return err;
    // The region sizes must match those given to CreateScaler, since the context is fixed to them.
    OffsetPlanes(src, srcX, srcY, view->data);
    view->width = srcW;
    view->height = srcH;
    OffsetPlanes(dst, dstX, dstY, viewDst->data);
    viewDst->width = dstW;
    viewDst->height = dstH;
    err = ff::sws_scale_frame(sws, viewDst, view);
    // The references are dropped at once: while viewDst holds one, dst counts as shared, and
    // WritablePicture would replace it for the next picture.
    ff::av_frame_unref(view);
    ff::av_frame_unref(viewDst);
    return err;
}
