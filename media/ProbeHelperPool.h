// Probes files in helper processes (clipwright-probe), so that a file which crashes or hangs the
// media libraries takes down only its helper: that file gets a refusal reason and the rest go on.
// Several helpers run at once; each says "ready" once its libraries are loaded, then probes file
// after file; they wait for the next call until the pool ends. Used from one thread at a time; no
// Qt here.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ProbeSummary.h"

// The failure texts of a file whose helper died, was stopped at the time limit, did not start or
// answered out of turn.
inline constexpr const char* ProbeCrashedText = "The media libraries crashed while reading this file";
inline constexpr const char* ProbeHungText = "The media libraries stopped responding while reading this file";
inline constexpr const char* ProbeNotStartedText = "The probe helper did not start in time";
inline constexpr const char* ProbeGarbledText = "The probe helper gave an answer that cannot be read";

class TProbeHelperPool {
public:
    struct TSettings {
        std::string HelperPath;                      // the helper executable
        int MaxHelpers = 1;                          // helpers running at once
        std::chrono::milliseconds TimeLimit{20000};  // per file: the helper is killed after it
        // For a helper to load the libraries and say "ready": a busy machine must not make the
        // first file of each helper look stuck.
        std::chrono::milliseconds StartLimit{60000};
    };
    using Fallback = std::function<TProbeSummary(const std::string& path)>;

    explicit TProbeHelperPool(TSettings settings);
    // Ends the helpers: they are kept between calls, so only the first call pays their start.
    ~TProbeHelperPool();
    TProbeHelperPool(const TProbeHelperPool&) = delete;
    TProbeHelperPool& operator=(const TProbeHelperPool&) = delete;

    // The summaries in the order of paths. A file for which no helper could be started goes to
    // fallback. idle runs about every 50 ms while the helpers work (the program keeps painting).
    std::vector<TProbeSummary> ProbeAll(const std::vector<std::string>& paths, const Fallback& fallback,
        const std::function<void()>& idle = {});

    // Helper processes running now (between calls: the ones kept for the next).
    int RunningHelpers() const;

    struct THelper;  // one helper process (defined with the code that runs it)

private:
    TSettings settings_;
    std::vector<THelper> helpers_;
};
