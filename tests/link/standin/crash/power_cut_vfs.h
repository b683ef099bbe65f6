// A power cut for SQLite's files, as a test's file layer over the
// platform's own. Every write and truncation goes through to the real file
// at once, so the program sees its files as it always would; the layer also
// keeps, per file, an image of what the disk holds: the file as it was when
// first opened, with each write and truncation applied only when a sync of
// that file (through any connection) reaches it. A power cut is then the
// process killed with SIGKILL and every file replaced by its image.
//
// It is registered as SQLite's default file layer, so a layer over "the
// platform's files" that registers later (the journal's batching layer)
// passes its writes and syncs down to this one: the image shows what that
// layer has made durable, not merely what it has written.
//
// What it shows: a commit that returned under a setting that syncs is in the
// image, and one under a setting that does not may be lost. What it cannot
// show: a disk that keeps some unsynced writes and not others (torn pages,
// writes reordered), a disk or file system that acknowledges a sync it has
// not done, files created, renamed or deleted outside SQLite (a creation,
// rename or deletion counts as durable at once), and the shared-memory index
// (-shm), which SQLite rebuilds from the log after a power cut anyway.
#ifndef TESTS_LINK_CRASH_POWER_CUT_VFS_H
#define TESTS_LINK_CRASH_POWER_CUT_VFS_H

#include <string>

namespace crash_test {

// Registers the layer as SQLite's default, keeping the images in
// `imageFolder` (one per file name, so files of one folder only). Call
// before anything opens a database; once per process.
void registerPowerCutVfs(const std::string& imageFolder);

// After the process that registered the layer was killed: replaces the
// database `path`, its log (-wal) and rollback journal (-journal) by their
// images, removes the ones that have none and the shared-memory index
// (-shm), and empties `imageFolder` for the next run.
void cutPower(const std::string& imageFolder, const std::string& path);

} // namespace crash_test

#endif
