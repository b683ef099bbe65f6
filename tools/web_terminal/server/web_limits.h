// What the server takes from a phone, and how long it waits for it. The page holds
// itself to the same limits in page/limits.js; a test checks that both agree.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace web_terminal {

inline constexpr int64_t kMaxMessageBytes = 16384; // one WebSocket message
inline constexpr int kMaxItems = 101;              // the link's item limit per order
inline constexpr int32_t kMaxQuantity = 999;
inline constexpr int32_t kMaxTable = 9999;
inline constexpr int kMaxOrderIdLength = 64;
inline constexpr int kMaxTokenLength = 128; // codes, phone ids, proofs
inline constexpr std::chrono::seconds kHelloDeadline{10};
inline constexpr std::chrono::minutes kPairingCodeLife{15};
inline constexpr std::size_t kKeptMessages = 50; // the bar's latest messages, per terminal
inline constexpr int kSecretBytes = 32;
inline constexpr int kCodeBytes = 16;
inline constexpr int kNonceBytes = 16;
inline constexpr int kPhoneIdBytes = 16;
inline constexpr int kKeyBytes = 32; // an X25519 public key
// The version of the board's contract, which a screen's pair and hello name,
// and of the key agreement: a pairing made under it or later is kept.
inline constexpr int kProtocolVersion = 2;
// The version of the phone's contract, which a phone's pair and hello name:
// 3 since a phone is told when a station has its order ready. A page of an
// earlier one would miss those notices without a word, so it is told to reload.
inline constexpr int kPhoneVersion = 3;
// What every MAC of a pairing and a connection signs first, before its own
// label (docs/web-terminal.md).
inline constexpr std::string_view kPhoneLabel = "mesnet-web-v2 ";

// The order board: how far back an order unmarked stays on it.
inline constexpr std::chrono::hours kBoardHorizon{12};

} // namespace web_terminal
