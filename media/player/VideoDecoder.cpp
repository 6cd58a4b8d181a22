// PlaybackState, decoding side: the video thread (decode, skip, filter graph, hook, picture queue)
// and the subtitle thread (bitmap subtitles with their palettes turned to YUVA).
#include <algorithm>
#include <chrono>
#include <cmath>

#include "CustomPlayer.h"
#include "MediaApi.h"
#include "PictureTurn.h"
#include "PlaybackState.h"

namespace {
// Both thread loops poll their pause condition with this, so whoever changes that condition need
// not wake them.
void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// 0xAARRGGBB palette entry to 0xAAYYUUVV, limited-range BT.601 in 10-bit fixed point.
std::uint32_t PaletteToYuva(std::uint32_t argb)
{
    const int a = int(argb >> 24), r = int((argb >> 16) & 0xff), g = int((argb >> 8) & 0xff), b = int(argb & 0xff);
    // The weights are scaled by 1024 and the 512 rounds to nearest. White gives (879 * 255 + 16384
    // + 512) >> 10 = 235 and black gives 16, the ends of the limited luma range. The weights of u
    // and v each add up to 0, so every grey gets 128 in both.
    const int y = (263 * r + 516 * g + 100 * b + (16 << 10) + 512) >> 10;
    const int u = ((-152 * r - 298 * g + 450 * b + 512) >> 10) + 128;
    const int v = ((450 * r - 377 * g - 73 * b + 512) >> 10) + 128;
    auto clip = [](int value) { return std::uint32_t(std::clamp(value, 0, 255)); };
    return std::uint32_t(a) << 24 | clip(y) << 16 | clip(u) << 8 | clip(v);
}
// Turns a bitmap subtitle's rectangle with its picture: a subtitle of a video stored sideways is
// drawn in stored coordinates, the picture is shown upright. Keeps the rectangle as it is when its
// new pixels cannot be had.
void TurnSubtitleRect(AVSubtitleRect& rect, const PictureTurn& turn, int storedWidth, int storedHeight)
{
    if (rect.w <= 0 || rect.h <= 0 || !rect.data[0])
        return;
    // The turn is a signed permutation of the axes: stored = origin + upright x * dx + upright y * dy.
    int originX, originY, xX, xY, yX, yY;
    // Three probes are enough to learn the turn: the stored place of the upright origin and of its
    // neighbours to the right and below. The differences are the unit steps a and b. For example,
    // origin (0, 1079) with neighbours (0, 1078) and (1, 1079) gives a = (0, -1) and b = (1, 0).
    turn.StoredPosition(0, 0, storedWidth, storedHeight, originX, originY);
    turn.StoredPosition(1, 0, storedWidth, storedHeight, xX, xY);
    turn.StoredPosition(0, 1, storedWidth, storedHeight, yX, yY);
    const int ax = xX - originX, ay = xY - originY, bx = yX - originX, by = yY - originY;
    // Its inverse is its transpose: upright x = ax * (sx - originX) + ay * (sy - originY), and so on.
    auto upright = [&](int sx, int sy, int& ux, int& uy) {
        ux = ax * (sx - originX) + ay * (sy - originY);
        uy = bx * (sx - originX) + by * (sy - originY);
    };
    int x0, y0, x1, y1;
    upright(rect.x, rect.y, x0, y0);
    // The corners are those of the first and last pixel, hence the - 1 here and the + 1 in the
    // size. With the turn above, a 200x50 rectangle at (100, 900) has corners (179, 100) and (130,
    // 299), so it becomes 50x200 at (130, 100).
    upright(rect.x + rect.w - 1, rect.y + rect.h - 1, x1, y1);
    const int left = std::min(x0, x1), top = std::min(y0, y1);
    const int width = std::abs(x1 - x0) + 1, height = std::abs(y1 - y0) + 1;
    // Allocated with av_malloc because the buffer replaces data[0] in the rectangle, which
    // avsubtitle_free later releases with the library's own allocator.
    auto* turned = static_cast<std::uint8_t*>(ff::av_malloc(std::size_t(width) * height));
    if (!turned)
        return;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Walks the upright pixels and looks up the stored one for each, so no target pixel
            // stays unset. In the example the top left pixel (130, 100) is read from stored (100,
            // 949), the bottom left of the old rectangle.
            const int sx = originX + ax * (left + x) + bx * (top + y);
            const int sy = originY + ay * (left + x) + by * (top + y);
            turned[y * width + x] = rect.data[0][(sy - rect.y) * rect.linesize[0] + (sx - rect.x)];
        }
    ff::av_freep(&rect.data[0]);
    rect.data[0] = turned;
    // The new rows are packed without padding, so the old line size must not survive.
    rect.linesize[0] = width;
    rect.x = left;
    rect.y = top;
    rect.w = width;
    rect.h = height;
}
}  // namespace

