// PlaybackState, display side (play thread): the refresh step that shows each picture when it is
// due and drops late ones, subtitle expiry and blending, the picture and waveform drawing.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "CustomPlayer.h"
#include "MediaApi.h"
#include "PictureTurn.h"
#include "PlaybackState.h"

namespace {
// Clock differences smaller than this many seconds are left alone, so the pace does not jitter
// over tiny errors.
constexpr double kSyncThreshold = 0.015;
// From this many seconds on, the two clocks are taken as unrelated and the pictures keep to their
// own spacing.
constexpr double kNoSync = 10.0;

// Blends the bitmap subtitle rectangles into a YUV 4:2:0 picture.
void BlendSubtitle(AVFrame& picture, const AVSubtitle& subtitle)
{
    for (unsigned i = 0; i < subtitle.num_rects; ++i) {
        const AVSubtitleRect& rect = *subtitle.rects[i];
        if (rect.type != SUBTITLE_BITMAP || !rect.data[0] || !rect.data[1])
            continue;
        // Each entry is read as alpha in the top byte, then Y, U and V.
        const auto* palette = reinterpret_cast<const std::uint32_t*>(rect.data[1]);
        // The rectangle may hang over the picture's edge; clipping it here keeps the luma and
        // chroma loops inside the planes.
        const int x0 = std::max(rect.x, 0), y0 = std::max(rect.y, 0);
        const int x1 = std::min(rect.x + rect.w, picture.width), y1 = std::min(rect.y + rect.h, picture.height);
        for (int y = y0; y < y1; ++y) {
            // Shifted back by rect.x so that the picture's own x can index it: with rect.x = 100,
            // x = 100 reads the row's first byte.
            const std::uint8_t* index = rect.data[0] + (y - rect.y) * rect.linesize[0] - rect.x;
            std::uint8_t* luma = picture.data[0] + y * picture.linesize[0];
            for (int x = x0; x < x1; ++x) {
                const std::uint32_t yuva = palette[index[x]];
                const int alpha = int(yuva >> 24);
                // Weighted mean, with 127 added to round to nearest. Alpha 128 with Y 235 over
                // luma 16 gives (30080 + 2032 + 127) / 255 = 126; alpha 0 leaves the pixel as it
                // was.
                luma[x] = std::uint8_t((int((yuva >> 16) & 0xff) * alpha + luma[x] * (255 - alpha) + 127) / 255);
            }
        }
        // Chroma per 2 x 2 block, weighted by the summed alphas of its pixels.
        for (int cy = y0 / 2; cy <= (y1 - 1) / 2 && y1 > y0; ++cy) {
            std::uint8_t* u = picture.data[1] + cy * picture.linesize[1];
            std::uint8_t* v = picture.data[2] + cy * picture.linesize[2];
            for (int cx = x0 / 2; cx <= (x1 - 1) / 2 && x1 > x0; ++cx) {
                int alphaSum = 0, uSum = 0, vSum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        const int x = cx * 2 + dx, y = cy * 2 + dy;
                        // Pixels of the block outside the clipped rectangle add no alpha, so at
                        // odd edges the picture's own colour keeps their share.
                        if (x < x0 || x >= x1 || y < y0 || y >= y1)
                            continue;
                        const std::uint32_t yuva = palette[rect.data[0][(y - rect.y) * rect.linesize[0] + x - rect.x]];
                        const int alpha = int(yuva >> 24);
                        alphaSum += alpha;
                        uSum += int((yuva >> 8) & 0xff) * alpha;
                        vSum += int(yuva & 0xff) * alpha;
                    }
                // The alpha sum of four opaque pixels. One opaque pixel of U 200 over a block of
                // 128 gives (51000 + 128 * 765 + 510) / 1020 = 146, a quarter of the way.
                const int full = 4 * 255;
                u[cx] = std::uint8_t((uSum + u[cx] * (full - alphaSum) + full / 2) / full);
                v[cx] = std::uint8_t((vSum + v[cx] * (full - alphaSum) + full / 2) / full);
            }
        }
    }
}
}  // namespace

// Passes both stored dimensions, because a quarter turn makes the stored height the shown width.
// -1 means there is no video stream.
int PlaybackState::CodedWidth() const
{
    if (videoStream_ < 0)
        return -1;
    const AVStream& stream = *input_->streams[videoStream_];
    return PictureTurn::OfStream(stream).UprightWidth(stream.codecpar->width, stream.codecpar->height);
}

