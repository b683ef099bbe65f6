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
//
// What it guarantees, and the rules of SQLite it relies on:
// - A failed write never becomes a later success. When held frames cannot be
//   written (a full disk), they are lost, and the log fails every later
//   write, sync and truncation, and every read that reaches the lost frames,
//   with that error until SQLite ends the write transaction. SQLite marks
//   that end by releasing its write lock (the first of the database's
//   shared-memory locks, which this layer sees on the database file) and
//   then forgets every frame past the last commit, the lost ones among them.
//   A write-out at the commit fails the COMMIT, which SQLite then rolls
//   back; a write-out inside a read (frames spilled before the commit) may
//   fail only that statement, but the transaction can then never commit:
//   its COMMIT must write and sync the log. Under exclusive locking mode
//   SQLite takes no shared-memory locks, and the log keeps failing until
//   the connection is closed.
// - A kill: a COMMIT that returned had every frame of its transaction handed
//   to the kernel, so it survives the process ending at any instant.
// - A power cut: the layer keeps SQLite's order of writes and syncs. It
//   holds only frames appended by the transaction being written, and writes
//   them before any sync, truncation, read or other write of the log, so
//   every write SQLite made before a sync reaches the kernel before that
//   sync, as SQLite's recovery requires. With synchronous = FULL, SQLite
//   syncs the log after the commit frame and before COMMIT returns, so a
//   commit that returned survives losing power; with NORMAL it syncs the log
//   only before copying it back into the database, so the last commits may
//   be lost with the power (never a part of one: each frame is checksummed,
//   and recovery ends the log at the first frame that does not match).
//   Joining a frame's header and page into one write adds no torn-write case
//   SQLite's checksums do not already cover.
// How each is shown: a failed write by a disk the test fills inside a
// transaction (the shapes of wal_batching_vfs_test.cpp); a kill by the same
// shapes' writer killed the moment its commit returns; a power cut by the
// crash tests' power cut layer, which sits under this one and keeps only
// what was synced (power_cut_test.cpp).
#ifndef MESNET_JOURNAL_WAL_BATCHING_VFS_H
#define MESNET_JOURNAL_WAL_BATCHING_VFS_H

namespace mesnet::journal {

// Registers the layer with SQLite the first time (not as the default) and
// returns its name, for sqlite3_open_v2. Thread-safe.
const char* walBatchingVfs();

} // namespace mesnet::journal

#endif
