// Terminal keys for tests: terminal N's key is a fixed pattern made from N,
// so a base and the terminals a test starts, in this process or in another,
// agree without handing keys around. Fixtures only, never real keys.
#ifndef TEST_SUPPORT_TEST_KEYS_H
#define TEST_SUPPORT_TEST_KEYS_H

#include <cstdint>
#include <string>

#include "link/keys/secret_key.h"
#include "link/protocol/frame_key.h"

namespace test_support {

// Terminals 1 to this have a key in the key file tests write.
inline constexpr int32_t kKeyedTerminals = 512;

mesnet::keys::SecretKey testKey(int32_t terminal);
mesnet::protocol::FrameKey testFrameKey(int32_t terminal);

// Writes a key file at `path`, mode 0600, holding the test keys of the
// terminals 1 to `last`, and returns the path.
std::string writeTestKeys(const std::string& path, int32_t last = kKeyedTerminals);

} // namespace test_support

#endif
