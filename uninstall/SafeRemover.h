// Removes files and empty folders inside one root folder only. Paths come from a text file that
// may have been tampered with, so every path is checked before anything is touched: it must be
// absolute, free of "." and ".." steps, and lie below the root; every folder on the way is opened
// without following links, so a link cannot lead outside; a link named by an entry is removed as
// a link. The root itself is never removed.
#pragma once

#include <string>

class TSafeRemover {
public:
    enum TResult {
        rrRemoved,
        rrMissing,    // nothing of that name
        rrRefused,    // outside the root, a relative or odd path, or a link on the way
        rrFailed,     // there, but could not be removed (a folder not empty, no right ...)
    };

    // root: an absolute folder path; it is taken as given (the caller canonicalises it).
    explicit TSafeRemover(std::string root);

    // Deletes a file or a link; refuses a folder.
    TResult RemoveFile(const std::string& path) const;
    // Removes a folder when it is empty; a link in its place is removed as a link.
    TResult RemoveEmptyFolder(const std::string& path) const;
    // Removes the folder, then each parent in turn while they are empty, never the root or above.
    TResult RemoveFolderAndEmptyParents(const std::string& path) const;

    const std::string& Root() const { return root_; }

private:
    enum class TKind { File, Folder };
    TResult Remove(const std::string& path, TKind kind) const;

    std::string root_;
};
