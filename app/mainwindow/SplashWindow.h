// Splash window Tlogo_flash: a borderless picture that fades in, holds, and fades out, shown
// modally before the main window; a click shortens it (TSplashTiming).
#pragma once

#include <QDialog>

#include "SplashTiming.h"

class QTimer;

class SplashWindow : public QDialog {
    Q_OBJECT
public:
    explicit SplashWindow(QWidget* parent = nullptr);

    // Left and top at integer halves of the screen and the window.
    void CentreOnScreen();
    const TSplashTiming& Timing() const { return timing_; }

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Sync();

    TSplashTiming timing_;
    QTimer* timer1_;
    QTimer* timer2_;
};

// Centres window on its screen: left = screen width / 2 - width / 2 (integer halves).
void CentreOnScreen(QWidget& window);
