// The splash window's fade-in, hold and fade-out as a plain state machine: the window runs two
// timers (Timer1 every 30 ms for the fade steps, Timer2 every 2000 ms for the hold) and forwards
// their ticks and the mouse clicks here; it reads back the opacity and which timers run.
#pragma once

class TSplashTiming {
public:
    static constexpr int FadeIntervalMs = 30;
    static constexpr int HoldIntervalMs = 2000;

    void Show();
    void Timer1Tick();
    void Timer2Tick();
    // Mouse button pressed or released on the picture.
    void Click();

    int Opacity() const { return opacity_; }  // 0..255
    bool Timer1Running() const { return timer1_; }
    bool Timer2Running() const { return timer2_; }
    bool FadingOut() const { return fadingOut_; }
    bool Closed() const { return closed_; }

private:
    int counter_ = 0;
    int opacity_ = 0;
    bool fadingOut_ = false;
    bool timer1_ = false;
    bool timer2_ = false;
    bool closed_ = false;
};
