// ConversionTray: pictures drawn once, menu items, and the icon's click handling.
#include "ConversionTray.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

// Draws the batch's tray icon and turns clicks on the icon and its menu into signals. The
// constructor draws the eleven ring pictures once, so that SetPicture only swaps a ready icon as
// the batch moves on. ShowBatchState keeps the state that PauseChosen reads later, which lets one
// menu item both pause and resume. Show and Hide keep shown_, which decides whether ShowMessage
// puts up a balloon or drops it.
QIcon TrayProgressPicture(int tenths)
{
    tenths = qBound(0, tenths, 10);
    QIcon icon;
    for (int size : {16, 22, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal pen = size / 8.0;
        // A pen straddles its line, so the ring is inset by half the pen and half a pixel. At size
        // 16 the pen is 2 and the inset 1.5: the stroke runs from 0.5 to 15.5 and is not cut off
        // at the edge.
        const QRectF ring = QRectF(0, 0, size, size).adjusted(pen / 2 + 0.5, pen / 2 + 0.5, -pen / 2 - 0.5, -pen / 2 - 0.5);
        painter.setPen(QPen(QColor(0x45, 0x4c, 0x5a), pen));
        painter.setBrush(QColor(0x24, 0x28, 0x31));
        painter.drawEllipse(ring);
        if (tenths > 0) {
            // The done part grows clockwise from twelve o'clock.
            QPainterPath done;
            done.moveTo(ring.center());
            // Qt counts angles anticlockwise from three o'clock, so 90 is the top and a negative
            // sweep runs clockwise. Three tenths sweep -108 degrees, ten the full -360.
            done.arcTo(ring, 90, -36.0 * tenths);
            done.closeSubpath();
            painter.setPen(Qt::NoPen);
            painter.setBrush(tenths == 10 ? QColor(0x4c, 0xb8, 0x6e) : QColor(0x6f, 0x7f, 0xe0));
            painter.drawPath(done);
        }
        // A play mark in the middle says what the icon belongs to.
        const qreal m = size / 2.0;
        const qreal r = size / 5.0;
        QPainterPath play;
        play.moveTo(m - r * 0.6, m - r);
        play.lineTo(m + r, m);
        play.lineTo(m - r * 0.6, m + r);
        play.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawPath(play);
        // Painting ends before the pixmap is copied into the icon; a pixmap should not be copied
        // while a painter is active on it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

ConversionTray::ConversionTray(QObject* parent) : QObject(parent)
{
    for (int i = 0; i <= 10; ++i)
        pictures_[size_t(i)] = TrayProgressPicture(i);
    menu_ = new QMenu();
    menu_->setObjectName(QStringLiteral("TrayPopupMenu2"));
    openWindow_ = menu_->addAction(QStringLiteral("Open Window"));
    openWindow_->setObjectName(QStringLiteral("OpenWindowItem"));
    pause_ = menu_->addAction(QStringLiteral("Pause"));
    pause_->setObjectName(QStringLiteral("TrayPauseItem"));
    pause_->setEnabled(false);
    exit_ = menu_->addAction(QStringLiteral("Exit"));
    exit_->setObjectName(QStringLiteral("TrayExitItem"));
    connect(openWindow_, &QAction::triggered, this, &ConversionTray::openWindowRequested);
    connect(pause_, &QAction::triggered, this, &ConversionTray::PauseChosen);
    connect(exit_, &QAction::triggered, this, &ConversionTray::exitRequested);

    icon_ = new QSystemTrayIcon(pictures_[0], this);
    icon_->setObjectName(QStringLiteral("TrayIcon1"));
    icon_->setContextMenu(menu_);
    connect(icon_, &QSystemTrayIcon::activated, this, &ConversionTray::Activated);
}

ConversionTray::~ConversionTray()
{
    // The tray icon does not take ownership of its context menu, and the menu has no parent, so it
    // is deleted here.
    delete menu_;
}

void ConversionTray::SetPicture(int index)
{
    // Clamping keeps the index inside the eleven pictures: -3 shows the empty ring, 12 the full
    // one.
    picture_ = qBound(0, index, 10);
    icon_->setIcon(pictures_[size_t(picture_)]);
}

void ConversionTray::SetHint(const QString& hint)
{
    icon_->setToolTip(hint);
}

QString ConversionTray::Hint() const
{
    return icon_->toolTip();
}

void ConversionTray::ShowBatchState(TBatchState state)
{
    state_ = state;
    const bool live = state == TBatchState::Running || state == TBatchState::Paused;
    if (live)
        pause_->setText(StartPauseCaption(state));
    pause_->setEnabled(live);
}

void ConversionTray::Show()
{
    shown_ = true;
    icon_->show();
}

void ConversionTray::Hide()
{
    shown_ = false;
    icon_->hide();
}

void ConversionTray::PauseChosen()
{
    // In other states the choice is dropped, so a late click after the batch has ended does
    // nothing.
    if (state_ == TBatchState::Running)
        emit pauseRequested();
    else if (state_ == TBatchState::Paused)
        emit resumeRequested();
}

void ConversionTray::Activated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::DoubleClick:
        emit openWindowRequested();
        break;
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::MiddleClick:
        // Any button opens the menu at the cursor, after bringing the program forward.
        emit foregroundRequested();
        // popup returns at once, so events are still handled while the menu is open.
        menu_->popup(QCursor::pos());
        break;
    // A right click lands here too; Qt opens the context menu for it by itself.
    default:
        emit foregroundRequested();
        break;
    }
}

void ConversionTray::ShowMessage(const QString& title, const QString& text)
{
    if (shown_)
        icon_->showMessage(title, text, QSystemTrayIcon::Information, 10000);
}
