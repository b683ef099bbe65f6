// The codec on malformed datagrams: each case starts from a good encoded
// frame, changes some bytes, and expects the one reason the base counts it
// under. Where the case aims past the checksum, the CRC is computed again so
// that the code decides; where it aims past the code, the code is computed
// again with the key as well, so that the checks of the fields decide. And
// any one bit changed in an authentic frame, its CRC made right again, is
// refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "link/protocol/crc32.h"
#include "link/protocol/protocol.h"
#include "tests/link/protocol/codec_keys.h"

namespace {

namespace p = mesnet::protocol;
using mesnet::test::otherKey;
using mesnet::test::testKey;
using Bytes = std::vector<uint8_t>;

// Offsets into the frames below (header is 6 bytes).
constexpr std::size_t kTypeAt = 3;
constexpr std::size_t kLengthAt = 4;
constexpr std::size_t kFieldsAt = p::kHeaderSize;
constexpr std::size_t kOrderItemCountAt = kFieldsAt + 12 + 8 + 4 + 4 * p::kItemCount;
constexpr std::size_t kChunkFirstAt = 34;
constexpr std::size_t kChunkLastAt = 38;
constexpr std::size_t kChunkIndexAt = 42;
constexpr std::size_t kChunkCountAt = 44;
constexpr std::size_t kChunkEntriesAt = 46;
constexpr std::size_t kChunkSlotAt = 48; // of entry 0; each entry is 20 bytes
constexpr std::size_t kMessageTextSizeAt = 34;
// A Register: 28 bytes of fields and the code.
constexpr std::size_t kRegisterSize = p::kHeaderSize + 28 + p::kCodeSize + p::kTrailerSize;

// An encoded frame being damaged: its payload is its fields, then its code.
class Datagram {
public:
    explicit Datagram(const p::Frame& frame, const p::FrameKey& key = testKey())
        : bytes_(p::encode(frame, key)) {}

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
    // Grows or shrinks the fields at their end, before the code, keeping the
    // header length right.
    Datagram& resizeFields(std::ptrdiff_t delta, uint8_t fill = 0) {
        const auto code =
            bytes_.end() - static_cast<std::ptrdiff_t>(p::kCodeSize + p::kTrailerSize);
        if (delta >= 0)
            bytes_.insert(code, static_cast<std::size_t>(delta), fill);
        else
            bytes_.erase(code + delta, code);
        return fixLength();
    }
    // Grows the fields until the whole datagram is `size` bytes.
    Datagram& growTo(std::size_t size, uint8_t fill = 0) {
        return resizeFields(static_cast<std::ptrdiff_t>(size - bytes_.size()), fill);
    }
    // Keeps the first `size` bytes of the payload, too few for a code.
    Datagram& cutPayloadTo(std::size_t size) {
        bytes_.erase(bytes_.begin() + static_cast<std::ptrdiff_t>(p::kHeaderSize + size),
                     bytes_.end() - static_cast<std::ptrdiff_t>(p::kTrailerSize));
        return fixLength();
    }
    Datagram& truncate(std::size_t size) {
        bytes_.resize(size);
        return *this;
    }
    Datagram& append(std::size_t count) {
        bytes_.insert(bytes_.end(), count, 0);
        return *this;
    }
    // Computes the CRC again over what precedes it: the code then decides.
    Datagram& reseal() {
        const std::size_t covered = bytes_.size() - p::kTrailerSize;
        return set(covered, p::crc32(std::span(bytes_).first(covered)), 4);
    }
    // Computes the code again with the key, then the CRC: the checks of the
    // fields then decide.
    Datagram& resign(const p::FrameKey& key = testKey()) {
        const std::size_t signedSize = bytes_.size() - p::kCodeSize - p::kTrailerSize;
        const p::FrameCode code = key.code(std::span(bytes_).first(signedSize));
        std::copy(code.begin(), code.end(),
                  bytes_.begin() + static_cast<std::ptrdiff_t>(signedSize));
        return reseal();
    }
    Bytes bytes() const { return bytes_; }

private:
    Datagram& fixLength() {
        return set(kLengthAt, bytes_.size() - p::kHeaderSize - p::kTrailerSize, 2);
    }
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

const p::Register kRegister{{7, 8}, 9, 10};
const p::Leave kLeave{{7, 8}, 9};
const p::OrderAck kOrderAck{{7, 8}, 9, 10};
const p::RegisterAck kRegisterAck{{7, 8}, 9, 10, 30000};

// A Register of the first version of the protocol, as its terminals sent it:
// terminal 0x01020304, session 0x05060708090A0B0C, no nonce, no code.
const Bytes kVersion1Register = {
    0x4D, 0x4E, 0x01, 0x01, 0x00, 0x0C,             // header: version 1, Register, 12 bytes
    0x01, 0x02, 0x03, 0x04,                         // terminal
    0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, // session
    0x56, 0xFC, 0x1E, 0x1C,                         // CRC-32
};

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
        {"Over1472", Datagram(message(1024)).growTo(p::kMaxDatagram + 1).reseal().bytes(),
         R::Oversized},

