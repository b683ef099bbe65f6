// A layer of SQLite's file system over the platform's: each file SQLite opens
// through the layer holds the layer's own part first and the platform's file
// after it, in the one allocation SQLite makes, and every call the layer does
// not take goes to the platform's file unchanged. A layer starts from
// forwardingMethods(), replaces the calls it takes, and registers itself
// with registerLayer().
#ifndef MESNET_SQLITE_FILE_LAYER_H
#define MESNET_SQLITE_FILE_LAYER_H

#include <sqlite3.h>

#include <array>
#include <cstddef>

namespace mesnet::sqlite::layer {

// The start of every layered file: a layer's own file struct begins with it.
struct LayeredFile {
    sqlite3_file base;   // first, so SQLite's pointer is the layer's
    sqlite3_file* below; // the platform's file, in the same allocation
};

inline sqlite3_file* below(sqlite3_file* file) {
    return reinterpret_cast<LayeredFile*>(file)->below;
}

// The bytes a layer's own part takes, rounded so that the platform's file
// after it is aligned.
template <typename OwnFile> constexpr int ownSize() {
    return static_cast<int>((sizeof(OwnFile) + 7) & ~std::size_t{7});
}

// Version 3 of the methods, each passing its call to the file below.
sqlite3_io_methods forwardingMethods();

// A layer's methods in versions 1 to 3: a file is given the version its
// platform file has, so SQLite calls none that the platform lacks.
class MethodsByVersion {
public:
    explicit MethodsByVersion(const sqlite3_io_methods& methods);
    const sqlite3_io_methods* forFileBelow(const sqlite3_file* below) const;

private:
    std::array<sqlite3_io_methods, 3> versions_;
};

// The platform's file system under a layer registered by registerLayer().
sqlite3_vfs* platform(sqlite3_vfs* layer);

// Opens `name` on the platform into the part of `file` after the layer's own
// `ownSize` bytes, and sets LayeredFile::below; file->pMethods stays null for
// the layer to set. Returns the platform's result: when the platform's file
// has no methods there is nothing to close, but on a failure with methods
// SQLite still closes the file, through the layer's methods.
int openBelow(sqlite3_vfs* layer, int ownSize, const char* name, sqlite3_file* file, int flags,
              int* outFlags);

// Fills `vfs` as a layer named `name` over the default file system, with the
// layer's open and, when given, its delete; every other call passes below.
// Registers it, as the default when `makeDefault`. Returns SQLite's result;
// SQLITE_ERROR when the platform's file system is missing or older than
// version 2.
int registerLayer(sqlite3_vfs& vfs, const char* name, int ownSize,
                  int (*open)(sqlite3_vfs*, const char*, sqlite3_file*, int, int*),
                  int (*remove)(sqlite3_vfs*, const char*, int) = nullptr,
                  bool makeDefault = false);

} // namespace mesnet::sqlite::layer

#endif
