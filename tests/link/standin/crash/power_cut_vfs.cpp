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

namespace crash_test {
namespace {

namespace fs = std::filesystem;

// A change to a file not yet synced: a write, or a truncation when
// `truncate` is set.
struct Change {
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
    if (images.count(name))
        return;
    const std::string path = imagePath(name);
    std::error_code error;
    if (!fs::exists(path) && fs::exists(name))
        fs::copy_file(name, path, error);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (error || fd < 0)
        fail("cannot start the image " + path);
    images[name].fd = fd;
}

void record(const std::string& name, Change change) {
    std::lock_guard lock(imagesMutex);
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

// SQLite allocates szOsFile bytes per open file: this layer's part first,
// the platform's file after it.
struct CutFile {
    sqlite3_file base;
    sqlite3_file* real;
    std::string* name; // null for a file without an image (temporary files)
};
constexpr int kOwnSize = static_cast<int>((sizeof(CutFile) + 7) & ~std::size_t{7});

CutFile* own(sqlite3_file* file) {
    return reinterpret_cast<CutFile*>(file);
}
sqlite3_file* real(sqlite3_file* file) {
    return own(file)->real;
}
sqlite3_vfs* platform(sqlite3_vfs* vfs) {
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

int fileClose(sqlite3_file* file) {
    const int rc = real(file)->pMethods->xClose(real(file));
    delete own(file)->name;
    own(file)->name = nullptr;
    return rc;
}
int fileRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
    return real(file)->pMethods->xRead(real(file), out, amount, offset);
}
int fileWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    const int rc = real(file)->pMethods->xWrite(real(file), data, amount, offset);
    if (rc == SQLITE_OK && own(file)->name) {
        const auto* bytes = static_cast<const uint8_t*>(data);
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
int fileSize(sqlite3_file* file, sqlite3_int64* size) {
    return real(file)->pMethods->xFileSize(real(file), size);
}
int fileLock(sqlite3_file* file, int level) {
    return real(file)->pMethods->xLock(real(file), level);
}
int fileUnlock(sqlite3_file* file, int level) {
    return real(file)->pMethods->xUnlock(real(file), level);
}
int fileCheckReservedLock(sqlite3_file* file, int* out) {
    return real(file)->pMethods->xCheckReservedLock(real(file), out);
}
int fileControl(sqlite3_file* file, int op, void* arg) {
    return real(file)->pMethods->xFileControl(real(file), op, arg);
}
int fileSectorSize(sqlite3_file* file) {
    return real(file)->pMethods->xSectorSize(real(file));
}
int fileDeviceCharacteristics(sqlite3_file* file) {
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
}
int fileShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    return real(file)->pMethods->xShmMap(real(file), region, size, extend, out);
}
int fileShmLock(sqlite3_file* file, int offset, int n, int flags) {
    return real(file)->pMethods->xShmLock(real(file), offset, n, flags);
}
void fileShmBarrier(sqlite3_file* file) {
    real(file)->pMethods->xShmBarrier(real(file));
}
int fileShmUnmap(sqlite3_file* file, int deleteFlag) {
    return real(file)->pMethods->xShmUnmap(real(file), deleteFlag);
}
int fileFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
    return real(file)->pMethods->xFetch(real(file), offset, amount, out);
}
int fileUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    return real(file)->pMethods->xUnfetch(real(file), offset, page);
}

constexpr sqlite3_io_methods kMethods = {
    3,
    fileClose,
    fileRead,
    fileWrite,
    fileTruncate,
    fileSync,
    fileSize,
    fileLock,
    fileUnlock,
    fileCheckReservedLock,
    fileControl,
    fileSectorSize,
    fileDeviceCharacteristics,
    fileShmMap,
    fileShmLock,
    fileShmBarrier,
    fileShmUnmap,
    fileFetch,
    fileUnfetch,
};

// A file is given the version of the methods its platform file has.
sqlite3_io_methods withVersion(int version) {
    sqlite3_io_methods methods = kMethods;
    methods.iVersion = version;
    return methods;
}
const sqlite3_io_methods kMethodsByVersion[] = {withVersion(1), withVersion(2), kMethods};

int vfsOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    CutFile* f = own(file);
    f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kOwnSize);
    f->name = nullptr;
    file->pMethods = nullptr;
    const bool imaged = name && (flags & SQLITE_OPEN_DELETEONCLOSE) == 0;
    if (imaged)
        startImage(name);
    const int rc = platform(vfs)->xOpen(platform(vfs), name, f->real, flags, outFlags);
    if (!f->real->pMethods)
        return rc;
    if (imaged)
        f->name = new std::string(name);
    file->pMethods = &kMethodsByVersion[std::clamp(f->real->pMethods->iVersion, 1, 3) - 1];
    return rc;
}

