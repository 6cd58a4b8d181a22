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
    const TProbeHelperPool pool({argv[1], cores, std::chrono::seconds(20)});
    start = Clock::now();
    cpuStart = cpu(RUSAGE_SELF) + cpu(RUSAGE_CHILDREN);
    int openedByHelpers = 0;
    for (const TProbeSummary& summary : pool.ProbeAll(files, [](const std::string&) { return TProbeSummary{}; }))
        openedByHelpers += summary.Opened ? 1 : 0;
    const double helpers = ms(Clock::now() - start);
    const double helpersCpu = cpu(RUSAGE_SELF) + cpu(RUSAGE_CHILDREN) - cpuStart;

    std::printf("%zu files (%d opened in process, %d by helpers)\n", files.size(), opened, openedByHelpers);
    std::printf("                               wall ms   processor ms\n");
    std::printf("in process, one after another: %8.1f %10.1f\n", inProcess, inProcessCpu);
    std::printf("%d helper processes:           %8.1f %10.1f\n", cores, helpers, helpersCpu);
    std::printf("ratio helpers / in process:    %8.2f %10.2f\n", helpers / inProcess, helpersCpu / inProcessCpu);
    return opened == openedByHelpers ? 0 : 1;
}
