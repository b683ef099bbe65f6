// Why the server refuses a phone's message: a stable code a client acts on
// (and shows in its own words) and a reason in English for people reading
// logs. docs/web-terminal.md lists every code.
#pragma once

#include <string>

namespace web_terminal {

struct Refusal {
    std::string code;
    std::string reason;
    bool operator==(const Refusal&) const = default;
};

namespace refusal {
// The message itself: these close the socket before a hello, and answer
// only the message after one.
inline constexpr const char* kTooLarge = "too-large";
inline constexpr const char* kNotJson = "not-json";
inline constexpr const char* kUnknownType = "unknown-type";
inline constexpr const char* kBadField = "bad-field";
// The conversation: each closes the socket.
inline constexpr const char* kHelloFirst = "hello-first";
inline constexpr const char* kAlreadyPaired = "already-paired";
inline constexpr const char* kHelloTwice = "hello-twice";
inline constexpr const char* kNoHello = "no-hello";
inline constexpr const char* kWrongPath = "wrong-path";
inline constexpr const char* kBinary = "binary-message";
inline constexpr const char* kPairingUsed = "pairing-used";
inline constexpr const char* kPairingExpired = "pairing-expired";
inline constexpr const char* kNotPaired = "not-paired";
inline constexpr const char* kReplaced = "replaced";
inline constexpr const char* kRevoked = "revoked";
inline constexpr const char* kReload = "reload";
inline constexpr const char* kPairAgain = "pair-again";
inline constexpr const char* kNotAuthentic = "not-authentic";
// One order: answered with the order's id; the socket stays.
inline constexpr const char* kCannotStore = "cannot-store";
inline constexpr const char* kOrderIdTaken = "order-id-taken";
} // namespace refusal

// The WebSocket close code a refusal ends a socket with: 4001 when the same
// phone connected again, 4003 when it was revoked, 1008 (policy violated)
// for every other refusal.
inline int closeCodeOf(const Refusal& refusal) {
    if (refusal.code == refusal::kReplaced)
        return 4001;
    if (refusal.code == refusal::kRevoked)
        return 4003;
    return 1008;
}

} // namespace web_terminal