// Returns 1 with a picture in frame, 0 when the decoder has given out everything up to the end of
// the input, and -1 on abort or failure. Pictures are drained before another packet is fetched,
// and serials tell the packets from before a seek from those after it.
int PlaybackState::DecodeVideoFrame(AVFrame* frame)
{
    AVPacket* packet = ff::av_packet_alloc();
    if (!packet)
        return -1;
    int result = 0;
    for (;;) {
        // Once the queue's serial has moved on, the pictures still in the decoder are out of date.
        // Draining is then skipped, and packets are fetched until the flush entry empties the
        // decoder.
        if (videoPacketSerial_ == videoQueue_.Serial()) {
            int received;
            do {
                if (videoQueue_.Aborted()) {
                    result = -1;
                    goto done;
                }
                received = ff::avcodec_receive_frame(videoCodec_, frame);
                if (received >= 0) {
                    frame->pts = frame->best_effort_timestamp;
                    result = 1;
                    goto done;
                }
                if (received == AVERROR_EOF) {
                    // Everything of this serial was given out: the end of the input was reached.
                    videoFinishedSerial_ = videoPacketSerial_;
                    // A decoder that has reported the end accepts no more packets until it is
                    // flushed, and a later seek will send it some.
                    ff::avcodec_flush_buffers(videoCodec_);
                    result = 0;
                    goto done;
                }
            } while (received != AVERROR(EAGAIN));
        }
        bool isFlush = false;
        int serial = 0;
        if (videoQueue_.Get(packet, true, &isFlush, &serial) < 0) {
            result = -1;
            goto done;
        }
        if (isFlush) {
            ff::avcodec_flush_buffers(videoCodec_);
            videoPacketSerial_ = serial;
            videoFinishedSerial_ = -1;
            // The skip values are shared under pictureLock_, so the reset takes it too. The lock
            // ends with this block, before the next wait on the queue.
            std::lock_guard lock(pictureLock_);
            skipRatio_ = 1;
            skipCounter_ = 0;
            continue;
        }
        if (serial != videoQueue_.Serial()) {
            ff::av_packet_unref(packet);
            continue;
        }
        // From here on the decoder's output counts as belonging to this serial. A packet with no
        // data and size 0 is sent as null, which starts draining: the following receive calls
        // return the remaining pictures and then AVERROR_EOF.
        videoPacketSerial_ = serial;
        // A refused packet (the decoder still holds pictures) is impossible here: every picture
        // was received before this send.
        if (packet->data == nullptr && packet->size == 0)
            ff::avcodec_send_packet(videoCodec_, nullptr);
        else
            ff::avcodec_send_packet(videoCodec_, packet);
        ff::av_packet_unref(packet);
    }
done:
    ff::av_packet_free(&packet);
    return result;
}

// The graph owns its filter contexts, so source and sink are only forgotten here. A null
// filterGraph_ makes VideoThread build a new graph for the next picture.
void PlaybackState::FreeFilters()
{
    if (filterGraph_)
        ff::avfilter_graph_free(&filterGraph_);
    filterSource_ = filterSink_ = nullptr;
}

