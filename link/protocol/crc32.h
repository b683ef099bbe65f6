// CRC-32 as in IEEE 802.3 and zlib (reflected, polynomial 0xEDB88320,
// initial value and final XOR 0xFFFFFFFF): crc32("123456789") = 0xCBF43926.
#ifndef MESNET_PROTOCOL_CRC32_H
#define MESNET_PROTOCOL_CRC32_H

#include <cstdint>
#include <span>

namespace mesnet::protocol {

uint32_t crc32(std::span<const uint8_t> bytes);

} // namespace mesnet::protocol

#endif
