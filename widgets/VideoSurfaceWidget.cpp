// VideoSurfaceWidget: libswscale into a QImage on the play thread, QPainter in the main thread.
#include "VideoSurfaceWidget.h"

#include <QPaintEvent>
#include <QPainter>

#include <cstring>

#include "CustomPlayer.h"
#include "MediaApi.h"

// Keeps one picture, image_ with its place target_, between the thread that delivers frames and
// the main thread that draws them. ShowPicture scales YUV planes into it and ShowImage copies
// finished pixels; both write under lock_ and then queue a repaint, for which paintEvent takes the
// same lock. resizeEvent keeps the size in two atomics, so that ClientSize can answer without the
// lock, and passes it on to the player given to SetPlayer.
VideoSurfaceWidget::VideoSurfaceWidget(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    setAutoFillBackground(false);
}

VideoSurfaceWidget::~VideoSurfaceWidget()
{
    // The player lets go of this surface before the scaler is freed, because ShowPicture works
    // with it.
    if (player_)
        player_->DetachSurface(this);
    std::lock_guard lock(lock_);
    if (scaler_)
        ff::sws_freeContext(scaler_);
}

void VideoSurfaceWidget::SetPlayer(TCustomPlayer* player)
{
    player_ = player;
}

void VideoSurfaceWidget::Clear()
{
    {
        std::lock_guard lock(lock_);
        image_ = QImage();
    }
    update();
}

void VideoSurfaceWidget::ClientSize(int& width, int& height) const
{
    width = width_;
    height = height_;
}

void VideoSurfaceWidget::ScheduleUpdate()
{
    // Queued to the main thread; dropped by Qt when the widget is gone by then.
    QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
}

void VideoSurfaceWidget::ShowPicture(const SurfacePicture& picture, const SurfaceRect& target, int, int)
{
    if (target.width <= 0 || target.height <= 0 || picture.width <= 0 || picture.height <= 0)
        return;
    {
        std::lock_guard lock(lock_);
        // Returns the same context while sizes and formats stay the same; otherwise it frees the
        // old one and makes another, so the result has to replace scaler_.
        scaler_ = ff::sws_getCachedContext(scaler_, picture.width, picture.height, AV_PIX_FMT_YUV420P,
            target.width, target.height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler_)
            return;
        if (image_.width() != target.width || image_.height() != target.height)
            image_ = QImage(target.width, target.height, QImage::Format_RGB32);
        std::uint8_t* planes[] = {image_.bits(), nullptr, nullptr, nullptr};
        const int strides[] = {int(image_.bytesPerLine()), 0, 0, 0};
        ff::sws_scale(scaler_, picture.data, picture.linesize, 0, picture.height, planes, strides);
        target_ = QRect(target.x, target.y, target.width, target.height);
    }
    ScheduleUpdate();
}

void VideoSurfaceWidget::ShowImage(const std::uint32_t* pixels, int stride, int width, int height)
{
    {
        std::lock_guard lock(lock_);
        if (image_.width() != width || image_.height() != height)
            image_ = QImage(width, height, QImage::Format_RGB32);
        // stride counts pixels, not bytes: with stride 8 and width 6, row 2 starts at pixel 16 and
        // 24 bytes are copied.
        for (int y = 0; y < height; ++y)
            std::memcpy(image_.scanLine(y), pixels + std::size_t(y) * stride, std::size_t(width) * 4);
        target_ = QRect(0, 0, width, height);
    }
    ScheduleUpdate();
}

void VideoSurfaceWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // WA_OpaquePaintEvent stops Qt from erasing first, so whatever the picture does not cover must
    // be painted here.
    painter.fillRect(rect(), Qt::black);
    std::lock_guard lock(lock_);
    if (!image_.isNull())
        painter.drawImage(target_.topLeft(), image_);
}

void VideoSurfaceWidget::resizeEvent(QResizeEvent* event)
{
    width_ = event->size().width();
    height_ = event->size().height();
    if (player_)
        player_->HostResized(width_, height_);
    QWidget::resizeEvent(event);
}