int PlaybackState::CodedHeight() const
{
    if (videoStream_ < 0)
        return -1;
    const AVStream& stream = *input_->streams[videoStream_];
    return PictureTurn::OfStream(stream).UprightHeight(stream.codecpar->width, stream.codecpar->height);
}

bool PlaybackState::ShownPicture(AVFrame* into, double& time) const
{
    std::lock_guard lock(shownLock_);
    if (!shown_.frame || !shown_.frame->data[0])
        return false;
    time = shown_.time;
    // As on screen: with the subtitle drawn into it.
    const AVFrame* picture = shownBlended_ && shownBlended_->data[0] ? shownBlended_ : shown_.frame;
    // Adds a reference instead of copying pixels, so the buffer outlives the next ShowPictureNow.
    // The caller passes a blank frame and has to unreference it afterwards.
    return ff::av_frame_ref(into, picture) >= 0;
}

// Takes over the head slot of the picture queue by swapping frames, so no pixels are copied and
// the slot gets the previous frame to reuse. The argument must be the slot at pictureRead_, since
// that index is advanced here.
void PlaybackState::ShowPictureNow(QueuedPicture& picture)
{
    {
        std::lock_guard lock(shownLock_);
        std::swap(shown_.frame, picture.frame);
        // The blend belongs to the previous picture; once it is empty, ShownPicture falls back to
        // shown_.frame until DrawPicture has run.
        if (shownBlended_)
            ff::av_frame_unref(shownBlended_);
        shown_.time = picture.time;
        shown_.duration = picture.duration;
        shown_.position = picture.position;
        shown_.serial = picture.serial;
        shown_.sampleAspect = picture.sampleAspect;
    }
    // A picture can also be shown while paused, the first one after a seek; the clock then takes
    // its time but stands still.
    videoClock_.Set(picture.time, Now(), paused_);
    videoClockSerial_ = picture.serial;
    std::lock_guard lock(pictureLock_);
    // The old buffer is released before the count drops, because from then on the slot counts as
    // free to be filled again.
    if (picture.frame)
        ff::av_frame_unref(picture.frame);
    pictureRead_ = (pictureRead_ + 1) % 2;
    --pictureCount_;
    pictureChanged_.notify_all();
}

