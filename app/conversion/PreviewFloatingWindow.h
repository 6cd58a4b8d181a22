// The floating window that shows a running task's frames when the converter's Preview is on:
// always on top, sized to the picture, movable by dragging the picture, captioned with the time.
#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>

#include "PreviewWindow.h"

class Bitmap;

class PreviewFloatingWindow : public QWidget, public IPreviewWindow {
    Q_OBJECT
public:
    PreviewFloatingWindow();
    bool Show(const Bitmap& picture, int frameNo, const std::string& caption) override;
    bool ClosedByUser() const { return closedByUser_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QImage image_;
    bool closedByUser_ = false;
    bool placed_ = false;
    QPoint dragOffset_;
};

// Installs the factory that gives each previewing task one of these windows.
void InstallPreviewWindowFactory();