        {"MagicFirstByte", Datagram(reg).flip(0).bytes(), R::BadMagic},
        {"MagicSwapped", Datagram(reg).set(0, 0x4E4D, 2).reseal().bytes(), R::BadMagic},
        {"VersionZero", Datagram(reg).set(2, 0, 1).reseal().bytes(), R::BadVersion},
        {"VersionOne", Datagram(reg).set(2, 1, 1).resign().bytes(), R::BadVersion},
        {"VersionOneRegister", kVersion1Register, R::BadVersion},
        {"VersionTwo", Datagram(reg).set(2, 2, 1).resign().bytes(), R::BadVersion},
        {"VersionFour", Datagram(reg).set(2, 4, 1).resign().bytes(), R::BadVersion},
        {"VersionFF", Datagram(reg).set(2, 0xFF, 1).reseal().bytes(), R::BadVersion},

        {"CutByOneByte", Datagram(reg).truncate(kRegisterSize - 1).bytes(), R::LengthMismatch},
        {"ByteAfterCrc", Datagram(reg).append(1).bytes(), R::LengthMismatch},
        {"LengthFieldOneMore", Datagram(reg).set(kLengthAt, 45, 2).reseal().bytes(),
         R::LengthMismatch},
        {"LengthFieldOneLess", Datagram(reg).set(kLengthAt, 43, 2).reseal().bytes(),
         R::LengthMismatch},

        // The CRC is checked before the code: a datagram damaged on the way is
        // counted as such, however authentic it was.
        {"FieldBitFlipped", Datagram(reg).flip(10).bytes(), R::BadChecksum},
        {"CodeBitFlipped", Datagram(reg).flip(kRegisterSize - 5).bytes(), R::BadChecksum},
        {"HeaderTypeFlipped", Datagram(reg).flip(kTypeAt).bytes(), R::BadChecksum},
        {"CrcBitFlipped", Datagram(reg).flip(kRegisterSize - 1).bytes(), R::BadChecksum},

        {"TypeZero", Datagram(reg).set(kTypeAt, 0x00, 1).reseal().bytes(), R::UnknownType},
        {"TypeAfterLeave", Datagram(reg).set(kTypeAt, 0x05, 1).reseal().bytes(), R::UnknownType},
        {"Type7F", Datagram(reg).set(kTypeAt, 0x7F, 1).reseal().bytes(), R::UnknownType},
        {"Type80", Datagram(reg).set(kTypeAt, 0x80, 1).reseal().bytes(), R::UnknownType},
        {"TypeAfterOffAir", Datagram(reg).set(kTypeAt, 0x87, 1).reseal().bytes(), R::UnknownType},
        {"TypeFF", Datagram(reg).set(kTypeAt, 0xFF, 1).reseal().bytes(), R::UnknownType},

        // Too short for a terminal number and a code: refused before any key.
        {"HeaderOnly", Datagram(reg).cutPayloadTo(0).reseal().bytes(), R::BadPayload},
        {"Payload19", Datagram(reg).cutPayloadTo(19).reseal().bytes(), R::BadPayload},

        // The code covers the header: a frame retyped is no longer authentic.
        {"RegisterAckRetypedOrderAck",
         Datagram(kRegisterAck).set(kTypeAt, 0x82, 1).reseal().bytes(), R::BadCode},
        {"RegisterRetypedDownlinkAck", Datagram(reg).set(kTypeAt, 0x03, 1).reseal().bytes(),
         R::BadCode},
        {"SignedWithAnotherKey", Datagram(kRegister, otherKey()).bytes(), R::BadCode},
        // A forged frame is refused by its code before its fields are read, so
        // a forger learns nothing of the fields' checks.
        {"ForgedWithBadCount",
         Datagram(message(4), otherKey()).set(kMessageTextSizeAt, 5, 2).resign(otherKey()).bytes(),
         R::BadCode},
        {"ForgedTooShortForItsType", Datagram(reg).resizeFields(-1).resign(otherKey()).bytes(),
         R::BadCode},
        // Only the terminal number and the code: authentic, but no Register.
        {"TerminalAndCodeOnly", Datagram(reg).resizeFields(-24).resign().bytes(), R::BadPayload},
        {"RegisterPaddingNotZero", Datagram(reg).set(kFieldsAt + 24, 1, 4).resign().bytes(),
         R::BadPayload},

