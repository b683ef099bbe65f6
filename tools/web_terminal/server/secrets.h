// Random tokens and their hashes. Tokens travel as
// base64url without padding; codes and the manager's secret are kept only as
// hashes (BLAKE2b, 256 bits), which is enough for random 128-bit values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace web_terminal {

using Bytes = std::vector<uint8_t>;

Bytes randomBytes(std::size_t count);
std::string toBase64Url(std::span<const uint8_t> bytes);
std::optional<Bytes> fromBase64Url(std::string_view text);
// `count` random bytes as base64url.
std::string randomToken(std::size_t count);
Bytes hashToken(std::string_view token);
// Compares in constant time; different sizes never match.
bool sameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b);

// Whether `text` is `expected` in base64url, compared in constant time.
bool sameAsText(std::span<const uint8_t> expected, std::string_view text);

} // namespace web_terminal
