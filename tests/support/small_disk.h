// A file system of a few megabytes for one test, to fill: a tmpfs mounted on
// a folder in a mount namespace of the calling thread's own, so nothing
// outside the test sees it, and a process the test forks writes to it too.
// Mounting needs CAP_SYS_ADMIN (root) or an unprivileged user namespace;
// where neither is allowed, available() says why.
#ifndef TEST_SUPPORT_SMALL_DISK_H
#define TEST_SUPPORT_SMALL_DISK_H

#include <cstddef>
#include <filesystem>
#include <string>

namespace test_support {

class SmallDisk {
public:
    SmallDisk(const std::filesystem::path& folder, std::size_t bytes);
    ~SmallDisk(); // unmounts
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool available() const { return error_.empty(); }
    const std::string& error() const { return error_; }

private:
    std::filesystem::path folder_;
    std::string error_;
};

// Takes every free block of the file system that holds `folder` with a file
// of its own, until destroyed: then the space is free again.
class DiskFiller {
public:
    explicit DiskFiller(const std::filesystem::path& folder);
    ~DiskFiller();
    DiskFiller(const DiskFiller&) = delete;
    DiskFiller& operator=(const DiskFiller&) = delete;

private:
    std::filesystem::path file_;
};

} // namespace test_support

#endif
