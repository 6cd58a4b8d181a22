// The batch's "Total Progress" weighted by the work each step is expected to take: its length of
// media times what a second of that media cost the steps of its kind that have already ended in
// this batch. Plain functions, so that the weighting can be checked without a window or engine.
#pragma once

#include <map>
#include <string>
#include <vector>

// One step of the batch as the totals see it.
struct TStepWork {
    // What a second of its media costs depends on: the encoders ("copy" for joins).
    std::string costKind;
    // The media it reads, in seconds (a clip's length, a group's members together); 0 unknown.
    double mediaSeconds = 0;
    // How far it is, 0..1 (1 once it ended, whichever way).
    double done = 0;
    // It completed, and ran this many seconds, pauses left out: what it teaches about its kind.
    bool completed = false;
    double wallSeconds = 0;
};

// Seconds of running per second of media of each kind, from the completed steps.
std::map<std::string, double> LearnedCosts(const std::vector<TStepWork>& steps);

// The batch's per-cent: each step weighs its media seconds (1 when unknown) times its kind's
// learned cost (1 before any step of that kind completed).
int WeightedPercent(const std::vector<TStepWork>& steps);

// "2.4×": media seconds converted per second of running; empty when not known yet.
std::string SpeedText(double mediaSeconds, double runningSeconds);
