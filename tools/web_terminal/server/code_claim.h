// A one-time pairing code claimed by the proof a phone or a screen makes
// with it. The code never travels: a pairing attempt carries only a proof
// of its transcript made under the code's key, so the code it stands for is
// found by trying each waiting one (few ever wait).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <variant>

#include "link/sqlite/sqlite.h"
#include "tools/web_terminal/server/pairing_store.h"
#include "tools/web_terminal/server/refusal.h"

namespace web_terminal {

// A proof of a transcript under a code's key: a phone's and a screen's are
// made with words of their own, so neither passes for the other.
using CodeProof = Bytes (*)(std::span<const uint8_t> codeKey, std::string_view transcript);

// Within the caller's transaction: steps `codes` (rows of a code's key and
// its expiry in ms, then any columns of the caller's) to the code whose key
// proves `attempt`, lets `readRow` read the rest of that row, and uses the
// code up with `dropCode` (bound to the key). Gives the code's key; refuses
// a code none proves ("pairing-used") and an expired one ("pairing-expired",
// used up all the same: the caller commits).
std::variant<Bytes, Refusal>
claimCode(mesnet::sqlite::Statement& codes, mesnet::sqlite::Statement& dropCode, CodeProof proof,
          const PairingAttempt& attempt, int64_t nowMs,
          const std::function<void(mesnet::sqlite::Statement&)>& readRow = {});

} // namespace web_terminal