// Shows at most one picture per call: it discards stale heads, works out when the next one is due
// from frameTimer_ (the time at which the current picture was due), and either waits, drops or
// shows. With redrawOnly the queue is not touched.
double PlaybackState::RefreshStep(bool redrawOnly)
{
    // Upper bound of the wait while there are pictures to watch for, so that a newly queued one or
    // a change of pause is noticed within 5 ms.
    double remaining = 0.005;
    const bool paused = paused_;
    const double now = Now();
    // Time spent paused does not count against the pictures still to come.
    if (paused != displayPaused_) {
        // Paused at 100.0 and resumed at 107.0, a timer of 99.98 becomes 106.98, so a picture with
        // a delay of 0.04 is due at 107.02 and not long overdue.
        if (!paused)
            frameTimer_ += now - displayPausedAt_;
        displayPaused_ = paused;
        displayPausedAt_ = now;
        videoClock_.SetStopped(paused, now);
    }
    bool shownNow = false;
    pictureDropped_ = false;
    if (videoStream_ >= 0 && !redrawOnly) {
        for (;;) {
            QueuedPicture* head;
            QueuedPicture* next;
            {
                // Held only while the slots are picked: dropHead and ShowPictureNow lock
                // pictureLock_ themselves, and a std::mutex must not be locked twice by one
                // thread.
                std::lock_guard lock(pictureLock_);
                if (pictureCount_ == 0)
                    break;
                head = &pictures_[pictureRead_];
                next = pictureCount_ > 1 ? &pictures_[(pictureRead_ + 1) % 2] : nullptr;
            }
            // Read afresh on each pass, as a seek can start a new serial while this loop runs.
            const int serial = videoQueue_.Serial();
            auto dropHead = [&] {
                std::lock_guard lock(pictureLock_);
                ff::av_frame_unref(head->frame);
                pictureRead_ = (pictureRead_ + 1) % 2;
                --pictureCount_;
                pictureChanged_.notify_all();
            };
            if (head->serial != serial) {
                // Decoded before the last seek: never shown, however early its time.
                dropHead();
                continue;
            }
            // The first picture after a start or seek has no predecessor to be timed against. It
            // is shown at once, even while paused, so that a seek during a pause becomes visible.
            const bool firstOfSerial = shownSerial_ != head->serial;
            if (paused && !firstOfSerial)
                break;
            if (firstOfSerial) {
                frameTimer_ = now;
            } else {
                // The spacing of the two timestamps is preferred to the stated duration. Zero,
                // negative, NaN or ten seconds and more, as at a jump in the timestamps, falls
                // back to head->duration.
                double lastDuration = head->time - shownTime_;
                if (!(lastDuration > 0 && lastDuration < 10))
                    lastDuration = head->duration;
                double delay = lastDuration;
                // Positive when the pictures are ahead of the master clock, negative when they
                // lag.
                const double diff = videoClock_.Get() - MasterClock();
                if (audioStream_ >= 0 && std::isfinite(diff) && std::fabs(diff) < kNoSync) {
                    // With a delay of 0.040, a lag of 0.030 shortens it to 0.010 and a lag of 0.1
                    // to zero. A lead of 0.030 stretches it to 0.070, while a lead of 0.2 only
                    // doubles it to 0.080, so the picture never freezes for the whole difference
                    // at once.
                    if (diff <= -kSyncThreshold)
                        delay = std::max(0.0, delay + diff);
                    else if (diff >= kSyncThreshold)
                        delay += std::min(diff, delay);
                }
                // Not due yet: the head stays queued and is judged again on the next call, with a
                // fresh clock difference.
                if (now < frameTimer_ + delay) {
                    remaining = std::min(remaining, frameTimer_ + delay - now);
                    break;
                }
                // Advanced by the delay rather than set to now, so that waking a little late does
                // not add up over many pictures.
                frameTimer_ += delay;
                // More than 0.1 s behind, the schedule restarts from now; otherwise the backlog
                // would be rushed through to catch up.
                if (delay > 0 && now - frameTimer_ > 0.1)
                    frameTimer_ = now;
                // Dropping needs a successor in the queue, so a lone picture is shown however late
                // it is.
                if (next && options_.frameDrop && !captureDevice_) {
                    double duration = next->time - head->time;
                    if (!(duration > 0 && duration < 10))
                        duration = head->duration;
                    // The head's whole showing time is over: due at 5.00 with a duration of 0.04,
                    // it is dropped at 5.05 because its successor was due at 5.04.
                    if (now > frameTimer_ + duration) {
                        {
                            std::lock_guard lock(pictureLock_);
                            skipRatio_ *= 1.05f;
                        }
                        // A dropped picture still counts as the predecessor, so the next spacing
                        // is measured from it and the schedule stays whole.
                        shownSerial_ = head->serial;
                        shownTime_ = head->time;
                        dropHead();
                        pictureDropped_ = true;
                        continue;
                    }
                }
            }
            shownSerial_ = head->serial;
            shownTime_ = head->time;
            // Copied first, because ShowPictureNow gives the slot back and it may be refilled
            // before the log call.
            const double pictureTime = head->time;
            ShowPictureNow(*head);
            shownNow = true;
            if (player_.OnClockLog)
                player_.OnClockLog(pictureTime, MasterClock());
            break;
        }
        if (shownNow) {
            // Runs before Draw, so that the head of the subtitle queue is the one that applies to
            // the new picture.
            UpdateSubtitles();
            Draw();
        }
    } else if (audioStream_ >= 0 && !redrawOnly) {
        // Without video there is no due time; the waveform is simply redrawn about every 20 ms.
        Draw();
        remaining = 0.02;
    }
    if (redrawOnly)
        Draw();
    return remaining;
}

