// Output files on disk: same-file check, temporary names and their journal.
#include "OutputFiles.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <thread>

#include "FileNames.h"

namespace fs = std::filesystem;

namespace {

// The marker and suffix tie three places together: TemporaryOutputName builds names from them,
// EntryPath cuts names at the marker, and RemoveLeftoverOutputs matches both. The suffix is also
// spelled out in that function's regular expression, so change them together.
constexpr const char* kMarker = ".clipwright-";
constexpr const char* kSuffix = ".part";
// Room left in a file name for the dot, the marker, the process id, a counter and the suffix.
constexpr size_t kBaseLimit = NAME_MAX - 48;

// Keeps this process's threads from changing the journal folder at once. Other processes are kept
// apart by the process id in each entry's name.
std::mutex journalMutex;

bool IsLocalName(const std::string& name)
{
    // "proto:..." addresses other than plain files are not ours to rename.
    const size_t colon = name.find(':');
    if (colon == std::string::npos)
        return true;
    const size_t slash = name.find('/');
    if (slash != std::string::npos && slash < colon)
        return true;  // a colon inside a path
    return name.compare(0, colon, "file") == 0;
}

// The system calls take plain paths, so a "file:" prefix has to go.
std::string LocalPath(const std::string& name)
{
    const std::string open = OpenName(name);
    return open.rfind("file:", 0) == 0 ? open.substr(5) : open;
}

// ".out.avi.clipwright-123-1.part" gives the entry "123-1.part". The search runs from the end
// because the target's own name may contain the marker. The argument must come from
// TemporaryOutputName, since the marker is assumed to be there.
std::string EntryPath(const std::string& temporary)
{
    // One entry per temporary file, named by the process and the file's own counter.
    const std::string base = fs::path(temporary).filename().string();
    const size_t marker = base.rfind(kMarker);
    return JournalFolder() + "/" + base.substr(marker + std::string(kMarker).size());
}

// Signal 0 delivers nothing and only tests for the process. EPERM means it exists but belongs to
// another user. Zero and negative ids are ruled out because kill would address process groups with
// them.
bool ProcessAlive(long pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

}  // namespace

// stat follows links, so a symbolic or hard link to an input is recognised as that input. A name
// that does not exist yet matches nothing.
bool SameFile(const std::string& a, const std::string& b)
{
    if (!IsLocalName(a) || !IsLocalName(b))
        return false;
    struct stat sa, sb;
    if (::stat(LocalPath(a).c_str(), &sa) != 0 || ::stat(LocalPath(b).c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A rename onto the link itself would replace the link, so its destination is worked out first.
std::string FinalOutputName(const std::string& target)
{
    const std::string path = LocalPath(target);
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::error_code error;
        const fs::path resolved = fs::canonical(path, error);
        if (!error)
            return resolved.string();
        // A link to a file not there yet: the file it names is made, as for a live link.
        fs::path p = path;
        // The limit of 40 steps ends a loop of links that point at each other.
        for (int hops = 0; hops < 40 && fs::is_symlink(p, error); ++hops) {
            const fs::path next = fs::read_symlink(p, error);
            if (error)
                return path;
            // A relative link counts from the folder that holds it: /a/out.avi pointing to
            // ../b/x.avi gives /a/../b/x.avi, which weakly_canonical then shortens.
            p = next.is_absolute() ? next : p.parent_path() / next;
        }
        const fs::path whole = fs::weakly_canonical(p, error);
        return error ? p.string() : whole.string();
    }
    return path;
}

// Only the last extension moves behind the word: "a.tar.gz" becomes "a.tar.partial.gz".
std::string PartialOutputName(const std::string& final)
{
    const fs::path path(final);
    return (path.parent_path() / (path.stem().string() + ".partial" + path.extension().string())).string();
}

bool UsesTemporaryName(const std::string& target)
{
    if (!IsLocalName(target))
        return false;
    struct stat st;
    // A link to an absent file also reports ENOENT and so gets a temporary name. On other errors
    // the target is opened directly, and that open reports the failure.
    if (::stat(LocalPath(target).c_str(), &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

// The name is built beside the resolved target, not beside a link to it, so that the final rename
// stays within one folder.
std::string TemporaryOutputName(const std::string& target)
{
    static std::atomic<unsigned> counter{0};
    const fs::path path(FinalOutputName(target));
    std::string base = path.filename().string();
    // Shortening affects only the hidden name; the rename still uses the full one.
    if (base.size() > kBaseLimit)
        base.resize(kBaseLimit);
    const std::string name = "." + base + kMarker + std::to_string(::getpid()) + "-" + std::to_string(++counter) +
        kSuffix;
    return (path.parent_path() / name).string();
}

std::string JournalFolder()
{
    // A relative XDG_CACHE_HOME is passed over, as its specification asks.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
        return std::string(cache) + "/clipwright/partial";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.cache/clipwright/partial";
    // An empty result switches the journal off: the functions that use it return early.
    return {};
}

void JournalTemporary(const std::string& temporary)
{
    if (JournalFolder().empty())
        return;
    std::lock_guard lock(journalMutex);
    std::error_code ignored;
    fs::create_directories(JournalFolder(), ignored);
    // The path is stored as absolute because the next start may run in another working folder, and
    // RemoveLeftoverOutputs accepts only paths that begin with "/".
    std::ofstream(EntryPath(temporary)) << fs::absolute(temporary).string() << '\n';
}

void ForgetTemporary(const std::string& temporary)
{
    if (JournalFolder().empty())
        return;
    std::lock_guard lock(journalMutex);
    ::unlink(EntryPath(temporary).c_str());
}

// Goes through the journal entry by entry, skipping those whose process still runs. An entry of an
// ended process is removed even when its file is gone or was not accepted.
int RemoveLeftoverOutputs()
{
    const std::string folder = JournalFolder();
    if (folder.empty())
        return 0;
    std::lock_guard lock(journalMutex);
    static const std::regex entryName(R"((\d+)-\d+\.part)");
    int removed = 0;
    std::error_code error;
    // If the folder does not exist, the error code form gives an empty range, so the result is 0.
    for (const auto& item : fs::directory_iterator(folder, error)) {
        const std::string entry = item.path().filename().string();
        std::smatch match;
        if (!std::regex_match(entry, match, entryName))
            continue;
        const long pid = std::strtol(match[1].str().c_str(), nullptr, 10);
        if (pid == long(::getpid()) || ProcessAlive(pid))
            continue;  // still being written
        // The whole entry is the name (line breaks and all), with the line break written after it.
        std::ifstream in(item.path(), std::ios::binary);
        std::string path{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!path.empty() && path.back() == '\n')
            path.pop_back();
        // The journal is only a hint: a file is deleted only when its own name says it is ours.
        const std::string base = fs::path(path).filename().string();
        // For entry "123-1.part" the file's name must end in ".clipwright-123-1.part", start with
        // a dot and have at least one character between.
        const std::string tail = kMarker + entry;
        if (!path.empty() && path[0] == '/' && base.size() > tail.size() + 1 && base[0] == '.' &&
            base.compare(base.size() - tail.size(), tail.size(), tail) == 0) {
            struct stat st;
            // lstat does not follow links, so a symbolic link under that name is left alone.
            if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0)
                ++removed;
        }
        ::unlink(item.path().c_str());
    }
    return removed;
}

// The setting is split at its first colon, so the marker path may contain more of them. 600 waits
// of 100 ms make up the minute.
void PauseAtRenameForTests(const char* moment, const std::string& final)
{
    const char* setting = std::getenv("CLIPWRIGHT_TEST_PAUSE_RENAME");
    if (!setting)
        return;
    const std::string value = setting;
    const size_t colon = value.find(':');
    if (colon == std::string::npos || value.compare(0, colon, moment) != 0)
        return;
    const std::string marker = value.substr(colon + 1);
    std::ofstream(marker) << final << '\n';
    for (int i = 0; i < 600 && ::access(marker.c_str(), F_OK) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