        {"RegisterOneByteLong", Datagram(reg).resizeFields(1).resign().bytes(), R::BadPayload},
        {"LeaveRetypedRegister", Datagram(kLeave).set(kTypeAt, 0x01, 1).resign().bytes(),
         R::BadPayload},
        {"OrderAckRetypedLeave", Datagram(kOrderAck).set(kTypeAt, 0x04, 1).resign().bytes(),
         R::BadPayload},
        {"DownlinkAckOneByteShort", Datagram(p::DownlinkAck{}).resizeFields(-1).resign().bytes(),
         R::BadPayload},
        {"OffAirOneByteLong", Datagram(p::OffAir{}).resizeFields(1).resign().bytes(),
         R::BadPayload},
        {"ClearDownloadOneByteShort",
         Datagram(p::ClearDownload{}).resizeFields(-1).resign().bytes(), R::BadPayload},

        {"OrderCountAboveItems",
         Datagram(p::Order{{1, 1}, 1, 1, order(2, 2)})
             .set(kOrderItemCountAt, 3, 4)
             .resign()
             .bytes(),
         R::BadPayload},
        {"OrderCountBelowItems",
         Datagram(p::Order{{1, 1}, 1, 1, order(2, 2)})
             .set(kOrderItemCountAt, 1, 4)
             .resign()
             .bytes(),
         R::BadPayload},
        {"OrderCountZeroWithItem",
         Datagram(p::Order{{1, 1}, 1, 1, order(1, 1)})
             .set(kOrderItemCountAt, 0, 4)
             .resign()
             .bytes(),
         R::BadPayload},
        {"OrderCountNegativeWithItem",
         Datagram(p::Order{{1, 1}, 1, 1, order(1, 1)})
             .set(kOrderItemCountAt, 0xFFFFFFFF, 4)
             .resign()
             .bytes(),
         R::BadPayload},
        {"Order102ItemsOnWire",
         Datagram(p::Order{{1, 1}, 1, 1, order(102, 101)}).resizeFields(8).resign().bytes(),
         R::BadPayload},
        {"OrderHalfAnItem",
         Datagram(p::Order{{1, 1}, 1, 1, order(1, 1)}).resizeFields(-4).resign().bytes(),
         R::BadPayload},

        {"ChunkEntryCountAboveEntries",
         Datagram(chunk2).set(kChunkEntriesAt, 3, 2).resign().bytes(), R::BadPayload},
        {"ChunkEntryCountBelowEntries",
         Datagram(chunk2).set(kChunkEntriesAt, 1, 2).resign().bytes(), R::BadPayload},
        {"ChunkPartialEntry", Datagram(chunk2).resizeFields(-1).resign().bytes(), R::BadPayload},
        {"MessageTextSizeAboveText",
         Datagram(message(4)).set(kMessageTextSizeAt, 5, 2).resign().bytes(), R::BadPayload},
        {"MessageTextSizeBelowText",
         Datagram(message(4)).set(kMessageTextSizeAt, 3, 2).resign().bytes(), R::BadPayload},

        // A count whose data is missing altogether: the fields end right
        // after the count.
        {"OrderItemCountWithNoItems",
         Datagram(p::Order{{1, 1}, 1, 1, order(0, 0)})
             .set(kOrderItemCountAt, 3, 4)
             .resign()
             .bytes(),
         R::BadPayload},
        {"ChunkEntryCountWithNoEntries",
         Datagram(chunk(0)).set(kChunkEntriesAt, 2, 2).resign().bytes(), R::BadPayload},
        {"MessageTextSizeWithNoText",
         Datagram(message(0)).set(kMessageTextSizeAt, 32, 2).resign().bytes(), R::BadPayload},

        {"ChunkIndexAtCount", Datagram(chunk2).set(kChunkIndexAt, 2, 2).resign().bytes(),
         R::BadChunk},
        {"ChunkIndexAboveCount", Datagram(chunk2).set(kChunkIndexAt, 0xFFFF, 2).resign().bytes(),
         R::BadChunk},
        {"ChunkCountZero", Datagram(chunk2).set(kChunkCountAt, 0, 2).resign().bytes(), R::BadChunk},
        {"ChunkFirstAfterLast", Datagram(chunk(0)).set(kChunkFirstAt, 201, 4).resign().bytes(),
         R::BadChunk},
        {"ChunkSlotBelowFirst", Datagram(chunk2).set(kChunkSlotAt, 99, 4).resign().bytes(),
         R::BadChunk},
        {"ChunkSlotAboveLast", Datagram(chunk2).set(kChunkSlotAt + 20, 201, 4).resign().bytes(),
         R::BadChunk},
        {"ChunkLastBelowSlot", Datagram(chunk2).set(kChunkLastAt, 100, 4).resign().bytes(),
         R::BadChunk},
        {"ChunkSlotRepeated", Datagram(chunk2).set(kChunkSlotAt + 20, 100, 4).resign().bytes(),
         R::BadChunk},
        {"ChunkSlotsDescending", Datagram(chunk2).set(kChunkSlotAt, 150, 4).resign().bytes(),
         R::BadChunk},
        // 48 good entries and a 49th at slot 148, ascending and in range.
        {"Chunk49Entries",
         Datagram(chunk(48))
             .resizeFields(20)
             .set(kChunkEntriesAt, 49, 2)
             .set(kChunkSlotAt + 48 * 20, 148, 4)
             .resign()
             .bytes(),
         R::BadChunk},

