// Folders whose entries survive a power cut. A file's own fsync makes its
// contents durable, not the name that leads to it: a file created, renamed
// or removed, and a folder made, reach the disk with a sync of the folder
// that holds the name (fsync(2) on Linux says so). Until then a power cut
// may undo them even though the process saw them done.
#ifndef MESNET_PATHS_DURABLE_FOLDER_H
#define MESNET_PATHS_DURABLE_FOLDER_H

#include <sys/types.h>

#include <filesystem>
#include <system_error>

namespace mesnet::paths {

// Creates `folder` and the folders leading to it that are missing, each with
// `mode` (less the umask), syncing the parent of each one made. Returns the
// error of the first that could not be made (and makes no more), or none.
std::error_code makeDurableFolders(const std::filesystem::path& folder, mode_t mode);

// Syncs `folder`, so that the names created, renamed or removed in it
// survive a power cut. Returns the error when it could not.
std::error_code syncFolder(const std::filesystem::path& folder);

} // namespace mesnet::paths

#endif
