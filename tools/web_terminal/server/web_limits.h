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
// What a phone's proof signs before the connection's nonce.
inline constexpr std::string_view kProofLabel = "mesnet-web-v1:";

// The order board: how often it looks at the journal, and how far back an
// order unmarked stays on it.
inline constexpr std::chrono::milliseconds kBoardPoll{150};
inline constexpr std::chrono::hours kBoardHorizon{12};

} // namespace web_terminal
