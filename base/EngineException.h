// The one exception class of the engine, the probe and the player. Public operations catch it and
// answer with a Boolean or -1 and the text in LastFailure.
#pragma once

#include <stdexcept>
#include <string>

class EngineException : public std::runtime_error {
public:
    explicit EngineException(const std::string& message) : std::runtime_error(message) {}
};
