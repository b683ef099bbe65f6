// The link's settings, read from the environment when radio_init opens the
// link. Every one has a default; a malformed value is refused with a reason,
// never guessed at.
//
//   MESNET_BASE             where the base listens (see base_address.h)
//   MESNET_KEYS             the terminals' key file (see key_file.h)
//   MESNET_JOURNAL          the order journal's file; default
//                           $XDG_STATE_HOME/mesnet/orders.sqlite3, where
//                           XDG_STATE_HOME defaults to ~/.local/state
//   MESNET_JOURNAL_SYNC     "full" (default): a committed order survives the
//                           machine losing power; "normal": only the process
//                           being killed
//   MESNET_JOURNAL_DAYS     days taken orders stay in the journal (default 30)
//   MESNET_TERMINAL_ORDERS  orders that may wait per terminal (default 32)
//   MESNET_DOWNLINK_BYTES   memory for frames waiting to go to terminals, all
//                           together (default 16777216)
#ifndef MESNET_STANDIN_SETTINGS_H
#define MESNET_STANDIN_SETTINGS_H

#include <optional>
#include <string>

#include "link/paths/user_file.h"
#include "link/standin/base_station.h"

namespace mesnet::base {

using Environment = paths::Environment;

struct Settings {
    std::optional<BaseOptions> options; // the defaults with the settings applied
    std::string error;                  // "NAME=value: reason" when a setting is refused
};

Settings readSettings(const Environment& environment);

} // namespace mesnet::base

#endif
