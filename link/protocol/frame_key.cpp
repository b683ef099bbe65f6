#include "link/protocol/frame_key.h"

#include <algorithm>
#include <stdexcept>

namespace mesnet::protocol {
namespace {

void ensureSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium cannot start: no random source");
}

} // namespace

FrameKey::FrameKey(std::span<const uint8_t, kFrameKeyBytes> secret) {
    ensureSodium();
    crypto_auth_hmacsha256_init(&prepared_, secret.data(), secret.size());
}

FrameKey::~FrameKey() {
    sodium_memzero(&prepared_, sizeof prepared_);
}

FrameKey::FrameKey(const FrameKey& other)
    : prepared_(other.prepared_) {}

FrameKey& FrameKey::operator=(const FrameKey& other) {
    prepared_ = other.prepared_;
    return *this;
}

FrameCode FrameKey::code(std::span<const uint8_t> data) const {
    crypto_auth_hmacsha256_state state = prepared_;
    crypto_auth_hmacsha256_update(&state, data.data(), data.size());
    std::array<uint8_t, crypto_auth_hmacsha256_BYTES> full;
    crypto_auth_hmacsha256_final(&state, full.data());
    FrameCode out;
    std::copy_n(full.begin(), out.size(), out.begin());
    sodium_memzero(&state, sizeof state);
    return out;
}

bool FrameKey::verifies(std::span<const uint8_t> data,
                        std::span<const uint8_t, kFrameCodeBytes> expected) const {
    const FrameCode computed = code(data);
    return sodium_memcmp(computed.data(), expected.data(), kFrameCodeBytes) == 0;
}

uint64_t randomNonce() {
    ensureSodium();
    uint64_t value = 0;
    while (value == 0)
        randombytes_buf(&value, sizeof value);
    return value;
}

} // namespace mesnet::protocol
