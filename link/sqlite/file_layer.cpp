/*
 * Builds a SQLite file system that sits on top of another one. Registration records the platform's
 * sqlite3_vfs in the layer's pAppData and reserves room for both file structs; opening then places
 * the platform's file behind the layer's own part and keeps a pointer to it. The forwarders follow
 * these two links to pass a call down with its arguments and result unchanged.
 */
#include "link/sqlite/file_layer.h"

#include <algorithm>

namespace mesnet::sqlite::layer {
namespace {

// The file below supplies the method and is also its argument: the platform's method expects its
// own struct there, not the layer's. The other file forwarders follow the same rule.
int fileClose(sqlite3_file* file) {
    return below(file)->pMethods->xClose(below(file));
}
int fileRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
    return below(file)->pMethods->xRead(below(file), out, amount, offset);
}
int fileWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    return below(file)->pMethods->xWrite(below(file), data, amount, offset);
}
int fileTruncate(sqlite3_file* file, sqlite3_int64 size) {
    return below(file)->pMethods->xTruncate(below(file), size);
}
int fileSync(sqlite3_file* file, int flags) {
    return below(file)->pMethods->xSync(below(file), flags);
}
int fileSize(sqlite3_file* file, sqlite3_int64* size) {
    return below(file)->pMethods->xFileSize(below(file), size);
}
int fileLock(sqlite3_file* file, int level) {
    return below(file)->pMethods->xLock(below(file), level);
}
int fileUnlock(sqlite3_file* file, int level) {
    return below(file)->pMethods->xUnlock(below(file), level);
}
int fileCheckReservedLock(sqlite3_file* file, int* out) {
    return below(file)->pMethods->xCheckReservedLock(below(file), out);
}
int fileControl(sqlite3_file* file, int op, void* arg) {
    return below(file)->pMethods->xFileControl(below(file), op, arg);
}
int fileSectorSize(sqlite3_file* file) {
    return below(file)->pMethods->xSectorSize(below(file));
}
int fileDeviceCharacteristics(sqlite3_file* file) {
    return below(file)->pMethods->xDeviceCharacteristics(below(file));
}
// The shared-memory calls from here on belong to version 2 of the methods, and the two fetch calls
// to version 3. A file whose platform is older is given a lower iVersion, so SQLite does not call
// them.
int fileShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    return below(file)->pMethods->xShmMap(below(file), region, size, extend, out);
}
int fileShmLock(sqlite3_file* file, int offset, int n, int flags) {
    return below(file)->pMethods->xShmLock(below(file), offset, n, flags);
}
void fileShmBarrier(sqlite3_file* file) {
    below(file)->pMethods->xShmBarrier(below(file));
}
int fileShmUnmap(sqlite3_file* file, int deleteFlag) {
    return below(file)->pMethods->xShmUnmap(below(file), deleteFlag);
}
int fileFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
    return below(file)->pMethods->xFetch(below(file), offset, amount, out);
}
int fileUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    return below(file)->pMethods->xUnfetch(below(file), offset, page);
}

// The file system calls likewise hand the platform its own sqlite3_vfs, not the layer's.
int vfsDelete(sqlite3_vfs* vfs, const char* name, int syncDir) {
    return platform(vfs)->xDelete(platform(vfs), name, syncDir);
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

sqlite3_io_methods forwardingMethods() {
    // Filled by position, so the order must match sqlite3_io_methods; the leading 3 is iVersion.
    return {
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
}

// Makes three copies that differ only in iVersion: index 0 holds version 1, index 2 version 3.
MethodsByVersion::MethodsByVersion(const sqlite3_io_methods& methods) {
    for (int version = 1; version <= 3; ++version) {
        versions_[version - 1] = methods;
        versions_[version - 1].iVersion = version;
    }
}

// Needs a file whose pMethods the platform has set. A version above 3 is clamped: 4 becomes 3 and
// picks index 2. The pointer leads into this object, which must outlive the files that use it.
const sqlite3_io_methods* MethodsByVersion::forFileBelow(const sqlite3_file* below) const {
    return &versions_[std::clamp(below->pMethods->iVersion, 1, 3) - 1];
}

sqlite3_vfs* platform(sqlite3_vfs* layer) {
    return static_cast<sqlite3_vfs*>(layer->pAppData);
}

// `ownSize` must be the value given to registerLayer, which sized the allocation. With 24 and a
// platform file of 120 bytes, SQLite allocates 144 and the platform's file starts at byte 24.
int openBelow(sqlite3_vfs* layer, int ownSize, const char* name, sqlite3_file* file, int flags,
              int* outFlags) {
    auto* layered = reinterpret_cast<LayeredFile*>(file);
    layered->below = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + ownSize);
    // Cleared before the open, since SQLite calls xClose after a failed open whenever pMethods is
    // set.
    file->pMethods = nullptr;
    return platform(layer)->xOpen(platform(layer), name, layered->below, flags, outFlags);
}

// SQLite keeps the addresses of `vfs` and `name`, so both must last as long as the registration.
int registerLayer(sqlite3_vfs& vfs, const char* name, int ownSize,
                  int (*open)(sqlite3_vfs*, const char*, sqlite3_file*, int, int*),
                  int (*remove)(sqlite3_vfs*, const char*, int), bool makeDefault) {
    // Null asks for the current default; when that is itself a layer, the new one stacks on top of
    // it.
    sqlite3_vfs* platformVfs = sqlite3_vfs_find(nullptr);
    if (!platformVfs || platformVfs->iVersion < 2 || !platformVfs->xCurrentTimeInt64)
        return SQLITE_ERROR;
    vfs = {};
    // Version 2 ends at xCurrentTimeInt64, so SQLite does not look at the system-call methods of
    // version 3, which stay null.
    vfs.iVersion = 2;
    vfs.szOsFile = ownSize + platformVfs->szOsFile;
    vfs.mxPathname = platformVfs->mxPathname;
    vfs.zName = name;
    vfs.pAppData = platformVfs;
    vfs.xOpen = open;
    vfs.xDelete = remove ? remove : vfsDelete;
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
    return sqlite3_vfs_register(&vfs, makeDefault ? 1 : 0);
}

} // namespace mesnet::sqlite::layer
