#include "tools/web_terminal/server/secrets.h"

#include <sodium.h>

#include <stdexcept>

namespace web_terminal {
namespace {

constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

void needSodium() {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
}

} // namespace

Bytes randomBytes(std::size_t count) {
    needSodium();
    Bytes bytes(count);
    randombytes_buf(bytes.data(), bytes.size());
    return bytes;
}

std::string toBase64Url(std::span<const uint8_t> bytes) {
    std::string text(sodium_base64_encoded_len(bytes.size(), kVariant), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), kVariant);
    text.resize(text.find('\0'));
    return text;
}

std::optional<Bytes> fromBase64Url(std::string_view text) {
    Bytes bytes(text.size() * 3 / 4 + 1);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                          &end, kVariant) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

std::string randomToken(std::size_t count) {
    return toBase64Url(randomBytes(count));
}

Bytes hashToken(std::string_view token) {
    needSodium();
    Bytes hash(crypto_generichash_BYTES);
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const uint8_t*>(token.data()),
                       token.size(), nullptr, 0);
    return hash;
}

bool sameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    return a.size() == b.size() && (a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0);
}

bool sameAsText(std::span<const uint8_t> expected, std::string_view text) {
    const std::optional<Bytes> given = fromBase64Url(text);
    return given && sameBytes(*given, expected);
}

} // namespace web_terminal
