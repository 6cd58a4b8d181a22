// Splash timing. Note the counter stands at 270 after the fade-in, so the first fading tick after
// a hold clamps it and starts the hold again: about 4 s fully visible when nobody clicks.
#include "SplashTiming.h"

void TSplashTiming::Show()
{
    timer1_ = true;
    timer2_ = false;
    counter_ = 0;
    fadingOut_ = false;
    closed_ = false;
}

void TSplashTiming::Timer1Tick()
{
    if (closed_)
        return;
    if (counter_ > 255) {
        counter_ = 255;
        timer1_ = false;
        timer2_ = true;
    }
    opacity_ = counter_ & 0xFF;
    counter_ += fadingOut_ ? -10 : 15;
    if (counter_ < 0) {
        timer1_ = false;
        timer2_ = false;
        closed_ = true;
    }
}

void TSplashTiming::Timer2Tick()
{
    if (closed_)
        return;
    fadingOut_ = true;
    timer2_ = false;
    timer1_ = true;
}

void TSplashTiming::Click()
{
    if (closed_)
        return;
    if (timer1_ && !fadingOut_) {
        counter_ = 255;
        opacity_ = 255;
        timer1_ = false;
        timer2_ = true;
    } else if (timer2_) {
        fadingOut_ = true;
        timer2_ = false;
        timer1_ = true;
    }
}
