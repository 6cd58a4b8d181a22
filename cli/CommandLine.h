// The command line of clipwright-cli as a list of steps in the order given: options, inputs and
// outputs. Options use the engine's own names.
#pragma once

#include <string>
#include <vector>

struct TCommandStep {
    enum Kind { Option, Input, Output } kind = Option;
    std::string name;    // option name without the dash
    std::string value;   // option value, or the file name of an input or output
    bool join = false;   // output: join all inputs into it
};

// Throws std::invalid_argument with a message for a missing value.
std::vector<TCommandStep> ParseCommandLine(const std::vector<std::string>& args);
