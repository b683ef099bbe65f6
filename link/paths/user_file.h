// Where the link keeps a user's files: a file named by an environment
// variable, else a file under one of the user's base folders (state for the
// order journal, configuration for the terminals' keys).
#ifndef MESNET_PATHS_USER_FILE_H
#define MESNET_PATHS_USER_FILE_H

#include <functional>
#include <string>

namespace mesnet::paths {

// Looks up one environment variable; null when it is not set.
using Environment = std::function<const char*(const char* name)>;

// One of the user's base folders: the variable that moves it, and where it
// is under the home folder otherwise.
struct BaseFolder {
    const char* variable;  // e.g. "XDG_STATE_HOME"
    const char* underHome; // e.g. ".local/state"
};
inline constexpr BaseFolder kStateFolder{"XDG_STATE_HOME", ".local/state"};
inline constexpr BaseFolder kConfigFolder{"XDG_CONFIG_HOME", ".config"};

// The file `named` names when it is set and not empty; else `relative` under
// the base folder, whose variable counts only when it holds an absolute
// path, else under HOME. Empty when nothing says where.
std::string userFile(const Environment& environment, const char* named, BaseFolder folder,
                     const std::string& relative);

} // namespace mesnet::paths

#endif
