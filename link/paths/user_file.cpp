#include "link/paths/user_file.h"

namespace mesnet::paths {

std::string userFile(const Environment& environment, const char* named, BaseFolder folder,
                     const std::string& relative) {
    if (const char* file = environment(named); file && *file)
        return file;
    // A relative base folder is ignored: it would depend on where the
    // program happens to start.
    if (const char* base = environment(folder.variable); base && base[0] == '/')
        return std::string(base) + "/" + relative;
    if (const char* home = environment("HOME"); home && home[0] == '/')
        return std::string(home) + "/" + folder.underHome + "/" + relative;
    return {};
}

} // namespace mesnet::paths
