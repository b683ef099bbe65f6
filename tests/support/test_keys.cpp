#include "tests/support/test_keys.h"

#include "link/keys/key_file.h"

namespace test_support {

mesnet::keys::SecretKey testKey(int32_t terminal) {
    mesnet::keys::SecretKey key;
    auto bytes = key.bytes();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>((static_cast<uint32_t>(terminal) >> (8 * (i % 4))) + i);
    return key;
}

mesnet::protocol::FrameKey testFrameKey(int32_t terminal) {
    return mesnet::protocol::FrameKey(testKey(terminal).bytes());
}

std::string writeTestKeys(const std::string& path, int32_t last) {
    mesnet::keys::KeyTable table;
    for (int32_t terminal = 1; terminal <= last; ++terminal)
        table.emplace(terminal, testKey(terminal));
    mesnet::keys::writeKeyFile(path, table);
    return path;
}

} // namespace test_support
