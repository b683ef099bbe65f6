#include "key_file.h"

namespace mesnet::keys {

std::string keyFilePath(const Environment& environment) {
    const auto value = [&environment](const char* name) {
        const char* v = environment(name);
        return std::string(v ? v : "");
    };
    if (std::string keys = value(kKeysVariable); !keys.empty())
        return keys;
    // The base directory specification ignores a relative value.
    if (const std::string config = value("XDG_CONFIG_HOME"); config.starts_with('/'))
        return config + "/mesnet/terminals.keys";
    if (const std::string home = value("HOME"); home.starts_with('/'))
        return home + "/.config/mesnet/terminals.keys";
    return {};
}

} // namespace mesnet::keys
