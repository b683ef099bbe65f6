// The key file: every terminal's secret key, kept where only its owner can
// read it.
//
// Where it is: the path in the environment variable MESNET_KEYS; else
// $XDG_CONFIG_HOME/mesnet/terminals.keys when XDG_CONFIG_HOME is an absolute
// path; else $HOME/.config/mesnet/terminals.keys.
//
// Format: text, one line per terminal (lines end with "\n"; the last line
// may lack it):
//
//     # Secret keys of the order terminals.
//     3 5f0c9a1e...  (64 characters in all)
//     12 0be47d...
//
// - A key line is the terminal number, then one or more blanks, then the key
//   as 64 lowercase hexadecimal digits (0-9, a-f), the first byte first.
// - The terminal number is decimal, 1 to 2147483647; each terminal appears
//   once at most.
// - Blanks are spaces, tabs and carriage returns; they may also start and
//   end a line.
// - A line that is blank, or whose first character after any blanks is "#",
//   is ignored.
// - Anything else refuses the whole file: no key of it is used.
//
// A written file holds a comment line, then one key line per terminal in
// ascending order, each as "<terminal> <key>" with one space; comments of a
// file edited by hand are not kept.
//
// Safety: a key file that its group or others may read, write or execute is
// refused (its mode must allow nothing beyond 0600), whoever runs the
// program, root included. A file is written atomically: a new file, mode
// 0600, in the same folder, flushed to the disk, then renamed over the old
// one, so a reader sees the old keys or the new ones, never a part. Missing
// folders are created with mode 0700.
#ifndef MESNET_KEYS_KEY_FILE_H
#define MESNET_KEYS_KEY_FILE_H

#include <string>
#include <string_view>

#include "link/keys/secret_key.h"
#include "link/paths/user_file.h"

namespace mesnet::keys {

// The environment variable naming the key file.
inline constexpr const char* kKeysVariable = "MESNET_KEYS";

using Environment = paths::Environment;

// Where the key file is, by the rules above (an empty variable counts as
// unset); empty when no variable says where.
std::string keyFilePath(const Environment& environment);

// Reads the key file at `path`. A missing file holds no keys. Throws
// KeyError: Unsafe when its mode allows more than 0600 (the reason says
// "PATH is readable by others (mode 0644); run: chmod 600 PATH"), Unreadable
// when it cannot be read or is not a regular file, Malformed for the first
// line that breaks the format ("PATH:LINE: ...").
KeyTable readKeyFile(const std::string& path);

// Replaces the key file at `path` with `keys`, atomically, creating missing
// folders. Throws KeyError (Unwritable) when it cannot; the old file then
// stays as it was.
void writeKeyFile(const std::string& path, const KeyTable& keys);

// The text of a key file, and the keys of one; `source` names it in the
// reasons for refusing it. The file functions above use these; they read and
// write no files.
SecretText formatKeyText(const KeyTable& keys);
KeyTable parseKeyText(std::string_view text, std::string_view source);

} // namespace mesnet::keys

#endif