// Builds source, optional chain and sink for pictures like frame. On failure everything is freed
// again and false is returned, which ends VideoThread.
bool PlaybackState::ConfigureFilters(const AVFrame& frame)
{
    FreeFilters();
    filterGraph_ = ff::avfilter_graph_alloc();
    if (!filterGraph_)
        return false;
    // The graph frees this string itself, so it has to be a library allocation and not a literal.
    filterGraph_->scale_sws_opts = ff::av_strdup("flags=bilinear");
    AVStream* stream = input_->streams[videoStream_];
    const AVRational sar = frame.sample_aspect_ratio.num > 0 ? frame.sample_aspect_ratio
        : stream->sample_aspect_ratio.num > 0 ? stream->sample_aspect_ratio : stream->codecpar->sample_aspect_ratio;
    char arguments[256];
    std::snprintf(arguments, sizeof arguments, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
        frame.width, frame.height, frame.format, stream->time_base.num, stream->time_base.den,
        sar.num > 0 ? sar.num : 0, sar.num > 0 ? sar.den : 1);
    bool ok = ff::avfilter_graph_create_filter(&filterSource_, ff::avfilter_get_by_name("buffer"), "src", arguments,
                  nullptr, filterGraph_) >= 0 &&
        ff::avfilter_graph_create_filter(&filterSink_, ff::avfilter_get_by_name("buffersink"), "out", nullptr,
            nullptr, filterGraph_) >= 0;
    if (ok) {
        // Restricting the sink to one format makes the graph convert whatever the chain puts out,
        // so the picture queue holds only YUV420P.
        const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P};
        ok = ff::av_opt_set_bin(filterSink_, "pix_fmts", reinterpret_cast<const std::uint8_t*>(formats),
                 sizeof formats, AV_OPT_SEARCH_CHILDREN) >= 0;
    }
    // A picture stored sideways is turned upright before the user's filters see it.
    std::string chain = PictureTurn::OfStream(*stream).FilterChain();
    if (!options_.filterChain.empty())
        chain += (chain.empty() ? "" : ",") + options_.filterChain;
    if (ok && chain.empty()) {
        ok = ff::avfilter_link(filterSource_, 0, filterSink_, 0) >= 0;
    } else if (ok) {
        // The names are seen from outside the chain: the source's output feeds the chain's open
        // input "in", and the chain's open output "out" feeds the sink. Parsing may consume or
        // replace both lists, so whatever is left is freed afterwards on success and failure
        // alike.
        AVFilterInOut* outputs = ff::avfilter_inout_alloc();
        AVFilterInOut* inputs = ff::avfilter_inout_alloc();
        ok = outputs && inputs;
        if (ok) {
            outputs->name = ff::av_strdup("in");
            outputs->filter_ctx = filterSource_;
            inputs->name = ff::av_strdup("out");
            inputs->filter_ctx = filterSink_;
            ok = ff::avfilter_graph_parse_ptr(filterGraph_, chain.c_str(), &inputs, &outputs, nullptr) >= 0;
        }
        ff::avfilter_inout_free(&inputs);
        ff::avfilter_inout_free(&outputs);
    }
    ok = ok && ff::avfilter_graph_config(filterGraph_, nullptr) >= 0;
    if (!ok) {
        Report(llError, "Cannot build the video filter graph: " + chain);
        FreeFilters();
        return false;
    }
    // VideoThread compares width, height and format with the next picture and rebuilds the graph
    // when one differs.
    filterWidth_ = frame.width;
    filterHeight_ = frame.height;
    filterFormat_ = frame.format;
    filterSar_ = frame.sample_aspect_ratio;
    return true;
}

// Lets the player's hook change the picture in place, by way of a bitmap. The first With only asks
// whether a hook is wanted, which spares the conversion otherwise and keeps the link unlocked
// while converting. The frame is made writable because its buffers may be shared, for instance
// with the decoder's reference pictures.
void PlaybackState::CallHook(AVFrame* frame, double time)
{
    bool wanted = false;
    link_->With([&](TCustomPlayer& player) { wanted = player.Hook() && player.OnHook; });
    if (!wanted || ff::av_frame_make_writable(frame) < 0)
        return;
    if (!hookConverter_.Convert(*frame)) {
        Report(llError, "Cannot initialize the toRGB conversion context");
        return;
    }
    std::string failure;
    // Under the link: a playback left to end on its own calls no hook.
    const bool called = link_->With([&](TCustomPlayer& player) {
        try {
            // The hook gets microseconds from the start of the file: at time 12.5 with
            // fileStartTime_ 1400000 it is 12500000 - 1400000 = 11100000.
            player.OnHook(&player, hookConverter_.Picture(), std::llround(time * 1000000.0) - fileStartTime_);
        } catch (const std::exception& error) {
            // Only the text is kept here. PlayerLink::Report locks the same mutex that With is
            // holding, and a std::mutex cannot be locked twice by one thread.
            failure = error.what();
        }
    });
    if (!failure.empty()) {
        Report(llError, "Error occurs OnHook: " + failure);
        return;
    }
    // Reached without a conversion back if the link was cut meanwhile; the frame then keeps its
    // own pixels, as it does after an exception.
    if (called && !hookConverter_.ConvertBack(hookConverter_.Picture(), frame->data, frame->linesize, frame->format))
        Report(llError, "Cannot initialize the fromRGB conversion context");
}