void PlaybackState::UpdateSubtitles()
{
    if (subtitleStream_ < 0)
        return;
    std::lock_guard lock(subtitleLock_);
    const int serial = subtitleQueue_.Serial();
    while (subtitleCount_ > 0) {
        QueuedSubtitle& head = subtitles_[subtitleRead_];
        // A subtitle goes when it predates the last seek, when its end has passed (time 10.0 with
        // end_display_time 3000 ends at 13.0), or when its successor has started, even if its own
        // end is still to come.
        const bool expired = head.serial != serial ||
            shownTime_ > head.time + head.subtitle.end_display_time / 1000.0 ||
            (subtitleCount_ > 1 && shownTime_ > subtitles_[(subtitleRead_ + 1) % 4].time +
                subtitles_[(subtitleRead_ + 1) % 4].subtitle.start_display_time / 1000.0);
        if (!expired)
            break;
        ff::avsubtitle_free(&head.subtitle);
        subtitleRead_ = (subtitleRead_ + 1) % 4;
        --subtitleCount_;
        subtitleChanged_.notify_all();
    }
}

void PlaybackState::Draw()
{
    if (options_.disableDisplay)
        return;
    if (videoStream_ < 0 && audioStream_ >= 0 && options_.audioPictureKind != 0)
        DrawWaveform();
    else if (videoStream_ >= 0)
        DrawPicture();
}

void PlaybackState::DrawPicture()
{
    int areaWidth = 0, areaHeight = 0;
    player_.SurfaceAreaSize(areaWidth, areaHeight);
    const AVFrame* picture = shown_.frame;  // written by this thread only
    if (!picture || !picture->data[0] || areaWidth <= 0 || areaHeight <= 0)
        return;
    // Subtitles go into a copy: the shown picture may be drawn again.
    bool blended = false;
    if (subtitleStream_ >= 0) {
        std::lock_guard lock(subtitleLock_);
        if (subtitleCount_ > 0) {
            const QueuedSubtitle& subtitle = subtitles_[subtitleRead_];
            // Only the start is tested here, since UpdateSubtitles removes what has ended. A
            // subtitle queued early waits at the head until its time comes.
            if (subtitle.serial == subtitleQueue_.Serial() &&
                shown_.time >= subtitle.time + subtitle.subtitle.start_display_time / 1000.0) {
                if (!blendFrame_)
                    blendFrame_ = ff::av_frame_alloc();
                // The buffer is kept between blends and made anew only when the size changes. If
                // that fails, the unreferenced frame has width 0, so the next draw tries again.
                if (blendFrame_ && (blendFrame_->width != picture->width || blendFrame_->height != picture->height)) {
                    ff::av_frame_unref(blendFrame_);
                    blendFrame_->format = picture->format;
                    blendFrame_->width = picture->width;
                    blendFrame_->height = picture->height;
                    if (ff::av_frame_get_buffer(blendFrame_, 0) < 0)
                        ff::av_frame_unref(blendFrame_);
                }
                // A grab may still hold the buffer of the last blend: this one gets its own.
                if (blendFrame_ && blendFrame_->data[0] && ff::av_frame_make_writable(blendFrame_) >= 0 &&
                    ff::av_frame_copy(blendFrame_, picture) >= 0) {
                    BlendSubtitle(*blendFrame_, subtitle.subtitle);
                    picture = blendFrame_;
                    blended = true;
                }
            }
        }
    }
    {
        std::lock_guard lock(shownLock_);
        if (!shownBlended_)
            shownBlended_ = ff::av_frame_alloc();
        if (shownBlended_) {
            // Emptied on every draw, so that a grab does not get a subtitle that is no longer on
            // screen. The new reference shares the blend's buffer, which is why the next blend has
            // to ask for a writable one.
            ff::av_frame_unref(shownBlended_);
            if (blended && ff::av_frame_ref(shownBlended_, blendFrame_) < 0)
                ff::av_frame_unref(shownBlended_);
        }
    }
    const float aspect = DrawingAspect(player_.AspectRatio(), areaWidth, areaHeight, picture->width,
        picture->height, shown_.sampleAspect);
    const SurfaceRect target = FitPicture(areaWidth, areaHeight, aspect);
    // Holds bare pointers without a reference; they last only as long as the buffer of the shown
    // or blended frame.
    SurfacePicture view;
    for (int i = 0; i < 3; ++i) {
        view.data[i] = picture->data[i];
        view.linesize[i] = picture->linesize[i];
    }
    view.width = picture->width;
    view.height = picture->height;
    view.time = shown_.time;
    player_.DrawLocked([&](VideoSurface& surface) { surface.ShowPicture(view, target, areaWidth, areaHeight); });
}