int vfsDelete(sqlite3_vfs* vfs, const char* name, int syncDir) {
    const int rc = platform(vfs)->xDelete(platform(vfs), name, syncDir);
    if (rc == SQLITE_OK)
        forget(name);
    return rc;
}
int vfsAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    return platform(vfs)->xAccess(platform(vfs), name, flags, out);
}
int vfsFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    return platform(vfs)->xFullPathname(platform(vfs), name, size, out);
}
void* vfsDlOpen(sqlite3_vfs* vfs, const char* name) {
    return platform(vfs)->xDlOpen(platform(vfs), name);
}
void vfsDlError(sqlite3_vfs* vfs, int size, char* out) {
    platform(vfs)->xDlError(platform(vfs), size, out);
}
void (*vfsDlSym(sqlite3_vfs* vfs, void* library, const char* symbol))(void) {
    return platform(vfs)->xDlSym(platform(vfs), library, symbol);
}
void vfsDlClose(sqlite3_vfs* vfs, void* library) {
    platform(vfs)->xDlClose(platform(vfs), library);
}
int vfsRandomness(sqlite3_vfs* vfs, int size, char* out) {
    return platform(vfs)->xRandomness(platform(vfs), size, out);
}
int vfsSleep(sqlite3_vfs* vfs, int micros) {
    return platform(vfs)->xSleep(platform(vfs), micros);
}
int vfsCurrentTime(sqlite3_vfs* vfs, double* out) {
    return platform(vfs)->xCurrentTime(platform(vfs), out);
}
int vfsGetLastError(sqlite3_vfs* vfs, int size, char* out) {
    return platform(vfs)->xGetLastError(platform(vfs), size, out);
}
int vfsCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
    return platform(vfs)->xCurrentTimeInt64(platform(vfs), out);
}

} // namespace

void registerPowerCutVfs(const std::string& folder) {
    static sqlite3_vfs vfs{};
    sqlite3_vfs* below = sqlite3_vfs_find(nullptr);
    if (!below || below->iVersion < 2)
        fail("the platform's file layer is missing or too old");
    fs::create_directories(folder);
    imageFolder = folder;
    vfs.iVersion = 2;
    vfs.szOsFile = kOwnSize + below->szOsFile;
    vfs.mxPathname = below->mxPathname;
    vfs.zName = "power-cut";
    vfs.pAppData = below;
    vfs.xOpen = vfsOpen;
    vfs.xDelete = vfsDelete;
    vfs.xAccess = vfsAccess;
    vfs.xFullPathname = vfsFullPathname;
    vfs.xDlOpen = vfsDlOpen;
    vfs.xDlError = vfsDlError;
    vfs.xDlSym = vfsDlSym;
    vfs.xDlClose = vfsDlClose;
    vfs.xRandomness = vfsRandomness;
    vfs.xSleep = vfsSleep;
    vfs.xCurrentTime = vfsCurrentTime;
    vfs.xGetLastError = vfsGetLastError;
    vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    if (sqlite3_vfs_register(&vfs, 1) != SQLITE_OK)
        fail("cannot register");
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
    for (const auto& entry : fs::directory_iterator(folder))
        fs::remove(entry.path());
}

} // namespace crash_test