// Moves the picture into the next of two slots, waiting while both are taken. Returns -1 on abort
// or when no frame can be allocated; the caller then still owns the picture.
int PlaybackState::QueuePicture(AVFrame* frame, double time, double duration, std::int64_t position, int serial)
{
    std::unique_lock lock(pictureLock_);
    // A full queue means decoding is ahead of the display, so skipping is eased by 5 percent per
    // picture: 2.0 becomes 1.9, then 1.805, down to 0.95, where nothing is skipped.
    if (pictureCount_ == 2)
        skipRatio_ = std::max(skipRatio_ * 0.95f, 0.95f);
    pictureChanged_.wait(lock, [this] { return pictureCount_ < 2 || videoQueue_.Aborted(); });
    if (videoQueue_.Aborted())
        return -1;
    QueuedPicture& slot = pictures_[pictureWrite_];
    if (!slot.frame)
        slot.frame = ff::av_frame_alloc();
    if (!slot.frame)
        return -1;
    // av_frame_move_ref overwrites its target without releasing it, so the slot's old picture must
    // go first. The move leaves frame blank and ready for reuse by the caller.
    ff::av_frame_unref(slot.frame);
    ff::av_frame_move_ref(slot.frame, frame);
    slot.time = time;
    slot.duration = duration;
    slot.position = position;
    slot.serial = serial;
    // 0 stands for an unknown pixel shape, which DrawingAspect treats as square.
    slot.sampleAspect = slot.frame->sample_aspect_ratio.num > 0 ? av_q2d(slot.frame->sample_aspect_ratio) : 0;
    pictureWrite_ = (pictureWrite_ + 1) % 2;
    ++pictureCount_;
    pictureChanged_.notify_all();
    return 0;
}

// Each picture passes through decoding, skipping, the filter graph, the exact-seek test and the
// hook, and then into the queue, whose two slots hold this thread back to the pace of the display.
void PlaybackState::VideoThread()
{
    AVFrame* frame = ff::av_frame_alloc();
    AVFrame* filtered = ff::av_frame_alloc();
    AVStream* stream = input_->streams[videoStream_];
    const AVRational frameRate = ff::av_guess_frame_rate(input_, stream, nullptr);
    const double frameDuration = frameRate.num > 0 && frameRate.den > 0 ? double(frameRate.den) / frameRate.num
        : 0.04;
    while (frame && filtered && !abortRequest_) {
        // While paused, decoding goes on only for a pending paused seek or a step.
        while (paused_ && !videoQueue_.Aborted() && !pausedAtSeek_ && stepCount_ == 0)
            SleepMs(10);
        const int decoded = DecodeVideoFrame(frame);
        if (decoded < 0)
            break;
        if (decoded == 0)
            continue;
        const int serial = videoPacketSerial_;
        {
            // Only every skip-ratio-th picture goes on while the display runs late.
            std::lock_guard lock(pictureLock_);
            // With ratio 2 the counter reads 1 (skipped), then 2 (passed, back to 0), so every
            // second picture goes on. With 1.5 the remainder carries over and two of three pass.
            // Subtracting at least 1 keeps the counter from growing when the ratio is below 1.
            skipCounter_ += 1;
            if (skipCounter_ < skipRatio_ && serial == videoQueue_.Serial()) {
                ff::av_frame_unref(frame);
                continue;
            }
            skipCounter_ -= std::max(skipRatio_, 1.0f);
        }
        // Both values are read now because av_buffersrc_add_frame takes over the frame's contents
        // and resets it.
        const std::int64_t position = frame->pkt_pos;
        const int repeat = frame->repeat_pict;
        if (!filterGraph_ || frame->width != filterWidth_ || frame->height != filterHeight_ ||
            frame->format != filterFormat_) {
            if (!ConfigureFilters(*frame))
                break;
        }
        if (ff::av_buffersrc_add_frame(filterSource_, frame) < 0)
            break;
        // A filter may change the time base, so output times are scaled by the sink's and not by
        // the stream's. One picture in may also give none or several out, hence the loop.
        const AVRational sinkBase = ff::av_buffersink_get_time_base(filterSink_);
        bool failed = false;
        while (ff::av_buffersink_get_frame(filterSink_, filtered) >= 0) {
            // A picture without a time follows the one before it; 0 is a time like any other.
            double time = videoPts_;
            if (filtered->pts != AV_NOPTS_VALUE)
                time = videoPts_ = filtered->pts * av_q2d(sinkBase);
            // Predicts the time of the next picture in case it has none. At 0.04 s per picture a
            // repeat of 1 adds 0.06 s.
            videoPts_ += frameDuration * (1 + repeat * 0.5);
            // An exact seek: the first picture shown is the one its place falls in.
            if (serial == exactVideoSerial_ && time + frameDuration <= exactFrom_ + 1e-6) {
                ff::av_frame_unref(filtered);
                continue;
            }
            // The first picture from after a seek ends the decoding a paused seek asked for.
            if (serial > seekBaseSerial_)
                pausedAtSeek_ = false;
            CallHook(filtered, time);
            if (QueuePicture(filtered, time, frameDuration, position, serial) < 0) {
                failed = true;
                break;
            }
            endSignalled_ = false;
            int step = stepCount_;
            // A step count of 1 becomes 2 with this picture and 0 with the next one queued; until
            // it is 0 the pause loop above lets decoding run on.
            stepCount_ = step == 1 ? 2 : 0;
        }
        if (failed)
            break;
    }
    FreeFilters();
    ff::av_frame_free(&frame);
    ff::av_frame_free(&filtered);
}

