// BatchProgress: learned costs per kind and the weighted total.
#include "BatchProgress.h"

#include <algorithm>
#include <cmath>

// Divides summed times, so long steps count for more than short ones: 10 s for 20 s of media and
// 30 s for 40 s give 40/60, about 0.67. A kind with no usable step is absent from the map.
std::map<std::string, double> LearnedCosts(const std::vector<TStepWork>& steps)
{
    std::map<std::string, std::pair<double, double>> sums;  // wall, media
    for (const TStepWork& step : steps) {
        if (!step.completed || step.mediaSeconds <= 0 || step.wallSeconds <= 0)
            continue;
        sums[step.costKind].first += step.wallSeconds;
        sums[step.costKind].second += step.mediaSeconds;
    }
    std::map<std::string, double> costs;
    for (const auto& [kind, sum] : sums)
        costs[kind] = sum.first / sum.second;
    return costs;
}

// A finished 60 s step that ran 30 s weighs 30; a half-done 30 s step of an unlearned kind also
// weighs 30, giving 45/60, or 75. Newly learned costs change the weights, so the figure can fall
// between calls.
int WeightedPercent(const std::vector<TStepWork>& steps)
{
    const std::map<std::string, double> costs = LearnedCosts(steps);
    double total = 0, done = 0;
    for (const TStepWork& step : steps) {
        const auto cost = costs.find(step.costKind);
        const double weight = (step.mediaSeconds > 0 ? step.mediaSeconds : 1.0) * (cost == costs.end() ? 1.0 : cost->second);
        total += weight;
        done += weight * std::clamp(step.done, 0.0, 1.0);
    }
    if (total <= 0)
        return 0;
    return int(std::clamp(std::nearbyint(100.0 * done / total), 0.0, 100.0));
}

std::string SpeedText(double mediaSeconds, double runningSeconds)
{
    if (mediaSeconds <= 0 || runningSeconds <= 0)
        return {};
    // By hand: the program's locale must not turn the point into a comma.
    const long tenths = std::lround(mediaSeconds / runningSeconds * 10.0);
    // Rounding before the split lets the carry through: 9.96 becomes 100 tenths and prints 10.0.
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "\u00d7";
}
