/*
 * Turns a listen setting into an address and port, refusing hosts outside loopback. The value is
 * split first, then the port is checked, then the host. Parts left out keep the defaults of
 * BaseAddress, and the error text is written only on failure.
 */
#include "base_address.h"

#include <asio/ip/address_v4.hpp>

#include <charconv>

#include "protocol.h"

namespace mesnet::base {
namespace {

std::optional<uint16_t> parsePort(std::string_view text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Parsing stops at the first non-digit, so "80x" leaves ptr short of end; 70000 parses but
    // fails the range.
    if (text.empty() || ec != std::errc() || ptr != end || value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

bool allDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

} // namespace

bool isLoopbackAddress(const std::string& address) {
    asio::error_code error;
    const auto parsed = asio::ip::make_address_v4(address, error);
    return !error && parsed.is_loopback();
}

std::optional<BaseAddress> parseBaseAddress(std::string_view value, std::string& error) {
    BaseAddress result;
    if (value.empty())
        return result;

    std::string_view host = value;
    if (allDigits(value)) {
        host = {};
        const auto port = parsePort(value);
        if (!port) {
            error = "port must be 1 to 65535";
            return std::nullopt;
        }
        result.port = *port;
    } else if (const auto colon = value.rfind(':'); colon != std::string_view::npos) {
        host = value.substr(0, colon);
        if (host.empty()) {
            error = "an address must come before ':'";
            return std::nullopt;
        }
        const auto port = parsePort(value.substr(colon + 1));
        if (!port) {
            error = "port must be 1 to 65535";
            return std::nullopt;
        }
        result.port = *port;
    }
    if (!host.empty()) {
        result.address = host == "localhost" ? "127.0.0.1" : std::string(host);
        asio::error_code bad;
        asio::ip::make_address_v4(result.address, bad);
        if (bad) {
            error = "'" + std::string(host) + "' is not an IPv4 address";
            return std::nullopt;
        }
        if (!isLoopbackAddress(result.address)) {
            error = "address " + result.address +
                    " refused: only loopback (127.0.0.0/8) until frames are authenticated";
            return std::nullopt;
        }
    }
    return result;
}

} // namespace mesnet::base
