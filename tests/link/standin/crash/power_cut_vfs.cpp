/*
 * Passes SQLite's file calls on to the platform's layer and keeps a second copy of each named file
 * that lags behind until a sync. vfsOpen starts the image; successful writes and truncations queue
 * as changes under the file's name, and a successful sync plays them into the image in order. The
 * queues live in one locked map keyed by name, so all connections to a file share one image.
 * registerPowerCutVfs must run before the first open; cutPower works from the image folder alone,
 * since the map died with the process.
 */
#include "tests/link/standin/crash/power_cut_vfs.h"

#include <fcntl.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/sqlite/file_layer.h"

namespace crash_test {
namespace {

namespace fs = std::filesystem;

// A change to a file not yet synced: a write, or a truncation when
// `truncate` is set.
struct Change {
    // For a truncation this is the new size, and `bytes` stays empty.
    sqlite3_int64 offset = 0;
    std::vector<uint8_t> bytes;
    bool truncate = false;
};

// What the disk holds of one file: its image, and the changes a sync has not
// reached yet.
struct Image {
    int fd = -1;
    std::vector<Change> unsynced;
};

std::mutex imagesMutex;
std::string imageFolder;
std::map<std::string, Image> images; // by the name SQLite opened the file with

std::string imagePath(const std::string& name) {
    return (fs::path(imageFolder) / fs::path(name).filename()).string();
}

void fail(const std::string& what) {
    throw std::runtime_error("power cut layer: " + what);
}

// The image of a file being opened: the file as it is now, the first time.
void startImage(const std::string& name) {
    std::lock_guard lock(imagesMutex);
    // A later open must not copy again: by then the real file may hold writes that no sync has
    // reached.
    if (images.count(name))
        return;
    const std::string path = imagePath(name);
    std::error_code error;
    if (!fs::exists(path) && fs::exists(name))
        fs::copy_file(name, path, error);
    // O_CREAT gives a file that does not exist yet an empty image, so what is written to it counts
    // only from its first sync on.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (error || fd < 0)
        fail("cannot start the image " + path);
    images[name].fd = fd;
}

void record(const std::string& name, Change change) {
    std::lock_guard lock(imagesMutex);
    // A name without an image is skipped, as when the file was deleted while a connection still
    // had it open.
    if (const auto found = images.find(name); found != images.end())
        found->second.unsynced.push_back(std::move(change));
}

// A sync of any connection's file reaches every change to that file.
void applyUnsynced(const std::string& name) {
    std::lock_guard lock(imagesMutex);
    const auto found = images.find(name);
    if (found == images.end())
        return;
    Image& image = found->second;
    // Order matters: a write of 4096 bytes at offset 4096 followed by a truncation to 4096 must
    // leave 4096 bytes, not 8192.
    for (const Change& change : image.unsynced) {
        const bool done =
            change.truncate ? ::ftruncate(image.fd, change.offset) == 0
                            : ::pwrite(image.fd, change.bytes.data(), change.bytes.size(),
                                       change.offset) == static_cast<ssize_t>(change.bytes.size());
        if (!done)
            fail("cannot update the image of " + name);
    }
    image.unsynced.clear();
}

void forget(const std::string& name) {
    std::lock_guard lock(imagesMutex);
    if (const auto found = images.find(name); found != images.end()) {
        ::close(found->second.fd);
        images.erase(found);
    }
    std::error_code ignored;
    fs::remove(imagePath(name), ignored);
}

// This layer's part of each file SQLite opens through it (see file_layer.h).
struct CutFile {
    mesnet::sqlite::layer::LayeredFile layered; // first: the platform's file is below it
    std::string* name; // null for a file without an image (temporary files)
};
// Goes to both registerLayer and openBelow, which have to agree on where the platform's file
// starts behind a CutFile.
constexpr int kOwnSize = mesnet::sqlite::layer::ownSize<CutFile>();

CutFile* own(sqlite3_file* file) {
    return reinterpret_cast<CutFile*>(file);
}
sqlite3_file* real(sqlite3_file* file) {
    return mesnet::sqlite::layer::below(file);
}

// Frees the name but leaves the image and its unsynced changes in the map, so a sync through
// another connection still reaches them.
int fileClose(sqlite3_file* file) {
    const int rc = real(file)->pMethods->xClose(real(file));
    delete own(file)->name;
    own(file)->name = nullptr;
    return rc;
}
int fileWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    const int rc = real(file)->pMethods->xWrite(real(file), data, amount, offset);
    if (rc == SQLITE_OK && own(file)->name) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        // Copies the data, because SQLite's buffer is valid only during the call.
        record(*own(file)->name, Change{offset, {bytes, bytes + amount}, false});
    }
    return rc;
}
int fileTruncate(sqlite3_file* file, sqlite3_int64 size) {
    const int rc = real(file)->pMethods->xTruncate(real(file), size);
    if (rc == SQLITE_OK && own(file)->name)
        record(*own(file)->name, Change{size, {}, true});
    return rc;
}
int fileSync(sqlite3_file* file, int flags) {
    const int rc = real(file)->pMethods->xSync(real(file), flags);
    if (rc == SQLITE_OK && own(file)->name)
        applyUnsynced(*own(file)->name);
    return rc;
}

