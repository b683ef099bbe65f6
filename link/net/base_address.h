// Where the base station listens: the address and port named by the
// environment variable MESNET_BASE, or 127.0.0.1 and the default port.
//
//   MESNET_BASE=PORT          127.0.0.1, that port
//   MESNET_BASE=ADDRESS       that address, the default port
//   MESNET_BASE=ADDRESS:PORT  both
//
// ADDRESS is a dotted IPv4 address or "localhost"; PORT is 1 to 65535. The
// base listens off loopback (an interface's address, or 0.0.0.0 for all)
// only when it has the terminals' keys.
//
// The library reads MESNET_BASE by these rules, and programs that reach the
// base (the terminal simulator) read it and their own address options by the
// same ones, so both sides agree on where the base is and on every reason a
// value is refused.
#ifndef MESNET_NET_BASE_ADDRESS_H
#define MESNET_NET_BASE_ADDRESS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/protocol/protocol.h"

namespace mesnet::net {

inline constexpr const char* kBaseVariable = "MESNET_BASE";

struct BaseAddress {
    std::string address = "127.0.0.1";
    uint16_t port = protocol::kDefaultPort;
    bool operator==(const BaseAddress&) const = default;
};

// Parses a value of MESNET_BASE; an empty value means the default. On
// failure returns nothing and says why in `error`.
std::optional<BaseAddress> parseBaseAddress(std::string_view value, std::string& error);

// The ADDRESS part alone: "localhost" given as 127.0.0.1. On failure
// returns nothing and says why in `error`.
std::optional<std::string> parseAddress(std::string_view text, std::string& error);

// The PORT part alone: 1 to 65535 in decimal digits.
std::optional<uint16_t> parsePort(std::string_view text, std::string& error);

// True for 127.0.0.0/8 written as a dotted IPv4 address.
bool isLoopbackAddress(const std::string& address);

} // namespace mesnet::net

#endif
