// Where the simulated terminals take their keys from: exported lines
// (--key FILE, one terminal's line a file), or else the key file that the
// base on this machine reads (--keys FILE, MESNET_KEYS, or the user's
// configuration folder).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/keys/secret_key.h"
#include "link/paths/user_file.h"

namespace terminal_sim {

struct KeySource {
    std::vector<std::string> exportFiles;
    std::optional<std::string> keyFile;
    bool operator==(const KeySource&) const = default;
};

class SimKeys {
public:
    // Reads the keys. Throws mesnet::keys::KeyError (or std::runtime_error)
    // saying which file is wrong and why.
    static SimKeys load(const KeySource& source, const mesnet::paths::Environment& environment);

    // The key of a terminal. Throws std::runtime_error naming where it was
    // looked for and how to add it.
    const mesnet::keys::SecretKey& keyOf(std::int32_t terminal) const;

private:
    std::string where_; // what was read, for the reason of a missing key
    bool fromKeyFile_ = false;
    mesnet::keys::KeyTable keys_;
};

} // namespace terminal_sim