const sqlite3_io_methods& methods() {
    static const sqlite3_io_methods all = [] {
        sqlite3_io_methods m = mesnet::sqlite::layer::forwardingMethods();
        m.xClose = fileClose;
        m.xWrite = fileWrite;
        m.xTruncate = fileTruncate;
        m.xSync = fileSync;
        return m;
    }();
    return all;
}

int vfsOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    static const mesnet::sqlite::layer::MethodsByVersion byVersion(methods());
    CutFile* f = own(file);
    f->name = nullptr;
    const bool imaged = name && (flags & SQLITE_OPEN_DELETEONCLOSE) == 0;
    if (imaged)
        startImage(name);
    const int rc = mesnet::sqlite::layer::openBelow(vfs, kOwnSize, name, file, flags, outFlags);
    // Without methods below, SQLite will not call xClose, so return before allocating the name
    // that fileClose frees. With methods set, xClose follows even when `rc` is an error.
    if (!real(file)->pMethods)
        return rc;
    if (imaged)
        f->name = new std::string(name);
    file->pMethods = byVersion.forFileBelow(real(file));
    return rc;
}

// Drops the image together with its unsynced changes, so a new file of the same name starts
// afresh.
int vfsDelete(sqlite3_vfs* vfs, const char* name, int syncDir) {
    sqlite3_vfs* platform = mesnet::sqlite::layer::platform(vfs);
    const int rc = platform->xDelete(platform, name, syncDir);
    if (rc == SQLITE_OK)
        forget(name);
    return rc;
}

} // namespace

void registerPowerCutVfs(const std::string& folder) {
    // Static because SQLite keeps the pointer after registration.
    static sqlite3_vfs vfs{};
    fs::create_directories(folder);
    imageFolder = folder;
    if (mesnet::sqlite::layer::registerLayer(vfs, "power-cut", kOwnSize, vfsOpen, vfsDelete,
                                             true) != SQLITE_OK)
        fail("cannot register over the platform's file layer");
}

void cutPower(const std::string& folder, const std::string& path) {
    for (const char* suffix : {"", "-wal", "-journal"}) {
        const fs::path file = path + suffix;
        const fs::path image = fs::path(folder) / file.filename();
        if (fs::exists(image))
            fs::copy_file(image, file, fs::copy_options::overwrite_existing);
        else
            fs::remove(file);
    }
    fs::remove(path + "-shm");
    // Empty the folder only after the copies above; an image left behind would be taken by
    // startImage as the state of the next run's file.
    for (const auto& entry : fs::directory_iterator(folder))
        fs::remove(entry.path());
}

} // namespace crash_test
