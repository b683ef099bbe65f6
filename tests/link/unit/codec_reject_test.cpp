// The codec on malformed datagrams: each case starts from a good encoded
// frame, changes some bytes, and expects the one reason the base counts it
// under. Where the case aims past the checksum, the CRC is computed again so
// that the later check is the one that fires.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crc32.h"
#include "protocol.h"

namespace {

namespace p = mesnet::protocol;
using Bytes = std::vector<uint8_t>;

// Offsets into the payload-bearing frames below (header is 6 bytes).
constexpr std::size_t kTypeAt = 3;
constexpr std::size_t kLengthAt = 4;
constexpr std::size_t kOrderItemCountAt = 6 + 12 + 4 + 4 * p::kItemCount;
constexpr std::size_t kChunkFirstAt = 34;
constexpr std::size_t kChunkLastAt = 38;
constexpr std::size_t kChunkIndexAt = 42;
constexpr std::size_t kChunkCountAt = 44;
constexpr std::size_t kChunkEntriesAt = 46;
constexpr std::size_t kChunkSlotAt = 48; // of entry 0; each entry is 20 bytes
constexpr std::size_t kMessageTextSizeAt = 34;

// An encoded frame being damaged.
class Datagram {
public:
    explicit Datagram(const p::Frame& frame)
        : bytes_(p::encode(frame)) {}

