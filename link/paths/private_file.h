// Files that hold a secret (the terminals' keys, the web server's TLS key):
// only their owner may read or write them.
#ifndef MESNET_PATHS_PRIVATE_FILE_H
#define MESNET_PATHS_PRIVATE_FILE_H

#include <sys/types.h>

#include <string>

namespace mesnet::paths {

// Why a file of `mode` is not private to its owner, for example "PATH is
// readable by others (mode 0644); run: chmod 600 PATH"; empty when its mode
// allows nothing beyond 0600. Root may read any file, so the mode bits are
// what counts, not whether a read by others would succeed.
std::string exposedReason(const std::string& path, mode_t mode);

} // namespace mesnet::paths

#endif
