// player_bench: hosts the player in a Qt window and plays one file, for bench/player_vs_ffplay.sh.
//   player_bench play FILE CLOCKLOG     plays to the end; one "picture-time master-clock" line per picture
//                                       shown (the clock "nan" while the sound waits for the picture)
//   player_bench seek FILE              plays, seeks 20 times, prints each seek-to-new-picture latency (ms)
//                                       and, per seek, |A-V| at the first picture of the new place that
//                                       is shown with the sound playing (ms)
#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <random>

#include "CustomPlayer.h"
#include "QtDispatcher.h"
#include "VideoSurfaceWidget.h"

namespace {
using Clock = std::chrono::steady_clock;

// Notes when the first picture near the seek target reaches the surface.
class TimedSurface : public VideoSurfaceWidget {
public:
    void ShowPicture(const SurfacePicture& picture, const SurfaceRect& target, int w, int h) override
    {
        VideoSurfaceWidget::ShowPicture(picture, target, w, h);
        std::lock_guard lock(mutex);
        if (waiting && picture.time >= seekTarget - 2.1 && picture.time <= seekTarget + 0.5) {
            waiting = false;
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - seekCall).count());
        }
    }
    // Play thread, as each picture goes on screen.
    void ClockLog(double picture, double master)
    {
        std::lock_guard lock(mutex);
        if (waitingSound && std::isfinite(master) && picture >= seekTarget - 2.1 && picture <= seekTarget + 0.5) {
            waitingSound = false;
            seekAv.push_back(std::fabs(master - picture) * 1000);
        }
    }
    std::mutex mutex;
    bool waiting = false;
    bool waitingSound = false;
    double seekTarget = 0;
    Clock::time_point seekCall;
    std::vector<double> latencies;
    std::vector<double> seekAv;
};
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: player_bench play FILE CLOCKLOG | seek FILE\n");
        return 2;
    }
    const std::string mode = argv[1];
    QtDispatcher dispatcher;
    Dispatcher::Install(&dispatcher);
    TDERazere player;
    if (!player.LoadLibraries("")) {
        std::fprintf(stderr, "%s\n", player.LastFailure().c_str());
        return 1;
    }
    TimedSurface surface;
    surface.SetPlayer(&player);
    surface.resize(1280, 720);
    surface.show();
    FILE* log = nullptr;
    if (mode == "play") {
        log = std::fopen(argv[3], "w");
        player.OnClockLog = [log](double picture, double master) {
            std::fprintf(log, "%.6f %.6f\n", picture, master);
        };
    } else {
        player.OnClockLog = [&surface](double picture, double master) { surface.ClockLog(picture, master); };
    }
    player.OnState = [&](void*, TPlayState state) {
        if (state == psEnd)
            QTimer::singleShot(0, &app, [&] { player.Stop(true); app.quit(); });
    };
    QTimer::singleShot(300, &app, [&] {
        if (!player.Open(argv[2], &surface, false)) {
            std::fprintf(stderr, "%s\n", player.LastFailure().c_str());
            app.exit(1);
        }
    });
    std::mt19937 random(12345);
    int seeks = 0;
    QTimer seekTimer;
    if (mode == "seek") {
        QObject::connect(&seekTimer, &QTimer::timeout, [&] {
            if (seeks++ == 20) {
                player.Stop(true);
                app.quit();
                return;
            }
            const double target = std::uniform_real_distribution<double>(1.0, 27.0)(random);
            {
                std::lock_guard lock(surface.mutex);
                surface.waiting = true;
                surface.waitingSound = true;
                surface.seekTarget = target;
                surface.seekCall = Clock::now();
            }
            player.Seek(0, std::int64_t(target * 1e6));
        });
        QTimer::singleShot(2000, &app, [&] { seekTimer.start(700); });
    }
    const int result = app.exec();
    player.Stop(true);
    if (log)
        std::fclose(log);
    for (double latency : surface.latencies)
        std::printf("seek-latency-ms %.1f\n", latency);
    for (double av : surface.seekAv)
        std::printf("seek-av-ms %.1f\n", av);
    return result;
}
