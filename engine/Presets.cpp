// Presets: the built-in libx264 presets, lookup by codec prefix, preset files, and applying a
// preset text line by line.
#include <fstream>
#include <sstream>

#include "CustomTask.h"
#include "EngineException.h"
#include "LibraryOptions.h"
#include "OptionValues.h"

namespace {

// Turns a preset into option settings. Except for "fpre", the value is looked up in the built-in
// table, first as given and then with the codec's name in front; failing that, it is opened as a
// file path. Either way the text is read as key=value lines, applied in order: codec choices go to
// ApplyOption, the rest to the library options. A bad line throws, and the lines before it have
// already been applied.
struct TOptionsPreset {
    const char* name;
    const char* options;
};

// The historic presets keep their names and intent, written in options today's libx264 accepts:
// its own speed presets and profiles, with x264 parameters where a preset differed from them.
const TOptionsPreset kBuiltInPresets[] = {
    {"libx264-baseline", "profile=baseline"},
    {"libx264-default", "preset=medium"},
    {"libx264-fastfirstpass", "preset=medium\nfastfirstpass=1\n"
        "x264-params=subme=2:ref=1:me=dia:trellis=0:8x8dct=0:partitions=none:b-pyramid=none:weightb=0:mixed-refs=0"},
    {"libx264-hq", "preset=slow\nx264-params=ref=4:trellis=1"},
    {"libx264-ipod320", "profile=baseline\nlevel=13\nmaxrate=768000\nbufsize=3000000"},
    {"libx264-ipod640", "profile=baseline\nlevel=30\nrefs=1\nmaxrate=10000000\nbufsize=10000000"},
    {"libx264-lossless_fast", "preset=fast\nqp=0"},
    {"libx264-lossless_max", "preset=placebo\nqp=0"},
    {"libx264-lossless_medium", "preset=medium\nqp=0"},
    {"libx264-lossless_slow", "preset=slow\nqp=0"},
    {"libx264-lossless_slower", "preset=slower\nqp=0"},
    {"libx264-lossless_ultrafast", "preset=ultrafast\nqp=0"},
    {"libx264-main", "profile=main"},
    {"libx264-max", "preset=placebo"},
    {"libx264-normal", "preset=fast\nx264-params=trellis=0"},
    {"libx264-slowfirstpass", "preset=medium\nfastfirstpass=0\nx264-params=b-adapt=2:subme=6:ref=1:trellis=0"},
};

// Only the argument is lowered, so names in the table must be lower case to be found. Null means
// no built-in preset and lets the caller try elsewhere.
const char* FindBuiltIn(const std::string& name)
{
    const std::string lower = optval::Lower(name);
    for (const TOptionsPreset& p : kBuiltInPresets)
        if (lower == p.name)
            return p.options;
    return nullptr;
}

}  // namespace

void TCustomTask::ApplyPreset(const std::string& option, const std::string& value)
{
    std::string text;
    bool found = false;
    if (option != "fpre") {
        const char* builtIn = FindBuiltIn(value);
        if (!builtIn) {
            // With codec libx264, "hq" for "vpre" is found as "libx264-hq". The codec name must
            // already be set for this; while it is empty, only full preset names match. Options
            // other than "vpre" and "apre" use the subtitle codec.
            const std::string& codec = option == "vpre" ? opt_.video.codecName
                : option == "apre"                      ? opt_.audio.codecName
                                                        : opt_.subtitle.codecName;
            if (!codec.empty())
                builtIn = FindBuiltIn(codec + "-" + value);
        }
        if (builtIn) {
            text = builtIn;
            found = true;
        }
    }
    // A built-in preset wins over a file of the same name; "fpre" is the way to reach such a file.
    if (!found) {
        std::ifstream file(value, std::ios::binary);
        if (!file)
            throw EngineException("Preset \"" + value + "\" not found");
        std::ostringstream content;
        content << file.rdbuf();
        text = content.str();
    }
    for (const std::string& raw : optval::SplitLines(text)) {
        const std::string line = optval::Trim(raw);
        if (line.empty())
            continue;
        // Only the first equals sign splits, as values may hold more:
        // "x264-params=ref=4:trellis=1" gives the key "x264-params" and the value
        // "ref=4:trellis=1".
        const size_t eq = line.find('=');
        const std::string key = eq == std::string::npos ? "" : optval::Trim(line.substr(0, eq));
        const std::string arg = eq == std::string::npos ? "" : optval::Trim(line.substr(eq + 1));
        // A line without an equals sign ends up here too, since both parts are then left empty.
        if (key.empty() || arg.empty())
            throw EngineException(value + ": Invalid syntax: \"" + line + "\"");
        const std::string lowerKey = optval::Lower(key);
        // Codec keys match in any case and are passed on in lower case; other keys keep the case
        // they were written in.
        if (lowerKey == "acodec" || lowerKey == "vcodec" || lowerKey == "scodec") {
            ApplyOption(lowerKey, arg);
            continue;
        }
        // Both the result and this flag must be true, so an option that is accepted but reported
        // as not applied also stops the preset.
        bool applied = true;
        if (!Lib().Set(key, arg, &applied) || !applied)
            throw EngineException(value + ": Invalid option or argument: \"" + line + "\", parsed as \"" + key +
                "\" = \"" + arg + "\"");
    }
}
