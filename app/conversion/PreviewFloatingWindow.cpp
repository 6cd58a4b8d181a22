// PreviewFloatingWindow: placement, dragging and the preview-window factory of the engine.
#include "PreviewFloatingWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "Bitmap.h"
#include "Picture.h"

// Shows a task's pictures in an always-on-top window. An accepted Show stores the picture in
// image_, fits the window to it and calls update(), which lets Qt run paintEvent later to draw
// image_. Closing the window sets closedByUser_, and from then on Show only returns false.
PreviewFloatingWindow::PreviewFloatingWindow()
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName("PreviewWindow");
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool PreviewFloatingWindow::Show(const Bitmap& picture, int, const std::string& caption)
{
    if (closedByUser_)
        return false;
    image_ = ImageFromBitmap(picture);
    // Only the first picture centres the window; later ones change at most its size, so a place
    // the user dragged it to is kept.
    if (!placed_) {
        setFixedSize(image_.size());
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->geometry();
            move(area.width() / 2 - width() / 2, area.height() / 2 - height() / 2);
        }
        show();
        placed_ = true;
    } else if (image_.size() != size()) {
        setFixedSize(image_.size());
    }
    setWindowTitle(QString::fromStdString(caption));
    update();
    return true;
}

void PreviewFloatingWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, image_);
}

void PreviewFloatingWindow::closeEvent(QCloseEvent* event)
{
    closedByUser_ = true;
    event->accept();
}

// The window has no room to grab but its picture: dragging the picture moves it.
void PreviewFloatingWindow::mousePressEvent(QMouseEvent* event)
{
    // Measured from the frame's corner, title bar included, because move() places the frame;
    // otherwise the window would jump as a drag starts.
    if (event->button() == Qt::LeftButton)
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void PreviewFloatingWindow::mouseMoveEvent(QMouseEvent* event)
{
    // In move events button() is always NoButton; held buttons are in buttons().
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - dragOffset_);
}

void InstallPreviewWindowFactory()
{
    SetPreviewWindowFactory([] { return std::make_unique<PreviewFloatingWindow>(); });
}
