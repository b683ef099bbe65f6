#include "tests/support/small_disk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace test_support {
namespace {

bool writeFile(const char* path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out.flush());
}

// A mount namespace of this thread's own: as root directly, else inside a
// user namespace where this user is root.
std::string enterMountNamespace() {
    if (::unshare(CLONE_NEWNS) == 0)
        return {};
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return std::string("cannot make a mount namespace: ") + std::strerror(errno);
    if (!writeFile("/proc/self/setgroups", "deny") ||
        !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return "cannot map this user into a user namespace";
    return {};
}

} // namespace

SmallDisk::SmallDisk(const std::filesystem::path& folder, std::size_t bytes)
    : folder_(folder) {
    error_ = enterMountNamespace();
    if (!error_.empty())
        return;
    // Mounts made from here on stay in this namespace.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                ("size=" + std::to_string(bytes)).c_str()) != 0)
        error_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
}

SmallDisk::~SmallDisk() {
    if (available())
        ::umount2(folder_.c_str(), MNT_DETACH);
}

DiskFiller::DiskFiller(const std::filesystem::path& folder)
    : file_(folder / "filler") {
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::vector<char> block(4096, 'F');
    // Down to single bytes, so not even a part of a block is left.
    for (std::size_t size = block.size(); size > 0; size /= 2)
        while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
        }
    ::close(fd);
}

DiskFiller::~DiskFiller() {
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
}

} // namespace test_support
