// How many conversions run at once: the user's choice, or, on "Automatic", as many as the machine's
// cores keep busy without crowding each other. Shared by the program's batches and clipwright-cli.
//
// Automatic budgets each step as it comes up: a step whose encoder threads itself takes every core,
// any other one core, and a step starts only while the cores the running steps take and its own
// stay within the machine's (one starts alone whatever it takes). Steps start in the batch's order:
// a step that does not fit waits, and the steps after it wait behind it, so a step that takes every
// core is never passed over for ever by one-core steps; the price is a core left idle while it
// waits for the running steps to end.
#pragma once

#include <string>
#include <vector>

#include "ConverterOptions.h"

// The "Simultaneous conversions" setting: 0 Automatic, else that many at most.
inline constexpr int SimultaneousAutomatic = 0;
inline constexpr int SimultaneousMost = 4;

// The encoders an output uses: names as the options give them ("" the container's own, "copy").
struct TOutputEncoders {
    std::string video, audio;
    std::string fileName, format;  // the container follows the format, else the file's extension
    bool noVideo = false;
};
TOutputEncoders EncodersOf(const TOutputOptions& output);

// The cores one conversion keeps busy: every core for an encoder that runs threads of its own
// (x264, libvpx, ...); one otherwise, since such encoders are the bottleneck of their pipeline.
// Streams that are copied need one.
int ConversionCores(const TOutputEncoders& encoders, int cores);

// The most conversions that run at once: setting 1..4 as chosen, Automatic (0) the cores divided
// by what the lightest conversion keeps busy; never more than there are conversions, never fewer
// than one.
int ConversionsAtOnce(int setting, int cores, const std::vector<int>& conversionCores);

// What one step asks of the machine while it runs.
struct TStepNeed {
    int cores = 1;          // the cores it keeps busy: what it takes of the budget
    TTaskThreads threads;   // its decoders' and scaler's threads
};

// A step's need on a machine of cores. stepCores: what it keeps busy (ConversionCores, 1 for joins).
// One at a time (setting 1) the engine chooses every thread count, as it always has. Otherwise a
// step that takes every core keeps the engine's choice too; a one-core step gets one decoder
// thread and one scaler slice, so that two steps side by side do not crowd two cores, unless it
// starts alone as the last step of the batch (alone: nothing running, nothing waiting).
TStepNeed StepNeed(int stepCores, int cores, int setting, bool alone);

// Whether a step with need starts now beside the running steps (their needs), by the setting.
bool MayStart(int setting, int cores, const std::vector<TStepNeed>& running, const TStepNeed& need);

// The cores this process may run on.
int AvailableCores();
