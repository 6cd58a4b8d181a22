// Reading and classifying the uninstall list.
#include "UninstallList.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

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
        if (fs::exists(list, error))
            return {list.string(), prefix.string()};
    }
    return {(folder / kUninstallListName).string(), folder.string()};
}
