// The key file on the disk: its mode checked before it is read, its folders
// created private, and each new version put in place by a rename.
#include "link/keys/key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "link/paths/durable_folder.h"
#include "link/paths/private_file.h"

namespace mesnet::keys {
namespace {

using Kind = KeyError::Kind;

[[noreturn]] void fail(Kind kind, const std::string& what, int error) {
    throw KeyError(kind, what + ": " + std::strerror(error));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }

private:
    int fd_;
};

void checkPrivate(const std::string& path, mode_t mode) {
    if (std::string reason = paths::exposedReason(path, mode); !reason.empty())
        throw KeyError(Kind::Unsafe, std::move(reason));
}

SecretText readAll(const std::string& path, int fd, std::size_t expected) {
    SecretText text;
    std::string& buffer = text.str();
    // Room for the whole file and one byte more, to see its end without
    // growing the buffer, which would leave a copy of the keys behind.
    buffer.resize(expected + 1);
    std::size_t size = 0;
    for (;;) {
        if (size == buffer.size())
            buffer.resize(2 * buffer.size());
        const ssize_t n = ::read(fd, buffer.data() + size, buffer.size() - size);
        if (n == 0)
            break;
        if (n < 0 && errno != EINTR)
            fail(Kind::Unreadable, "cannot read " + path, errno);
        if (n > 0)
            size += static_cast<std::size_t>(n);
    }
    buffer.resize(size);
    return text;
}

// Creates the folders leading to the key file, each 0700.
void makePrivateFolders(const std::filesystem::path& folder) {
    if (const auto error = paths::makeDurableFolders(folder, 0700))
        fail(Kind::Unwritable, "cannot create " + folder.string(), error.value());
}

void writeAll(const std::string& path, int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno != EINTR)
            fail(Kind::Unwritable, "cannot write " + path, errno);
        if (n > 0)
            done += static_cast<std::size_t>(n);
    }
}

// The new version of the file until it is renamed into place; removed when
// anything fails before that.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target) {
        const std::filesystem::path folder = target.parent_path();
        path_ = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
        fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
        if (fd_ < 0)
            fail(Kind::Unwritable,
                 "cannot create a file in " + (folder.empty() ? "." : folder.string()), errno);
    }
    ~TemporaryFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void write(const std::string& text) {
        // mkostemp makes it 0600 less the umask; the file is 0600 exactly.
        if (::fchmod(fd_, 0600) != 0)
            fail(Kind::Unwritable, "cannot set the mode of " + path_, errno);
        writeAll(path_, fd_, text);
        if (::fsync(fd_) != 0)
            fail(Kind::Unwritable, "cannot write " + path_, errno);
        if (::close(std::exchange(fd_, -1)) != 0)
            fail(Kind::Unwritable, "cannot write " + path_, errno);
    }

    void renameTo(const std::string& target) {
        if (::rename(path_.c_str(), target.c_str()) != 0)
            fail(Kind::Unwritable, "cannot replace " + target, errno);
        path_.clear();
    }

private:
    std::string path_;
    int fd_ = -1;
};

} // namespace

KeyTable readKeyFile(const std::string& path) {
    // Non-blocking, so a FIFO put in its place cannot hang the open.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return {};
        fail(Kind::Unreadable, "cannot read " + path, errno);
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        fail(Kind::Unreadable, "cannot read " + path, errno);
    if (!S_ISREG(status.st_mode))
        throw KeyError(Kind::Unreadable, "cannot read " + path + ": not a regular file");
    checkPrivate(path, status.st_mode);
    const SecretText text = readAll(path, fd.get(), static_cast<std::size_t>(status.st_size));
    return parseKeyText(text.str(), path);
}

void writeKeyFile(const std::string& path, const KeyTable& keys) {
    const std::filesystem::path target(path);
    makePrivateFolders(target.parent_path());
    TemporaryFile file(target);
    file.write(formatKeyText(keys).str());
    file.renameTo(path);
    // Makes the rename itself survive a power loss. The new file is in place
    // whether or not this succeeds, so a failure here is not reported.
    static_cast<void>(paths::syncFolder(target.parent_path()));
}

} // namespace mesnet::keys
