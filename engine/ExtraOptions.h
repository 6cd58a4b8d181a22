// The name=value lines of an option record's ExtraOptions, sorted into the groups that are applied
// at different steps of adding an input or an output.
#pragma once

#include <string>
#include <utility>
#include <vector>

using OptionLine = std::pair<std::string, std::string>;
using OptionLines = std::vector<OptionLine>;

struct ExtraOptionGroups {
    OptionLines newStream;  // newvideo, newaudio, newsubtitle
    OptionLines preset;     // apre, vpre, spre
    OptionLines codec;      // acodec, vcodec, scodec
    OptionLines size;       // s
    OptionLines filter;     // vfilters
    OptionLines general;    // every other name
};

// Trims the text, treats CR LF, CR and the literal "<CRLF>" as line breaks, lower-cases each
// name; a line without "=" is a name with an empty value; empty lines are skipped.
ExtraOptionGroups SplitExtraOptions(const std::string& text);
