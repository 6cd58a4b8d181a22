// Reading and classifying the uninstall list.
#include "UninstallList.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// Turns the list file and a desktop entry's text into decisions, and removes nothing itself.
// FindUninstallPlace names the list and the prefix, ReadUninstallList loads the lines, and
// ClassifyLine sorts a line by its leading marker. The lines handed back keep the list's own
// marker at index 0, so entries start at 1. DesktopEntryStartsFrom stands apart: it takes the
// program word from ExecProgram and tests its path with Inside.
std::optional<std::vector<std::string>> ReadUninstallList(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    // Reaching the end sets eof and fail but not bad, so bad() singles out a read error; a list
    // read only in part is rejected whole.
    if (in.bad() || lines.empty() || lines.front() != kUninstallMarker)
        return std::nullopt;
    return lines;
}

TUninstallEntry ClassifyLine(const std::string& line)
{
    if (line.rfind("<SDIR>", 0) == 0)
        return {TUninstallEntry::ueStartDir, line.substr(6)};
    if (line.rfind("<DIR>", 0) == 0)
        return {TUninstallEntry::ueDir, line.substr(5)};
    return {TUninstallEntry::ueFile, line};
}

TUninstallPlace FindUninstallPlace(const std::string& programFolder)
{
    const fs::path folder(programFolder);
    if (folder.filename() == "bin") {
        const fs::path prefix = folder.parent_path();
        const fs::path list = prefix / "share" / "clipwright" / kUninstallListName;
        std::error_code error;
        // With an error_code this does not throw: a path that cannot be checked counts as no list,
        // and the folder itself is used.
        if (fs::exists(list, error))
            return {list.string(), prefix.string()};
    }
    return {(folder / kUninstallListName).string(), folder.string()};
}

namespace {

// The program word of the first Exec key of the [Desktop Entry] group: quoted or up to a space.
std::string ExecProgram(const std::string& entryText)
{
    std::istringstream in(entryText);
    std::string line;
    bool inMainGroup = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind('[', 0) == 0) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup || line.rfind("Exec", 0) != 0)
            continue;
        const size_t equals = line.find('=');
        // In "Exec = app" the first non-space from index 4 is the "=" at 5, so the line counts; in
        // "ExecFoo=" it is the "F" at 4.
        if (equals == std::string::npos || line.find_first_not_of(' ', 4) != equals)
            continue;  // ExecFoo=, or a localised key
        const size_t start = line.find_first_not_of(' ', equals + 1);
        if (start == std::string::npos)
            return {};
        const std::string value = line.substr(start);
        if (value.front() == '"') {
            const size_t close = value.find('"', 1);
            return close == std::string::npos ? std::string() : value.substr(1, close - 1);
        }
        return value.substr(0, value.find(' '));
    }
    return {};
}

bool Inside(const fs::path& path, const fs::path& folder)
{
    const fs::path p = path.lexically_normal();
    // Joining "" adds a trailing slash: "/opt/app" becomes "/opt/app/", which "/opt/app2/run" does
    // not begin with. The comparison is on text alone; links are not resolved.
    const fs::path f = (folder / "").lexically_normal();
    const std::string inner = p.string(), outer = f.string();
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0;
}

}  // namespace

bool DesktopEntryStartsFrom(const std::string& entryText, const std::string& prefix,
    const std::function<std::string(const std::string& name)>& findOnPath)
{
    const std::string program = ExecProgram(entryText);
    if (program.empty() || prefix.empty())
        return false;
    if (program.find('/') != std::string::npos)
        return fs::path(program).is_absolute() && Inside(program, prefix);
    const std::string found = findOnPath(program);
    return found.empty() || Inside(found, prefix);
}
