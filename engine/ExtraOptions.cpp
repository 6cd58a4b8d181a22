// Sorting ExtraOptions lines into the groups of their steps.
#include "ExtraOptions.h"

#include <algorithm>
#include <cctype>

namespace {

// The search resumes behind the inserted text, so a replacement is never scanned again. The text
// searched for must not be empty, as it would match at every position.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

ExtraOptionGroups SplitExtraOptions(const std::string& text)
{
    std::string lines = Trim(text);
    ReplaceAll(lines, "\r\n", "\n");
    ReplaceAll(lines, "\r", "\n");
    ReplaceAll(lines, "<CRLF>", "\n");

    ExtraOptionGroups groups;
    size_t start = 0;
    // The comparison includes the end, so an empty text still makes one turn, whose empty line is
    // skipped; after the last line start lies past the end and the loop stops.
    while (start <= lines.size()) {
        size_t end = lines.find('\n', start);
        if (end == std::string::npos)
            end = lines.size();
        const std::string line = lines.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        const size_t eq = line.find('=');
        // Just the first "=" separates, so "vfilters=scale=320:240" gives the value
        // "scale=320:240". Without one, the npos length takes the whole line as the name.
        std::string name = line.substr(0, eq);
        std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });

        OptionLines* group = &groups.general;
        if (name == "newvideo" || name == "newaudio" || name == "newsubtitle")
            group = &groups.newStream;
        else if (name == "apre" || name == "vpre" || name == "spre")
            group = &groups.preset;
        else if (name == "acodec" || name == "vcodec" || name == "scodec")
            group = &groups.codec;
        else if (name == "s")
            group = &groups.size;
        else if (name == "vfilters")
            group = &groups.filter;
        // Lines keep their order within a group and repeated names stay, so each is there to be
        // applied in turn.
        group->emplace_back(std::move(name), std::move(value));
    }
    return groups;
}
