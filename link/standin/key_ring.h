// The keys the base serves terminals with: the key file's, read again when
// the file changes, so that a terminal added or removed while the console
// runs is served or refused within a second. Used on the network thread only.
#ifndef MESNET_STANDIN_KEY_RING_H
#define MESNET_STANDIN_KEY_RING_H

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "link/keys/secret_key.h"
#include "link/protocol/frame_key.h"

namespace mesnet::base {

class KeyRing {
public:
    // Reads the key file at `path`; a missing file (or an empty path) holds
    // no keys. Throws keys::KeyError when the file is unsafe or malformed.
    explicit KeyRing(std::string path);

    // The key of a terminal, or null: a terminal without one is not served.
    const protocol::FrameKey* find(int32_t terminal) const;
    // Whether a key file was there when the base started.
    bool present() const { return present_; }

    // Reads the file again when it changed since the last read, and returns
    // the terminals whose key was removed or replaced. A file that cannot be
    // used now is reported once, and the keys read before stay in use.
    std::vector<int32_t> refresh();

private:
    // What tells a changed file: a rewrite replaces it by a new one.
    struct Stamp {
        bool exists = false;
        uint64_t device = 0, inode = 0, size = 0;
        int64_t modifiedNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp stampOf(const std::string& path);
    void load(keys::KeyTable table);

    std::string path_;
    Stamp stamp_;
    bool present_ = false;
    bool failing_ = false;
    keys::KeyTable secrets_;
    std::unordered_map<int32_t, protocol::FrameKey> keys_;
};

} // namespace mesnet::base

#endif
