// TTaskFolder: a private folder of one task under the system's temporary folder, for files that
// live only as long as the task's run (a default two-pass log). Made on first use, removed with
// everything in it by Remove or the destructor. Used by one thread at a time.
#pragma once

#include <string>

class TTaskFolder {
public:
    TTaskFolder() = default;
    ~TTaskFolder() { Remove(); }
    TTaskFolder(const TTaskFolder&) = delete;
    TTaskFolder& operator=(const TTaskFolder&) = delete;

    // The folder, made (mode 0700) when there is none yet; throws EngineException when it cannot be.
    const std::string& Path();
    bool Made() const { return !path_.empty(); }
    // Removes the folder and its contents; a file that cannot be removed is left, not fatal.
    void Remove();

private:
    std::string path_;
};
