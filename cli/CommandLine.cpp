// Parsing of clipwright-cli's arguments.
#include "CommandLine.h"

#include <stdexcept>

#include "OptionTable.h"

namespace {

// Switches are written without a value on the command line; the engine gets "1".
bool IsSwitch(const std::string& name)
{
    // Find gives null for a name outside the engine's table; such a name counts as taking a value.
    const TOptionRow* row = TEngineOptions::Find(name);
    return row && row->argument == TOptionArgument::Switch;
}

}  // namespace

// Walks the arguments once and keeps their order, on which the meaning of an option depends. -join
// makes no step: it is remembered, across any options and inputs in between, until the next output
// takes it.
std::vector<TCommandStep> ParseCommandLine(const std::vector<std::string>& args)
{
    std::vector<TCommandStep> steps;
    bool joinNext = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty argument or a lone "-" is an output too.
        if (arg.size() < 2 || arg[0] != '-') {
            steps.push_back({TCommandStep::Output, "", arg, joinNext});
            joinNext = false;
            continue;
        }
        const std::string name = arg.substr(1);
        if (name == "join") {
            joinNext = true;
            continue;
        }
        if (IsSwitch(name)) {
            steps.push_back({TCommandStep::Option, name, "1", false});
            continue;
        }
        if (i + 1 >= args.size())
            throw std::invalid_argument("Missing argument for option '" + name + "'");
        // Taken whatever it looks like, so a value may start with a dash, as in "-ss -5".
        const std::string& value = args[++i];
        if (name == "i")
            steps.push_back({TCommandStep::Input, "", value, false});
        else
            steps.push_back({TCommandStep::Option, name, value, false});
    }
    return steps;
}
