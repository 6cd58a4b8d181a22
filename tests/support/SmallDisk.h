// A small file system of its own for the life of the object (a tmpfs mounted on a folder), so a
// test can meet a real full disk (ENOSPC). Mounting needs root or CAP_SYS_ADMIN: Mounted() says
// whether it worked, and the test skips when not.
#pragma once

#include <sys/mount.h>

#include <string>

namespace testsupport {

class SmallDisk {
public:
    SmallDisk(const std::string& folder, unsigned kilobytes) : folder_(folder)
    {
        const std::string size = "size=" + std::to_string(kilobytes) + "k";
        mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

}  // namespace testsupport
