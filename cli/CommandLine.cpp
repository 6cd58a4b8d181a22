// Parsing of clipwright-cli's arguments.
#include "CommandLine.h"

#include <set>
#include <stdexcept>

namespace {

// Switches written without a value on the command line; the engine gets "1".
const std::set<std::string> kSwitches = {"vn", "an", "sn", "y", "shortest", "copyts", "xerror", "re", "dump",
    "hex", "intra", "sameq", "deinterlace", "psnr", "qphist", "force_fps", "isync", "loop_input", "newvideo",
    "newaudio", "newsubtitle", "benchmark", "vstats", "h", "L", "version", "formats", "codecs", "bsfs",
    "protocols", "filters"};

}  // namespace

std::vector<TCommandStep> ParseCommandLine(const std::vector<std::string>& args)
{
    std::vector<TCommandStep> steps;
    bool joinNext = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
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
        if (kSwitches.count(name)) {
            steps.push_back({TCommandStep::Option, name, "1", false});
            continue;
        }
        if (i + 1 >= args.size())
            throw std::invalid_argument("Missing argument for option '" + name + "'");
        const std::string& value = args[++i];
        if (name == "i")
            steps.push_back({TCommandStep::Input, "", value, false});
        else
            steps.push_back({TCommandStep::Option, name, value, false});
    }
    return steps;
}