        {"MessageText1025",
         Datagram(message(1024))
             .resizeFields(1, 'T')
             .set(kMessageTextSizeAt, 1025, 2)
             .resign()
             .bytes(),
         R::TextTooLong},
        // 1472 bytes, the largest datagram allowed: not oversized, its text is what is wrong.
        {"Datagram1472LongText",
         Datagram(message(0))
             .growTo(p::kMaxDatagram, 'T')
             .set(kMessageTextSizeAt, 1416, 2)
             .resign()
             .bytes(),
         R::TextTooLong},
    };
    return cases;
}

class CodecReject : public testing::TestWithParam<Malformed> {};

TEST_P(CodecReject, NamesTheReason) {
    const Malformed& c = GetParam();
    const p::Decoded decoded = p::decode(c.datagram, testKey());
    EXPECT_FALSE(decoded.ok);
    EXPECT_EQ(decoded.reason, c.reason)
        << "got " << p::toString(decoded.reason) << ", expected " << p::toString(c.reason);
}

INSTANTIATE_TEST_SUITE_P(Datagrams, CodecReject, testing::ValuesIn(malformed()),
                         [](const auto& info) { return info.param.label; });

// One frame of each type, each bit of it changed in turn with its CRC made
// right again: the code (or a check of the header before it) refuses every one.
struct Authentic {
    std::string label;
    p::Frame frame;
};

void PrintTo(const Authentic& c, std::ostream* os) {
    *os << c.label;
}

std::vector<Authentic> oneOfEachType() {
    return {
        {"Register", kRegister},
        {"Order", p::Order{{7, 8}, 9, 10, order(2, 2)}},
        {"DownlinkAck", p::DownlinkAck{{7, 8}, 9, 10}},
        {"Leave", kLeave},
        {"RegisterAck", kRegisterAck},
        {"OrderAck", kOrderAck},
        {"PluChunk", chunk(2)},
        {"Message", message(4)},
        {"ClearDownload", p::ClearDownload{{{7, 8}, 9, 10}}},
        {"OffAir", p::OffAir{{7, 8}, 9}},
    };
}

class CodecBitFlip : public testing::TestWithParam<Authentic> {};

TEST_P(CodecBitFlip, EveryBitUnderTheCrcIsCaughtOnceTheCrcIsRight) {
    const Bytes good = Datagram(GetParam().frame).bytes();
    ASSERT_TRUE(p::decode(good, testKey()).ok);
    const std::size_t covered = good.size() - p::kTrailerSize;
    for (std::size_t bit = 0; bit < covered * 8; ++bit) {
        Bytes flipped = good;
        flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        const uint32_t crc = p::crc32(std::span(flipped).first(covered));
        for (std::size_t i = 0; i < p::kTrailerSize; ++i)
            flipped[covered + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));

        const p::Decoded decoded = p::decode(flipped, testKey());
        ASSERT_FALSE(decoded.ok) << "bit " << bit << " changed and taken";
        if (bit / 8 >= p::kHeaderSize) {
            EXPECT_EQ(decoded.reason, p::Reject::BadCode)
                << "bit " << bit << ": " << p::toString(decoded.reason);
        } else {
            EXPECT_NE(decoded.reason, p::Reject::BadChecksum) << "bit " << bit;
        }
    }
}

TEST_P(CodecBitFlip, EveryBitOfTheCrcIsCaught) {
    const Bytes good = Datagram(GetParam().frame).bytes();
    for (std::size_t bit = (good.size() - p::kTrailerSize) * 8; bit < good.size() * 8; ++bit) {
        Bytes flipped = good;
        flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        EXPECT_EQ(p::decode(flipped, testKey()).reason, p::Reject::BadChecksum) << "bit " << bit;
    }
}

INSTANTIATE_TEST_SUITE_P(OneOfEachType, CodecBitFlip, testing::ValuesIn(oneOfEachType()),
                         [](const auto& info) { return info.param.label; });

// A frame type added later is flipped too.
TEST(CodecBitFlipTable, HoldsEveryFrameType) {
    std::set<std::size_t> types;
    for (const Authentic& c : oneOfEachType())
        types.insert(c.frame.index());
    EXPECT_EQ(types.size(), std::variant_size_v<p::Frame>);
}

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