void PlaybackState::DrawWaveform()
{
    int width = 0, height = 0;
    player_.SurfaceAreaSize(width, height);
    const int channels = deviceChannels_;
    if (width <= 0 || height <= 0 || channels <= 0)
        return;
    int start;
    {
        // Keeps the audio thread from writing samples during the scan and the drawing; released
        // before the surface is touched, so that a slow surface does not hold up the sound.
        std::lock_guard lock(ringLock_);
        if (!paused_) {
            // Samples still waiting in the device buffers are not heard yet: look that far back.
            long long delay = deviceBufferBytes_ / (2 * channels);
            const std::int64_t callback = lastCallbackTime_;
            // Samples played since the last callback are taken off: 8192 bytes of stereo are 2048
            // frames, and 10 ms later at 48000 Hz 1568 remain.
            if (callback)
                delay -= (ff::av_gettime_relative() - callback) * deviceRate_ / 1000000;
            // At least one picture width back, so that the last column does not run past the
            // newest sample.
            delay = std::max<long long>(delay + 2LL * width, width);
            // The remainder of a negative number is negative in C++, hence the second step: 100 -
            // 6336 = -6236 becomes 124836.
            start = int(((ringWrite_ - delay * channels) % RingSize + RingSize) % RingSize);
            // Start at a rising zero crossing with the steepest slope near it, so the picture stands.
            long long best = LLONG_MIN;
            for (int i = 0; i < 1000; i += channels) {
                const int k = ((start - i) % RingSize + RingSize) % RingSize;
                const int a = ring_[k], b = ring_[(k + 9 * channels) % RingSize];
                const int c = ring_[(k + 4 * channels) % RingSize], d = ring_[(k + 5 * channels) % RingSize];
                const long long score = a - b;
                // The signs of frames 4 and 5 must differ, which puts the crossing in the middle
                // of the nine-frame span. The score is highest where the values fall most steeply;
                // positive samples are drawn below the centre line, so that fall goes upwards on
                // screen.
                if (score > best && ((c ^ d) < 0)) {
                    best = score;
                    start = k;
                }
            }
            // Remembered so that redraws during a pause show the same stretch.
            waveStart_ = start;
        } else {
            start = waveStart_;
        }
        waveImage_.assign(std::size_t(width) * height, 0xff000000u);
        // Rows left over by the division stay background; with fewer rows than channels the band
        // is 0 and no channel is drawn.
        const int band = height / channels;
        for (int channel = 0; channel < channels && band > 0; ++channel) {
            const int centre = channel * band + band / 2;
            int index = (start + channel) % RingSize;
            for (int x = 0; x < width; ++x) {
                // Full scale reaches 9/20 of the band to either side: in a band of 240 rows, 32768
                // would give 108 and 16384 gives 54, so neighbouring channels do not overlap.
                const int y = (ring_[index] * (band * 9 / 20)) >> 15;
                const int from = y < 0 ? centre + y : centre;
                const int length = std::abs(y);
                for (int row = std::max(from, 0); row < std::min(from + length, height); ++row)
                    waveImage_[std::size_t(row) * width + x] = 0xffffffffu;
                index = (index + channels) % RingSize;
            }
        }
        for (int channel = 1; channel < channels && band > 0; ++channel) {
            const int row = channel * band;
            for (int x = 0; x < width && row < height; ++x)
                waveImage_[std::size_t(row) * width + x] = 0xff0000ffu;
        }
    }
    player_.DrawLocked([&](VideoSurface& surface) { surface.ShowImage(waveImage_.data(), width, width, height); });
}

// True once nothing is left to play. With neither video nor audio open, the end of the input alone
// decides.
bool PlaybackState::ComputeEnd() const
{
    if (!inputEnded_ || !eofMarkerQueued_ || SeekPending())
        return false;
    if (videoStream_ >= 0) {
        std::lock_guard lock(pictureLock_);
        // A finish reported for an older serial does not count, as a seek has since queued new
        // data. Serial() takes the queue's lock inside pictureLock_; PacketQueue calls no player
        // code under its lock, so this nesting cannot deadlock.
        if (videoFinishedSerial_ != videoQueue_.Serial() || pictureCount_ > 0)
            return false;
    }
    // An empty packet queue is not enough: audioDry_ has to be set as well.
    if (audioStream_ >= 0 && (audioQueue_.ByteSize() > 0 || !audioDry_))
        return false;
    return true;
}
