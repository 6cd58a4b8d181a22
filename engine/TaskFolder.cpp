// A task's private temporary folder.
#include "TaskFolder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "EngineException.h"

const std::string& TTaskFolder::Path()
{
    if (!path_.empty())
        return path_;
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error)
        base = "/tmp";
    std::string pattern = (base / "clipwright-task-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp makes a folder only its owner may enter, under a name nobody else holds.
    if (!::mkdtemp(name.data()))
        throw EngineException("Cannot make a temporary folder in " + base.string() + ": " + std::strerror(errno));
    path_ = name.data();
    return path_;
}

void TTaskFolder::Remove()
{
    if (path_.empty())
        return;
    std::error_code error;
    std::filesystem::remove_all(path_, error);
    path_.clear();
}
