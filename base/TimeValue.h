// Times are 64-bit signed microseconds throughout the engine, the probe and the player.
#pragma once

#include <cstdint>

// A time with no value (the libraries' no-value time stamp).
constexpr std::int64_t NoTimeValue = INT64_MIN;
