// SplashWindow: QTimers drive TSplashTiming; the window follows its opacity and closes with it.
#include "SplashWindow.h"

#include <QLabel>
#include <QScreen>
#include <QTimer>

#include "Artwork.h"

namespace {
constexpr int SplashWidth = 450;
constexpr int SplashHeight = 227;
}  // namespace

// Uses the full screen area, task bar included, and adds the screen's own left and top so that a
// second monitor works. On a 1920 x 1080 screen at 0,0 a 450 x 227 window goes to 960 - 225 = 735
// and 540 - 113 = 427.
void CentreOnScreen(QWidget& window)
{
    const QScreen* screen = window.screen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QSize size = window.frameGeometry().size();
    window.move(area.left() + area.width() / 2 - size.width() / 2, area.top() + area.height() / 2 - size.height() / 2);
}

SplashWindow::SplashWindow(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog), timer1_(new QTimer(this)), timer2_(new QTimer(this))
{
    setObjectName(QStringLiteral("Tlogo_flash"));
    setWindowTitle(QStringLiteral("Clipwright"));
    setFixedSize(SplashWidth, SplashHeight);
    setAttribute(Qt::WA_TranslucentBackground);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setPixmap(Artwork::Splash(SplashWidth, SplashHeight));
    picture->setGeometry(0, 0, SplashWidth, SplashHeight);
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);  // clicks reach the window

    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer1_->setInterval(TSplashTiming::FadeIntervalMs);
    timer2_->setObjectName(QStringLiteral("Timer2"));
    timer2_->setInterval(TSplashTiming::HoldIntervalMs);
    connect(timer1_, &QTimer::timeout, this, [this] {
        timing_.Timer1Tick();
        Sync();
    });
    connect(timer2_, &QTimer::timeout, this, [this] {
        timing_.Timer2Tick();
        Sync();
    });
}

void SplashWindow::CentreOnScreen()
{
    ::CentreOnScreen(*this);
}

// The timers are set up in the constructor but first run from here: Show() puts the state machine
// at the start of the fade-in and Sync() starts Timer1.
void SplashWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    timing_.Show();
    setWindowOpacity(0.0);
    Sync();
}

// Press and release each count as a click. During the fade-in, the press jumps to full opacity and
// starts the hold, and the release then starts the fade-out.
void SplashWindow::mousePressEvent(QMouseEvent*)
{
    timing_.Click();
    Sync();
}

void SplashWindow::mouseReleaseEvent(QMouseEvent*)
{
    timing_.Click();
    Sync();
}

// Brings timers, opacity and closing in line with timing_, so it must follow every call that
// changes timing_.
void SplashWindow::Sync()
{
    // A timer switched on starts a fresh interval; one that keeps running keeps its rhythm.
    if (timing_.Timer1Running() != timer1_->isActive())
        timing_.Timer1Running() ? timer1_->start() : timer1_->stop();
    if (timing_.Timer2Running() != timer2_->isActive())
        timing_.Timer2Running() ? timer2_->start() : timer2_->stop();
    setWindowOpacity(timing_.Opacity() / 255.0);
    if (timing_.Closed())
        accept();
}
