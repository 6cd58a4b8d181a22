// VideoSurfaceWidget: the player's drawing surface in a Qt window. Pictures arrive on the player's
// play thread, are scaled there with libswscale into a reused image of the target size, and are
// painted in the main thread.
#pragma once

#include <QImage>
#include <QWidget>

#include <atomic>
#include <mutex>

#include "VideoSurface.h"

class TCustomPlayer;
struct SwsContext;

class VideoSurfaceWidget : public QWidget, public VideoSurface {
    Q_OBJECT
public:
    explicit VideoSurfaceWidget(QWidget* parent = nullptr);
    ~VideoSurfaceWidget() override;

    // The player drawing here: told about resizes and detached when the widget goes.
    void SetPlayer(TCustomPlayer* player);
    // Forgets the picture shown: black until the player draws again (main thread).
    void Clear();

    void ShowPicture(const SurfacePicture& picture, const SurfaceRect& target, int areaWidth, int areaHeight) override;
    void ShowImage(const std::uint32_t* pixels, int stride, int width, int height) override;
    void ClientSize(int& width, int& height) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ScheduleUpdate();

    TCustomPlayer* player_ = nullptr;
    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
    mutable std::mutex lock_;  // guards everything below (play thread writes, main thread paints)
    QImage image_;
    QRect target_;
    SwsContext* scaler_ = nullptr;
};
