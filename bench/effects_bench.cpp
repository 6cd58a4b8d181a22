// Effect routines on a 1280 x 720 picture, one core. Goals: the curves, brightness, contrast and
// saturation within 2 ms; mosaic, blur, sharpen, emboss, noise and Old Film within 8 ms.
#include <benchmark/benchmark.h>

#include <random>

#include "Bitmap.h"
#include "EffectChain.h"
#include "EffectFormulas.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;

const Bitmap& Source()
{
    static const Bitmap picture = [] {
        Bitmap p(kWidth, kHeight);
        std::mt19937 random(1);
        for (int y = 0; y < kHeight; ++y)
            for (int i = 0; i < 3 * kWidth; ++i)
                p.StoredRow(y)[i] = std::uint8_t(random());
        return p;
    }();
    return picture;
}

// The film texture's size; decoding it is the film reader's cost, not the compositing's.
class MemoryFilm : public TFilmSource {
public:
    MemoryFilm() : picture_(240, 180) { picture_.Fill(180, 200, 220); }
    bool NextPicture(Bitmap& picture) override
    {
        picture = picture_;
        return true;
    }

private:
    Bitmap picture_;
};

// Runs one chain configuration again and again over the same picture: the routines' speed does
// not depend on the pixel values.
void RunChain(benchmark::State& state, TEffectValues values)
{
    Bitmap picture = Source();
    MemoryFilm film;
    TEffectState effects;
    effects.Film = &film;
    for (auto _ : state) {
        RunEffectChain(picture, values, effects);
        benchmark::DoNotOptimize(picture.Bits());
    }
}

// The two parts of the film step on their own.
void ScaleFilm(benchmark::State& state)
{
    Bitmap film(240, 180), target(kWidth, kHeight);
    film.Fill(180, 200, 220);
    for (auto _ : state) {
        ScaleBilinear(film, target);
        benchmark::DoNotOptimize(target.Bits());
    }
}

void MultiplyFilm(benchmark::State& state)
{
    Bitmap picture = Source(), film(kWidth, kHeight);
    film.Fill(250, 251, 252);
    for (auto _ : state) {
        Multiply(picture, film);
        benchmark::DoNotOptimize(picture.Bits());
    }
}

}  // namespace

BENCHMARK_CAPTURE(RunChain, Brightness, TEffectValues{.Brightness = 60})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunChain, Contrast, TEffectValues{.Contrast = 40})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunChain, Saturation, TEffectValues{.Saturation = 120})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunChain, RedCurve, TEffectValues{.Red = 80})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunChain, RedGreenBlueCurves, TEffectValues{.Red = 80, .Green = -40, .Blue = 20})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunChain, Mosaic10, TEffectValues{.Mosaic = 10})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunChain, Mosaic1, TEffectValues{.Mosaic = 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunChain, Blur3, TEffectValues{.Blur = 3})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunChain, Blur10, TEffectValues{.Blur = 10})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunChain, Sharpen5, TEffectValues{.Sharpen = 5})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunChain, Emboss5, TEffectValues{.Emboss = 5})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunChain, Noise255, TEffectValues{.Noise = 255})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunChain, OldFilm30, TEffectValues{.OldFilm = 30})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunChain, BrightnessContrastSaturation,
    TEffectValues{.Brightness = 30, .Contrast = 20, .Saturation = 60})->Unit(benchmark::kMillisecond);

BENCHMARK(ScaleFilm)->Unit(benchmark::kMillisecond);
BENCHMARK(MultiplyFilm)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
