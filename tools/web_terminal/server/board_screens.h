// Which screens may show the order board: one-time pairing codes made by
// `web-terminal pair-board`, and the tokens of paired screens. A screen is
// paired by a code or by the manager's secret; from then on it shows its
// token. Codes and tokens are kept only as hashes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/sqlite/sqlite.h"

namespace web_terminal {

class BoardScreens {
public:
    explicit BoardScreens(mesnet::sqlite::Database& db)
        : db_(db) {}

    // A new one-time code, valid kPairingCodeLife from now.
    std::string makeCode(int64_t nowMs);
    // Uses the code up and gives the new screen's token; nothing when the
    // code is unknown, used or expired.
    std::optional<std::string> pairWithCode(std::string_view code, int64_t nowMs);
    // A new screen's token, for a screen the manager's secret opened.
    std::string pairScreen(int64_t nowMs);
    bool isScreen(std::string_view token);
    // Refuses every paired screen from now on; how many there were.
    int revokeAll();

private:
    mesnet::sqlite::Database& db_;
};

} // namespace web_terminal
