// TSafeRemover: checked paths, then openat/unlinkat from the root down, never following a link.
#include "SafeRemover.h"

#include <cerrno>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The steps of an absolute path; empty when the path is relative, holds "." or "..", or is empty.
std::optional<std::vector<std::string>> Steps(const std::string& path)
{
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    std::vector<std::string> steps;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string step = path.substr(start, end - start);
        if (step == "." || step == "..")
            return std::nullopt;
        if (!step.empty())
            steps.push_back(step);
        start = end + 1;
    }
    return steps;
}

class TFd {
public:
    explicit TFd(int fd = -1) : fd_(fd) {}
    ~TFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    TFd& operator=(TFd&& other) noexcept
    {
        if (this != &other) {
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

TSafeRemover::TSafeRemover(std::string root) : root_(std::move(root))
{
    while (root_.size() > 1 && root_.back() == '/')
        root_.pop_back();
}

TSafeRemover::TResult TSafeRemover::RemoveFile(const std::string& path) const
{
    return Remove(path, TKind::File);
}

TSafeRemover::TResult TSafeRemover::RemoveEmptyFolder(const std::string& path) const
{
    return Remove(path, TKind::Folder);
}

TSafeRemover::TResult TSafeRemover::RemoveFolderAndEmptyParents(const std::string& path) const
{
    const auto rootSteps = Steps(root_);
    auto steps = Steps(path);
    if (!rootSteps || !steps)
        return rrRefused;
    const TResult first = RemoveEmptyFolder(path);
    if (first == rrRefused)
        return first;
    // Climb while above the root; a parent that is not empty ends nothing, as each is tried.
    while (steps->size() > rootSteps->size() + 1) {
        steps->pop_back();
        std::string parent;
        for (const std::string& step : *steps)
            parent += "/" + step;
        RemoveEmptyFolder(parent);
    }
    return first;
}

TSafeRemover::TResult TSafeRemover::Remove(const std::string& path, TKind kind) const
{
    const auto rootSteps = Steps(root_);
    const auto steps = Steps(path);
    if (!rootSteps || !steps || steps->size() <= rootSteps->size())
        return rrRefused;  // relative, odd, the root itself or above it
    for (size_t i = 0; i < rootSteps->size(); ++i) {
        if ((*steps)[i] != (*rootSteps)[i])
            return rrRefused;
    }

    TFd folder(::open(root_.c_str(), kFolderFlags));
    if (folder.get() < 0)
        return errno == ENOENT ? rrMissing : rrRefused;
    for (size_t i = rootSteps->size(); i + 1 < steps->size(); ++i) {
        TFd next(::openat(folder.get(), (*steps)[i].c_str(), kFolderFlags));
        if (next.get() < 0) {
            if (errno == ENOENT)
                return rrMissing;
            return rrRefused;  // a link (ELOOP), a file on the way (ENOTDIR), no right
        }
        folder = std::move(next);
    }

    const std::string& name = steps->back();
    struct stat info {};
    if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? rrMissing : rrFailed;
    int flags = 0;
    if (S_ISDIR(info.st_mode)) {
        if (kind == TKind::File)
            return rrRefused;  // a file entry never takes a folder with it
        flags = AT_REMOVEDIR;  // fails unless empty
    }
    if (::unlinkat(folder.get(), name.c_str(), flags) != 0)
        return errno == ENOENT ? rrMissing : rrFailed;
    return rrRemoved;
}
