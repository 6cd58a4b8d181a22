// How many conversions of a batch round run at once: the user's choice, or, on "Automatic", as many
// as the machine's cores keep busy without crowding each other.
#pragma once

#include <vector>

#include "BatchPlan.h"

// The "Simultaneous conversions" setting: 0 Automatic, else that many at most.
inline constexpr int SimultaneousAutomatic = 0;
inline constexpr int SimultaneousMost = 4;

// The cores a step keeps busy: every core for an encoder that runs threads of its own (x264,
// libvpx, ...); one otherwise, since such encoders are the bottleneck of their pipeline.
int StepCores(const TPlanStep& step, int cores);

// Conversions at once for these steps: setting 1..4 as chosen, Automatic (0) the cores divided
// by what the hungriest step keeps busy; never more than there are steps, never fewer than one.
int ConversionsAtOnce(int setting, int cores, const std::vector<const TPlanStep*>& steps);