    // Writes a big-endian value of `size` bytes.
    Datagram& set(std::size_t offset, uint64_t value, int size) {
        for (int i = size - 1; i >= 0; --i, value >>= 8)
            bytes_.at(offset + static_cast<std::size_t>(i)) = static_cast<uint8_t>(value);
        return *this;
    }
    Datagram& flip(std::size_t offset) {
        bytes_.at(offset) ^= 0x01;
        return *this;
    }
    // Grows or shrinks the payload at its end, keeping the header length right.
    Datagram& resizePayload(std::ptrdiff_t delta, uint8_t fill = 0) {
        const auto trailer = bytes_.end() - static_cast<std::ptrdiff_t>(p::kTrailerSize);
        if (delta >= 0)
            bytes_.insert(trailer, static_cast<std::size_t>(delta), fill);
        else
            bytes_.erase(trailer + delta, trailer);
        return set(kLengthAt, bytes_.size() - p::kHeaderSize - p::kTrailerSize, 2);
    }
    Datagram& truncate(std::size_t size) {
        bytes_.resize(size);
        return *this;
    }
    Datagram& append(std::size_t count) {
        bytes_.insert(bytes_.end(), count, 0);
        return *this;
    }
    // Computes the CRC again over what precedes it.
    Datagram& reseal() {
        const std::size_t covered = bytes_.size() - p::kTrailerSize;
        return set(covered, p::crc32(std::span(bytes_).first(covered)), 4);
    }
    Bytes bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

p::OrderBody order(int32_t itemCount, std::size_t items) {
    p::OrderBody body;
    body.parts[p::kItemCount] = itemCount;
    body.items.resize(items, {5, 1});
    return body;
}

p::PluChunk chunk(std::size_t entries) {
    p::PluChunk c;
    c.link = {{1, 2}, 3, 4};
    c.first = 100;
    c.last = 200;
    c.index = 0;
    c.count = 2;
    for (std::size_t i = 0; i < entries; ++i)
        c.entries.push_back({100 + static_cast<int32_t>(i), {}});
    return c;
}

p::Message message(std::size_t textSize) {
    p::Message m;
    m.link = {{1, 2}, 3, 4};
    m.text.assign(textSize, 'T');
    return m;
}

const p::Register kRegister{{7, 8}};
const p::OrderAck kOrderAck{{7, 8}, 9};

struct Malformed {
    std::string label;
    Bytes datagram;
    p::Reject reason;
};

void PrintTo(const Malformed& c, std::ostream* os) {
    *os << c.label;
}

std::vector<Malformed> malformed() {
    using R = p::Reject;
    const Datagram reg(kRegister);
    const Datagram chunk2(chunk(2));
    std::vector<Malformed> cases = {
        {"Empty", {}, R::Truncated},
        {"ShorterThanHeaderAndCrc", Datagram(reg).truncate(9).bytes(), R::Truncated},
        {"Over1472", Datagram(message(1024)).resizePayload(409).reseal().bytes(), R::Oversized},

        {"MagicFirstByte", Datagram(reg).flip(0).bytes(), R::BadMagic},
        {"MagicSwapped", Datagram(reg).set(0, 0x4E4D, 2).reseal().bytes(), R::BadMagic},
        {"VersionZero", Datagram(reg).set(2, 0, 1).reseal().bytes(), R::BadVersion},
        {"VersionTwo", Datagram(reg).set(2, 2, 1).reseal().bytes(), R::BadVersion},
        {"VersionFF", Datagram(reg).set(2, 0xFF, 1).reseal().bytes(), R::BadVersion},

        {"CutByOneByte", Datagram(reg).truncate(21).bytes(), R::LengthMismatch},
        {"ByteAfterCrc", Datagram(reg).append(1).bytes(), R::LengthMismatch},
        {"LengthFieldOneMore", Datagram(reg).set(kLengthAt, 13, 2).reseal().bytes(),
         R::LengthMismatch},
        {"LengthFieldOneLess", Datagram(reg).set(kLengthAt, 11, 2).reseal().bytes(),
         R::LengthMismatch},

        {"PayloadBitFlipped", Datagram(reg).flip(10).bytes(), R::BadChecksum},
        {"HeaderTypeFlipped", Datagram(reg).flip(kTypeAt).bytes(), R::BadChecksum},
        {"CrcBitFlipped", Datagram(reg).flip(21).bytes(), R::BadChecksum},

        {"TypeZero", Datagram(reg).set(kTypeAt, 0x00, 1).reseal().bytes(), R::UnknownType},
        {"TypeAfterLeave", Datagram(reg).set(kTypeAt, 0x05, 1).reseal().bytes(), R::UnknownType},
        {"Type7F", Datagram(reg).set(kTypeAt, 0x7F, 1).reseal().bytes(), R::UnknownType},
        {"Type80", Datagram(reg).set(kTypeAt, 0x80, 1).reseal().bytes(), R::UnknownType},
        {"TypeAfterOffAir", Datagram(reg).set(kTypeAt, 0x87, 1).reseal().bytes(), R::UnknownType},
        {"TypeFF", Datagram(reg).set(kTypeAt, 0xFF, 1).reseal().bytes(), R::UnknownType},

        {"HeaderOnly", Datagram(reg).resizePayload(-12).reseal().bytes(), R::BadPayload},
        {"RegisterOneByteLong", Datagram(reg).resizePayload(1).reseal().bytes(), R::BadPayload},
        {"RegisterRetypedOrderAck", Datagram(reg).set(kTypeAt, 0x82, 1).reseal().bytes(),
         R::BadPayload},
        {"OrderAckRetypedRegister", Datagram(kOrderAck).set(kTypeAt, 0x01, 1).reseal().bytes(),
         R::BadPayload},
        {"DownlinkAckOneByteShort", Datagram(p::DownlinkAck{}).resizePayload(-1).reseal().bytes(),
         R::BadPayload},
        {"OffAirOneByteLong", Datagram(p::OffAir{}).resizePayload(1).reseal().bytes(),
         R::BadPayload},
        {"ClearDownloadOneByteShort",
         Datagram(p::ClearDownload{}).resizePayload(-1).reseal().bytes(), R::BadPayload},

        {"OrderCountAboveItems",
         Datagram(p::Order{{1, 1}, 1, order(2, 2)}).set(kOrderItemCountAt, 3, 4).reseal().bytes(),
         R::BadPayload},
        {"OrderCountBelowItems",
         Datagram(p::Order{{1, 1}, 1, order(2, 2)}).set(kOrderItemCountAt, 1, 4).reseal().bytes(),
         R::BadPayload},
        {"OrderCountZeroWithItem",
         Datagram(p::Order{{1, 1}, 1, order(1, 1)}).set(kOrderItemCountAt, 0, 4).reseal().bytes(),
         R::BadPayload},
        {"OrderCountNegativeWithItem",
         Datagram(p::Order{{1, 1}, 1, order(1, 1)})
             .set(kOrderItemCountAt, 0xFFFFFFFF, 4)
             .reseal()
             .bytes(),
         R::BadPayload},
        {"Order102ItemsOnWire",
         Datagram(p::Order{{1, 1}, 1, order(102, 101)}).resizePayload(8).reseal().bytes(),
         R::BadPayload},
        {"OrderHalfAnItem",
         Datagram(p::Order{{1, 1}, 1, order(1, 1)}).resizePayload(-4).reseal().bytes(),
         R::BadPayload},

        {"ChunkEntryCountAboveEntries",
         Datagram(chunk2).set(kChunkEntriesAt, 3, 2).reseal().bytes(), R::BadPayload},
        {"ChunkEntryCountBelowEntries",
         Datagram(chunk2).set(kChunkEntriesAt, 1, 2).reseal().bytes(), R::BadPayload},
        {"ChunkPartialEntry", Datagram(chunk2).resizePayload(-1).reseal().bytes(), R::BadPayload},
        {"MessageTextSizeAboveText",
         Datagram(message(4)).set(kMessageTextSizeAt, 5, 2).reseal().bytes(), R::BadPayload},
        {"MessageTextSizeBelowText",
         Datagram(message(4)).set(kMessageTextSizeAt, 3, 2).reseal().bytes(), R::BadPayload},

        // A count whose data is missing altogether: the payload ends right
        // after the count.
        {"OrderItemCountWithNoItems",
         Datagram(p::Order{{1, 1}, 1, order(0, 0)}).set(kOrderItemCountAt, 3, 4).reseal().bytes(),
         R::BadPayload},
        {"ChunkEntryCountWithNoEntries",
         Datagram(chunk(0)).set(kChunkEntriesAt, 2, 2).reseal().bytes(), R::BadPayload},
        {"MessageTextSizeWithNoText",
         Datagram(message(0)).set(kMessageTextSizeAt, 32, 2).reseal().bytes(), R::BadPayload},

        {"ChunkIndexAtCount", Datagram(chunk2).set(kChunkIndexAt, 2, 2).reseal().bytes(),
         R::BadChunk},
        {"ChunkIndexAboveCount", Datagram(chunk2).set(kChunkIndexAt, 0xFFFF, 2).reseal().bytes(),
         R::BadChunk},
        {"ChunkCountZero", Datagram(chunk2).set(kChunkCountAt, 0, 2).reseal().bytes(), R::BadChunk},
        {"ChunkFirstAfterLast", Datagram(chunk(0)).set(kChunkFirstAt, 201, 4).reseal().bytes(),
         R::BadChunk},
        {"ChunkSlotBelowFirst", Datagram(chunk2).set(kChunkSlotAt, 99, 4).reseal().bytes(),
         R::BadChunk},
        {"ChunkSlotAboveLast", Datagram(chunk2).set(kChunkSlotAt + 20, 201, 4).reseal().bytes(),
         R::BadChunk},
        {"ChunkLastBelowSlot", Datagram(chunk2).set(kChunkLastAt, 100, 4).reseal().bytes(),
         R::BadChunk},
        {"ChunkSlotRepeated", Datagram(chunk2).set(kChunkSlotAt + 20, 100, 4).reseal().bytes(),
         R::BadChunk},
        {"ChunkSlotsDescending", Datagram(chunk2).set(kChunkSlotAt, 150, 4).reseal().bytes(),
         R::BadChunk},
        // 48 good entries and a 49th at slot 148, ascending and in range.
        {"Chunk49Entries",
         Datagram(chunk(48))
             .resizePayload(20)
             .set(kChunkEntriesAt, 49, 2)
             .set(kChunkSlotAt + 48 * 20, 148, 4)
             .reseal()
             .bytes(),
         R::BadChunk},

        {"MessageText1025",
         Datagram(message(1024))
             .resizePayload(1, 'T')
             .set(kMessageTextSizeAt, 1025, 2)
             .reseal()
             .bytes(),
         R::TextTooLong},
        // 1472 bytes, the largest datagram allowed: not oversized, its text is what is wrong.
        {"Datagram1472LongText",
         Datagram(message(0))
             .resizePayload(1432, 'T')
             .set(kMessageTextSizeAt, 1432, 2)
             .reseal()
             .bytes(),
         R::TextTooLong},
    };
    return cases;
}

class CodecReject : public testing::TestWithParam<Malformed> {};

TEST_P(CodecReject, NamesTheReason) {
    const Malformed& c = GetParam();
    const p::Decoded decoded = p::decode(c.datagram);
    EXPECT_FALSE(decoded.ok);
    EXPECT_EQ(decoded.reason, c.reason)
        << "got " << p::toString(decoded.reason) << ", expected " << p::toString(c.reason);
}

INSTANTIATE_TEST_SUITE_P(Datagrams, CodecReject, testing::ValuesIn(malformed()),
                         [](const auto& info) { return info.param.label; });

TEST(RejectName, EveryReasonHasItsOwn) {
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < p::kRejectCount; ++i) {
        const std::string_view name = p::toString(static_cast<p::Reject>(i));
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name;
        EXPECT_NE(name, "unknown reason");
        names.push_back(name);
    }
}

} // namespace
