// Random tokens and their hashes. Tokens travel as base64url without
// padding; the manager's secret is kept only as a hash (BLAKE2b, 256 bits),
// which is enough for a random value of 256 bits. (Pairing codes are kept as
// the keys they stand for: phone_crypto.h.)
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
