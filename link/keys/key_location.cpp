/*
 * Locates the key file by handing paths::userFile the overriding variable, configuration folder
 * and relative name.
 */
#include "link/keys/key_file.h"

namespace mesnet::keys {

std::string keyFilePath(const Environment& environment) {
    return paths::userFile(environment, kKeysVariable, paths::kConfigFolder,
                           "mesnet/terminals.keys");
}

} // namespace mesnet::keys