// Decodes into a ring of four slots. A slot counts as filled only once it is complete, and a text
// subtitle or an empty result leaves the same slot for the next packet.
void PlaybackState::SubtitleThread()
{
    AVPacket* packet = ff::av_packet_alloc();
    AVStream* stream = input_->streams[subtitleStream_];
    const AVStream& video = *input_->streams[videoStream_];
    const PictureTurn turn = PictureTurn::OfStream(video);
    while (packet && !abortRequest_) {
        while (paused_ && !subtitleQueue_.Aborted() && !pausedAtSeek_)
            SleepMs(10);
        bool isFlush = false;
        int serial = 0;
        if (subtitleQueue_.Get(packet, true, &isFlush, &serial) < 0)
            break;
        if (isFlush) {
            ff::avcodec_flush_buffers(subtitleCodec_);
            continue;
        }
        {
            std::unique_lock lock(subtitleLock_);
            subtitleChanged_.wait(lock, [this] { return subtitleCount_ < 4 || subtitleQueue_.Aborted(); });
            if (subtitleQueue_.Aborted())
                break;
        }
        // Filled without the lock: this thread alone advances subtitleWrite_ here, and the slot is
        // not yet included in subtitleCount_.
        QueuedSubtitle& slot = subtitles_[subtitleWrite_];
        int got = 0;
        if (ff::avcodec_decode_subtitle2(subtitleCodec_, &slot.subtitle, &got, packet) >= 0 && got) {
            if (slot.subtitle.format == 0) {
                // The packet's time in seconds: pts 450000 with time base 1/90000 gives 5.0.
                slot.time = packet->pts != AV_NOPTS_VALUE ? packet->pts * av_q2d(stream->time_base) : 0;
                slot.serial = serial;
                for (unsigned i = 0; i < slot.subtitle.num_rects; ++i) {
                    AVSubtitleRect* rect = slot.subtitle.rects[i];
                    if (rect->type != SUBTITLE_BITMAP || !rect->data[1])
                        continue;
                    if (!turn.None())
                        TurnSubtitleRect(*rect, turn, video.codecpar->width, video.codecpar->height);
                    // The palette is converted in place, so it must happen once per subtitle and
                    // before the slot is published below. A palette has room for 256 entries,
                    // which bounds the loop whatever nb_colors says.
                    auto* palette = reinterpret_cast<std::uint32_t*>(rect->data[1]);
                    for (int c = 0; c < rect->nb_colors && c < 256; ++c)
                        palette[c] = PaletteToYuva(palette[c]);
                }
                std::lock_guard lock(subtitleLock_);
                subtitleWrite_ = (subtitleWrite_ + 1) % 4;
                ++subtitleCount_;
            } else {
                ff::avsubtitle_free(&slot.subtitle);
            }
        }
        ff::av_packet_unref(packet);
    }
    ff::av_packet_free(&packet);
}
