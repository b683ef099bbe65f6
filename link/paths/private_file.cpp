#include "link/paths/private_file.h"

#include <sys/stat.h>

#include <cstdio>

namespace mesnet::paths {
namespace {

// "readable by others", "writable by its group", ...: the widest access the
// mode grants beyond its owner.
std::string exposure(mode_t mode) {
    const bool others = (mode & S_IRWXO) != 0;
    const mode_t bits = others ? (mode & S_IRWXO) : (mode & S_IRWXG) >> 3;
    const char* how = (bits & 4) ? "readable" : (bits & 2) ? "writable" : "executable";
    return std::string(how) + (others ? " by others" : " by its group");
}

} // namespace

std::string exposedReason(const std::string& path, mode_t mode) {
    if ((mode & (S_IRWXG | S_IRWXO)) == 0)
        return {};
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode & 07777));
    return path + " is " + exposure(mode) + " (mode " + octal + "); run: chmod 600 " + path;
}

} // namespace mesnet::paths
