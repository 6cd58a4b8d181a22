// The effect chain's order and its steps.
#include "EffectChain.h"

#include <algorithm>

#include "Bitmap.h"
#include "EffectFormulas.h"

TEffectValues ClampedValues(const TEffectValues& values)
{
    TEffectValues result = values;
    for (const TEffectInfo& effect : EffectTable)
        result.*effect.Value = std::clamp(result.*effect.Value, effect.Minimum, effect.Maximum);
    return result;
}

namespace {

// Curve steps are table lookups per channel: successive ones compose into one table per channel,
// applied when a step of another kind comes or the chain ends.
struct TChainRun {
    Bitmap& picture;
    const TEffectValues& values;
    TEffectState& state;
    std::array<TByteTable, 3> tables;
    bool pending = false;

    void Curve(const TByteTable& curve, unsigned channels)
    {
        if (!pending) {
            for (TByteTable& table : tables)
                for (int i = 0; i < 256; ++i)
                    table[std::size_t(i)] = std::uint8_t(i);
            pending = true;
        }
        for (int c = 0; c < 3; ++c)
            if (channels & (1u << c))
                for (std::uint8_t& entry : tables[std::size_t(c)])
                    entry = curve[entry];
    }
    void Flush()
    {
        if (pending)
            ApplyCurves(picture, tables);
        pending = false;
    }
    // Saturation takes the curves waiting before it along in one pass.
    void Saturate(int s)
    {
        if (pending)
            CurvesThenSaturation(picture, tables, s);
        else
            Saturation(picture, s);
        pending = false;
    }
};

struct TChainStep {
    std::int32_t TEffectValues::*Value;
    void (*Run)(TChainRun& run, int value);
};

void Flushed(TChainRun& run) { run.Flush(); }

// The chain's order; each step runs only when its value is not 0.
constexpr TChainStep ChainSteps[] = {
    {&TEffectValues::OldFilm,
        [](TChainRun& r, int) {
            Flushed(r);
            // A sequence that starts with Old Film already on gets its lines here.
            if (r.state.Lines.Empty())
                r.state.Lines.Rebuild(TOldFilmLines::CountFor(r.values.OldFilm), r.picture.Width(), r.state.Random);
            OldFilmComposite(r.picture, r.state.Lines, r.state.Film, r.state.Random, r.state.Scratch);
        }},
    {&TEffectValues::Brightness, [](TChainRun& r, int v) { r.Curve(ColourCurve(v), cmAll); }},
    {&TEffectValues::Mosaic, [](TChainRun& r, int v) { Flushed(r); Mosaic(r.picture, v); }},
    {&TEffectValues::Contrast, [](TChainRun& r, int v) { r.Curve(ContrastCurve(v), cmAll); }},
    {&TEffectValues::Saturation,
        [](TChainRun& r, int v) {
            if (r.values.OldFilm != 0)
                return;  // Old Film sets its own saturation below
            r.Saturate(v + 256);
        }},
    {&TEffectValues::Blur, [](TChainRun& r, int v) { Flushed(r); Blur(r.picture, v); }},
    {&TEffectValues::Sharpen, [](TChainRun& r, int v) { Flushed(r); Convolution(r.picture, v, SharpenWeights); }},
    {&TEffectValues::Emboss, [](TChainRun& r, int v) { Flushed(r); Convolution(r.picture, v, EmbossWeights); }},
    {&TEffectValues::Noise, [](TChainRun& r, int v) { Flushed(r); Noise(r.picture, v, r.state.Random); }},
    {&TEffectValues::OldFilm, [](TChainRun& r, int v) { r.Saturate(std::max(0, 128 - 4 * v)); }},
    {&TEffectValues::Red, [](TChainRun& r, int v) { r.Curve(ColourCurve(v), cmRed); }},
    {&TEffectValues::Green, [](TChainRun& r, int v) { r.Curve(ColourCurve(v), cmGreen); }},
    {&TEffectValues::Blue, [](TChainRun& r, int v) { r.Curve(ColourCurve(v), cmBlue); }},
};

}  // namespace

void RunEffectChain(Bitmap& picture, const TEffectValues& values, TEffectState& state)
{
    if (picture.Empty())
        return;
    TChainRun run{picture, values, state, {}, false};
    for (const TChainStep& step : ChainSteps)
        if (const int value = values.*step.Value; value != 0)
            step.Run(run, value);
    run.Flush();
}
