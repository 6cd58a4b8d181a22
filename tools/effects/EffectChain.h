// The effect chain: twelve picture effects described once (name, range, list text), run in their
// fixed order over an area picture. The dialog's live preview and the conversion's frame hook both
// call RunEffectChain, so a converted frame gets exactly what the preview showed.
#pragma once

#include <array>
#include <cstdint>

#include "EffectRandom.h"
#include "OldFilm.h"

class Bitmap;

// 0 means "off" for each value.
struct TEffectValues {
    std::int32_t Brightness = 0;
    std::int32_t Mosaic = 0;
    std::int32_t Contrast = 0;
    std::int32_t Saturation = 0;
    std::int32_t Blur = 0;
    std::int32_t Sharpen = 0;
    std::int32_t Emboss = 0;
    std::int32_t Noise = 0;
    std::int32_t OldFilm = 0;
    std::int32_t Red = 0;
    std::int32_t Green = 0;
    std::int32_t Blue = 0;

    bool AllZero() const { return *this == TEffectValues{}; }
    friend bool operator==(const TEffectValues&, const TEffectValues&) = default;
};

// One effect as the dialog offers it and the task list shows it.
struct TEffectInfo {
    const char* Caption;             // tab caption
    const char* ObjectName;          // stem of the tab's control names
    const char* LineText;            // child line, followed by the value
    int Minimum, Maximum;            // the slider's range
    std::int32_t TEffectValues::*Value;
};

// In the dialog's tab order, which is also the order of the task list's lines.
inline constexpr std::array<TEffectInfo, 12> EffectTable{{
    {"Brightness", "Brightness", "Brightness = ", -255, 255, &TEffectValues::Brightness},
    {"Contrast", "Contrast", "Contrast = ", -255, 255, &TEffectValues::Contrast},
    {"Saturation", "Saturation", "Saturation = ", -255, 255, &TEffectValues::Saturation},
    {"Mosaic", "Mosaic", "Mosaic = ", 0, 30, &TEffectValues::Mosaic},
    {"Blur", "Blur", "Blur = ", 0, 10, &TEffectValues::Blur},
    {"Sharpen", "Sharpen", "Sharpen = ", 0, 10, &TEffectValues::Sharpen},
    {"Emboss", "Emboss", "Emboss = ", 0, 10, &TEffectValues::Emboss},
    {"Noise", "Noise", "Noise = ", 0, 255, &TEffectValues::Noise},
    {"Old Film", "OldFilm", "Old Film = ", 0, 30, &TEffectValues::OldFilm},
    {"Red", "Red", "Red = ", -255, 255, &TEffectValues::Red},
    {"Green", "Green", "Green = ", -255, 255, &TEffectValues::Green},
    {"Blue", "Blue", "Blue = ", -255, 255, &TEffectValues::Blue},
}};

// Values clamped into each effect's range (values from settings or a record may be anything).
TEffectValues ClampedValues(const TEffectValues& values);

// What one picture sequence carries from frame to frame: the Old Film lines and the film source,
// the random source and reused buffers. One state belongs to one thread at a time.
struct TEffectState {
    TOldFilmLines Lines;
    TFilmSource* Film = nullptr;  // not owned; nullptr: Old Film without the texture
    TEffectRandom Random;
    TOldFilmScratch Scratch;
};

// Runs the chain over picture in place. Steps whose value is 0 are skipped; saturation is skipped
// while Old Film is on. Consecutive curve steps are merged into one pass.
void RunEffectChain(Bitmap& picture, const TEffectValues& values, TEffectState& state);
