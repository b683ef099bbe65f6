// Fixed keys for the codec's tests: frames written with one, read with the
// other, and bytes pinned in the tests are reproducible. They authenticate
// nothing outside the tests.
#ifndef MESNET_TESTS_UNIT_CODEC_KEYS_H
#define MESNET_TESTS_UNIT_CODEC_KEYS_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "link/protocol/frame_key.h"

namespace mesnet::test {

// The bytes 0x00, 0x01, ..., 0x1F.
inline std::array<uint8_t, protocol::kFrameKeyBytes> testSecret() {
    std::array<uint8_t, protocol::kFrameKeyBytes> secret{};
    for (std::size_t i = 0; i < secret.size(); ++i)
        secret[i] = static_cast<uint8_t>(i);
    return secret;
}

// The test key with its last bit changed.
inline std::array<uint8_t, protocol::kFrameKeyBytes> otherSecret() {
    auto secret = testSecret();
    secret.back() ^= 0x01;
    return secret;
}

inline const protocol::FrameKey& testKey() {
    static const protocol::FrameKey key(testSecret());
    return key;
}

inline const protocol::FrameKey& otherKey() {
    static const protocol::FrameKey key(otherSecret());
    return key;
}

} // namespace mesnet::test

#endif
