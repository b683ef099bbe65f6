// Where the base station listens: the loopback address and port named by the
// environment variable MESNET_BASE, or 127.0.0.1 and the default port.
//
//   MESNET_BASE=PORT          127.0.0.1, that port
//   MESNET_BASE=ADDRESS       that address, the default port
//   MESNET_BASE=ADDRESS:PORT  both
//
// ADDRESS is a dotted IPv4 address in 127.0.0.0/8 or "localhost"; PORT is
// 1 to 65535. Any other address is refused: frames carry no authentication
// yet, so the base must not be reachable from another machine.
#ifndef MESNET_STANDIN_BASE_ADDRESS_H
#define MESNET_STANDIN_BASE_ADDRESS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol.h"

namespace mesnet::base {

inline constexpr const char* kBaseVariable = "MESNET_BASE";

struct BaseAddress {
    std::string address = "127.0.0.1";
    uint16_t port = protocol::kDefaultPort;
    bool operator==(const BaseAddress&) const = default;
};

// Parses a value of MESNET_BASE; an empty value means the default. On
// failure returns nothing and says why in `error`.
std::optional<BaseAddress> parseBaseAddress(std::string_view value, std::string& error);

// True for 127.0.0.0/8 written as a dotted IPv4 address.
bool isLoopbackAddress(const std::string& address);

} // namespace mesnet::base

#endif
