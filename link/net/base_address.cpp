/*
 * Turns the text of a base address into a checked IPv4 address and port. parseBaseAddress splits
 * the value and passes the pieces to parsePort and parseAddress, whose error text reaches its
 * caller unchanged. A piece that is not given keeps its default from BaseAddress.
 */
#include "link/net/base_address.h"

#include <asio/ip/address_v4.hpp>

#include <charconv>

namespace mesnet::net {
namespace {

bool allDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

} // namespace

bool isLoopbackAddress(const std::string& address) {
    asio::error_code error;
    const auto parsed = asio::ip::make_address_v4(address, error);
    return !error && parsed.is_loopback();
}

std::optional<uint16_t> parsePort(std::string_view text, std::string& error) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Empty text fails allDigits, a number too big for unsigned sets ec, and 0 or 65536 fails the
    // range.
    if (!allDigits(text) || ec != std::errc() || ptr != end || value < 1 || value > 65535) {
        error = "'" + std::string(text) + "' is not a port (1 to 65535)";
        return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

std::optional<std::string> parseAddress(std::string_view text, std::string& error) {
    const std::string address = text == "localhost" ? "127.0.0.1" : std::string(text);
    asio::error_code bad;
    asio::ip::make_address_v4(address, bad);
    if (bad) {
        error = "'" + std::string(text) + "' is not an IPv4 address";
        return std::nullopt;
    }
    return address;
}

std::optional<BaseAddress> parseBaseAddress(std::string_view value, std::string& error) {
    BaseAddress result;
    if (value.empty())
        return result;

    std::string_view host = value;
    std::optional<std::string_view> port;
    if (allDigits(value)) {
        host = {};
        port = value;
    } else if (const auto colon = value.rfind(':'); colon != std::string_view::npos) {
        host = value.substr(0, colon);
        port = value.substr(colon + 1);
        if (host.empty()) {
            error = "an address must come before ':'";
            return std::nullopt;
        }
    }
    if (port) {
        const auto parsed = parsePort(*port, error);
        if (!parsed)
            return std::nullopt;
        result.port = *parsed;
    }
    if (!host.empty()) {
        auto address = parseAddress(host, error);
        if (!address)
            return std::nullopt;
        result.address = std::move(*address);
    }
    return result;
}

} // namespace mesnet::net
