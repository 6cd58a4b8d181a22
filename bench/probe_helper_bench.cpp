// Probing a batch of files for the list: in this process one after another (as adding files did),
// against helper processes, one per core. Prints both wall times, the processor time each used (on a
// busy machine the wall time says more about the neighbours than about us) and their ratios.
// Usage: probe_helper_bench HELPER FILE...
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "AVProbe.h"
#include "LibraryLoader.h"
#include "ProbeHelperPool.h"
#include "ProbeSummary.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s HELPER FILE...\n", argv[0]);
        return 2;
    }
    if (!TLibraryLoader::Instance().LoadSet(ProbeLibraries)) {
        std::fprintf(stderr, "%s\n", TLibraryLoader::Instance().LastError().c_str());
        return 1;
    }
    const std::vector<std::string> files(argv + 2, argv + argc);
    using Clock = std::chrono::steady_clock;
    // Processor time so far of this process, or of its ended children, in ms.
    const auto cpu = [](int who) {
        rusage usage{};
        getrusage(who, &usage);
        return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
            + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    };
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };

    TAVProbe probe;
    auto start = Clock::now();
    double cpuStart = cpu(RUSAGE_SELF);
    int opened = 0;
    for (const std::string& file : files)
        opened += SummariseFile(probe, file).Opened ? 1 : 0;
    const double inProcess = ms(Clock::now() - start);
    const double inProcessCpu = cpu(RUSAGE_SELF) - cpuStart;

    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const TProbeHelperPool::Fallback none = [](const std::string&) { return TProbeSummary{}; };
    int openedByHelpers = 0;
    double helpers = 0, helpersCpu = 0;
    {
        // The first add command of a run: the helpers start. They are ended (and their processor
        // time counted) when the pool goes.
        start = Clock::now();
        cpuStart = cpu(RUSAGE_SELF) + cpu(RUSAGE_CHILDREN);
        TProbeHelperPool pool({argv[1], cores, std::chrono::seconds(20)});
        for (const TProbeSummary& summary : pool.ProbeAll(files, none))
            openedByHelpers += summary.Opened ? 1 : 0;
        helpers = ms(Clock::now() - start);
    }
    helpersCpu = cpu(RUSAGE_SELF) + cpu(RUSAGE_CHILDREN) - cpuStart;

    // Later add commands find the helpers running.
    TProbeHelperPool pool({argv[1], cores, std::chrono::seconds(20)});
    pool.ProbeAll({files[0]}, none);
    start = Clock::now();
    pool.ProbeAll(files, none);
    const double kept = ms(Clock::now() - start);

    std::printf("%zu files (%d opened in process, %d by helpers)\n", files.size(), opened, openedByHelpers);
    std::printf("                               wall ms   processor ms\n");
    std::printf("in process, one after another: %8.1f %10.1f\n", inProcess, inProcessCpu);
    std::printf("%d helpers, started for it:    %8.1f %10.1f\n", cores, helpers, helpersCpu);
    std::printf("ratio helpers / in process:    %8.2f %10.2f\n", helpers / inProcess, helpersCpu / inProcessCpu);
    std::printf("%d helpers already running:    %8.1f  (ratio %.2f)\n", cores, kept, kept / inProcess);
    return opened == openedByHelpers ? 0 : 1;
}
