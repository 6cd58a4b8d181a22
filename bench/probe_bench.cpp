// Picture reader speed: DecodeNextPicture + PictureToBitmap on a 1280x720 H.264 clip at 25
// pictures per second must run at four times real time or better ("x_realtime" >= 4).
// The clip is made with the ffmpeg tool in $CLIPWRIGHT_BENCH_DIR (default: the temp folder).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "AVProbe.h"
#include "LibraryLoader.h"

namespace fs = std::filesystem;

namespace {

// Times the probe with Google Benchmark: decoding alone, decoding plus bitmap conversion, and
// opening a clip and building its report. Every benchmark calls Load before it uses a probe, then
// gets its clip from BenchFile, which runs ffmpeg only when the clip is not there yet. The two
// decoding benchmarks share ReadPictures, so the gap between their results is the cost of the
// conversion.
constexpr double kPicturesPerSecond = 25;

std::string BenchFile(const std::string& name, const std::string& arguments)
{
    const char* dir = std::getenv("CLIPWRIGHT_BENCH_DIR");
    const fs::path folder = dir ? fs::path(dir) : fs::temp_directory_path() / "clipwright_bench";
    fs::create_directories(folder);
    const fs::path path = folder / name;
    // The name alone decides whether a clip is reused: changed arguments take effect only under a
    // new name or once the old file is deleted.
    if (!fs::exists(path)) {
        // The clip gets its final name only after ffmpeg exits with 0, so an interrupted run
        // leaves nothing that a later one would reuse. A prefix, not a suffix, keeps the extension
        // from which ffmpeg picks the container.
        const fs::path partial = folder / ("partial_" + name);
        const std::string command = "ffmpeg -nostdin -v error -y " + arguments + " '" + partial.string() + "'";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("could not make " + name);
        fs::rename(partial, path);
    }
    return path.string();
}

std::string Clip720p()
{
    // 8 s at 25 pictures per second make 200 pictures, so ReadPictures seeks back about once in
    // 200 iterations.
    return BenchFile("probe_720p.mp4",
        "-f lavfi -i testsrc2=size=1280x720:rate=25 -t 8 -c:v libx264 -preset veryfast -g 50 -pix_fmt yuv420p");
}

void Load()
{
    if (!TLibraryLoader::Instance().LoadSet(ProbeLibraries))
        throw std::runtime_error(TLibraryLoader::Instance().LastError());
    TEngineLogger::Instance().SetLogLevel(llError);
}

// Decodes the clip over and over; the seek back to the start is not timed.
void ReadPictures(benchmark::State& state, bool toBitmap)
{
    Load();
    TAVProbe probe;
    if (!probe.OpenMedia(Clip720p())) {
        state.SkipWithError(probe.LastFailure().c_str());
        return;
    }
    Bitmap bitmap;
    for (auto _ : state) {
        if (!probe.DecodeNextPicture()) {
            state.PauseTiming();
            probe.SeekTo(0, 0);
            state.ResumeTiming();
            if (!probe.DecodeNextPicture()) {
                state.SkipWithError("no picture after seeking to the start");
                return;
            }
        }
        if (toBitmap && !probe.PictureToBitmap(bitmap)) {
            state.SkipWithError("conversion failed");
            return;
        }
        benchmark::DoNotOptimize(bitmap.Bits());
    }
    state.counters["pictures_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // Iterations / 25 is the seconds of video decoded, and kIsRate divides that by the elapsed
    // time: 100 pictures in 0.5 s are 4 s of video, which gives 8.
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) / kPicturesPerSecond, benchmark::Counter::kIsRate);
}

void BM_DecodeNextPictureAndBitmap720p(benchmark::State& state)
{
    ReadPictures(state, true);
}
// Without UseRealTime the rates would rest on the main thread's processor time, which leaves out
// work done on other threads.
BENCHMARK(BM_DecodeNextPictureAndBitmap720p)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_DecodeNextPicture720p(benchmark::State& state)
{
    ReadPictures(state, false);
}
BENCHMARK(BM_DecodeNextPicture720p)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// Open and report in process, without process start-up.
void BM_OpenMediaAndInfoReport(benchmark::State& state)
{
    Load();
    const std::string path = Clip720p();
    TAVProbe probe;
    for (auto _ : state) {
        if (!probe.OpenMedia(path)) {
            state.SkipWithError(probe.LastFailure().c_str());
            return;
        }
        benchmark::DoNotOptimize(probe.InfoReport());
        probe.CloseMedia();
    }
}
BENCHMARK(BM_OpenMediaAndInfoReport)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
