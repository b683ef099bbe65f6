/*
 * Creates missing folders from the topmost down, syncing each new one's parent before the next is
 * made, and reports failures as error codes.
 */
#include "link/paths/durable_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace mesnet::paths {
namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// The folder a relative name without a slash lies in.
std::filesystem::path folderOrHere(const std::filesystem::path& folder) {
    return folder.empty() ? std::filesystem::path(".") : folder;
}

} // namespace

std::error_code syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folderOrHere(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return lastError();
    std::error_code error;
    // The error is saved before close, which may overwrite errno.
    if (::fsync(fd) != 0)
        error = lastError();
    ::close(fd);
    return error;
}

std::error_code makeDurableFolders(const std::filesystem::path& folder, mode_t mode) {
    std::error_code ignored;
    if (folder.empty() || std::filesystem::is_directory(folder, ignored))
        return {};
    const std::filesystem::path parent = folder.parent_path();
    // The root is its own parent, so this test ends the recursion there.
    if (parent != folder)
        if (const auto error = makeDurableFolders(parent, mode))
            return error;
    // Another process may create the folder after the check above, so EEXIST counts as success.
    if (::mkdir(folder.c_str(), mode) != 0)
        return errno == EEXIST ? std::error_code{} : lastError();
    return syncFolder(parent);
}

} // namespace mesnet::paths
