// An SQLite file layer over the platform's own that writes a transaction's
// write-ahead log frames with one system call instead of two per page.
//
// SQLite appends each frame of a commit as two writes, its 24-byte header
// and then its page, so an order's commit (four pages: the order, two
// indexes, the terminal's mark) costs eight writes, and on this platform
// each costs about as much as all of SQLite's own work for the commit. This
// layer holds the frames of one transaction in memory and writes them
// together once the commit frame (the one whose header carries the
// database's size) has been appended, so the writes are done before SQLite
// publishes the commit to readers and before COMMIT returns: a commit that
// returned is in the log exactly as without this layer. Any other use of the
// log file (a read, a sync, a truncation, a write elsewhere) writes what is
// held first. Every other file passes straight through.
#ifndef MESNET_JOURNAL_WAL_BATCHING_VFS_H
#define MESNET_JOURNAL_WAL_BATCHING_VFS_H

namespace mesnet::journal {

// Registers the layer with SQLite the first time (not as the default) and
// returns its name, for sqlite3_open_v2. Thread-safe.
const char* walBatchingVfs();

} // namespace mesnet::journal

#endif
