// The uninstall list: its lines, what each entry asks for, and where the list and the prefix it
// may touch are found. Plain C++, tested without a window.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

inline constexpr char kUninstallMarker[] = "Reelforge Uninstall";
inline constexpr char kUninstallListName[] = "Uninstall.txt";

struct TUninstallEntry {
    enum Kind {
        ueFile,      // a file (or a link) to delete
        ueDir,       // a folder, removed only when empty
        ueStartDir,  // a folder, then each parent up to the prefix, each only when empty
    } kind = ueFile;
    std::string path;
};

// Reads the list: its lines without line ends (a "\r" of a list written on Windows is dropped).
// Empty when the file cannot be read or its first line is not exactly the marker.
std::optional<std::vector<std::string>> ReadUninstallList(const std::string& file);

// One line after the marker. A marker counts only at the start of the line: a file whose name
// holds "<DIR>" further on is still a file.
TUninstallEntry ClassifyLine(const std::string& line);

// Where an uninstaller in programFolder finds its list, and the folder whose contents it may
// remove: an installed one (prefix/bin) reads prefix/share/clipwright/Uninstall.txt and may
// remove inside prefix; otherwise list and contents are those of its own folder.
struct TUninstallPlace {
    std::string listFile;
    std::string prefix;
};
TUninstallPlace FindUninstallPlace(const std::string& programFolder);

// Whether a desktop entry (its text) starts the program of prefix, so that removing the program
// removes it too. Its Exec program is ours when it is a path inside prefix, or a bare name that
// findOnPath finds inside prefix or finds nowhere (findOnPath answers "" then). A bare name found
// outside prefix is another installation's; an entry without Exec is nobody's.
bool DesktopEntryStartsFrom(const std::string& entryText, const std::string& prefix,
    const std::function<std::string(const std::string& name)>& findOnPath);
