// How many conversions run at once: the user's choice, or, on "Automatic", as many as the machine's
// cores keep busy without crowding each other. Shared by the program's batches and clipwright-cli.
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

// Conversions at once: setting 1..4 as chosen, Automatic (0) the cores divided by what the
// hungriest conversion keeps busy; never more than there are conversions, never fewer than one.
int ConversionsAtOnce(int setting, int cores, const std::vector<int>& conversionCores);

// The cores this process may run on.
int AvailableCores();
