// The codec on good frames: every frame type with edge values survives
// encode and decode unchanged and at its documented size, and another key's
// frame is refused; one frame of each type is pinned byte for byte (byte
// order, field order, code, CRC); and encode refuses frames that break a
// limit, so the base never sends what a terminal drops.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "link/protocol/crc32.h"
#include "link/protocol/protocol.h"
#include "tests/link/protocol/codec_keys.h"

namespace {

namespace p = mesnet::protocol;
using mesnet::test::otherKey;
using mesnet::test::testKey;

// The extremes of each integer width catch a codec that narrows a value or mixes up its sign. For
// example, kMin32 must come back from the bytes 80 00 00 00 as a negative number.
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr uint32_t kMaxU32 = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kMaxU64 = std::numeric_limits<uint64_t>::max();

// Peer holds the terminal number, which is signed, then the session, which is unsigned, so their
// largest values come from different limits.
const p::Peer kMaxPeer{kMax32, kMaxU64};
const p::Downlink kMaxLink{kMaxPeer, kMaxU64, kMaxU32};

// Pads with spaces up to the fixed width of a name, so "ENTRY 0" becomes seven characters and nine
// spaces in the 16-byte field. Longer text is cut at the width without an error, and empty text
// gives a name of spaces, not of NUL bytes.
p::Name nameOf(const std::string& text) {
    p::Name name{};
    name.fill(' ');
    for (std::size_t i = 0; i < text.size() && i < name.size(); ++i)
        name[i] = text[i];
    return name;
}

// The item count and the number of items are separate arguments, so a test can build a body whose
// count disagrees with its items. The list needs this both for legal cases, such as a count of 102
// with 101 items, and for the ones encode must refuse.
p::OrderBody order(int32_t itemCount, std::size_t items, int32_t fill = 0) {
    p::OrderBody body;
    // The fill goes in first because it covers every part, the count's slot included. Setting the
    // count before it would lose the count.
    body.parts.fill(fill);
    body.parts[p::kItemCount] = itemCount;
    // PLUs run from 1 and quantities from -50, so 101 items span the quantities -50 to 50. Each
    // item differs from its neighbours, which makes a lost, repeated or reordered item show, and
    // negative quantities travel too.
    for (std::size_t i = 0; i < items; ++i)
        body.items.push_back({static_cast<int32_t>(i + 1), static_cast<int32_t>(i) - 50});
    return body;
}

// Builds entries in consecutive slots starting at first, so they are in ascending order without
// repeats, as encode demands. It doesn't check them against last: the caller must choose a range
// wide enough, and first plus the entry count must stay within int32_t. Index and count keep the
// defaults of PluChunk, and callers that care set them afterwards.
p::PluChunk chunk(int32_t first, int32_t last, std::size_t entries) {
    p::PluChunk c;
    c.link = {{12, 34}, 56, 78};
    c.upload = 9;
    c.first = first;
    c.last = last;
    for (std::size_t i = 0; i < entries; ++i)
        c.entries.push_back(
            {first + static_cast<int32_t>(i), nameOf("ENTRY " + std::to_string(i))});
    return c;
}

// The text is taken as a std::string with its own length, so NUL bytes within it are kept. The
// kind defaults to the display text kind, and a case that needs another passes it.
p::Message message(std::string text, int32_t kind = p::kDisplayTextKind) {
    p::Message m;
    m.link = {{3, 4}, 5, 6};
    m.kind = kind;
    m.text = std::move(text);
    return m;
}

// One row of the round trip table. The label becomes part of the test's name, so it must be unique
// in the table and hold only letters, digits or underscores, as GoogleTest requires.
struct RoundTrip {
    std::string label;
    p::Frame frame;
    std::size_t fieldsSize; // the layout's size of this frame's fields, before the code
};

// GoogleTest finds this overload through the argument's namespace and prints the label when a case
// fails. Without it the parameter would be shown as a dump of its raw bytes.
void PrintTo(const RoundTrip& c, std::ostream* os) {
    *os << c.label;
}

// The sizes are worked out from the layout and not taken from the codec, so a field that grows or
// shrinks fails the size check. Register is terminal 4, session 8, base nonce 8, counter 4 and
// padding 4, which makes 28.
std::vector<RoundTrip> roundTrips() {
    std::vector<RoundTrip> cases;
    cases.push_back({"RegisterZero", p::Register{}, 28});
    // The padding is left out of the initializer even in the maximum case, because encode refuses
    // a Register whose padding isn't zero.
    cases.push_back({"RegisterMax", p::Register{kMaxPeer, kMaxU64, kMaxU32}, 28});
    cases.push_back({"RegisterMinTerminal", p::Register{{kMin32, 1}, 0, 1}, 28});

    // An order without items has 24 bytes of peer, nonce and sequence, then ten parts of 4 bytes,
    // so 64. Each item adds a PLU and a quantity of 4 bytes each, so one item gives 72.
    cases.push_back({"OrderNoItems", p::Order{{1, 2}, 3, 1, order(0, 0)}, 64});
    cases.push_back({"OrderOneItem", p::Order{{1, 2}, 3, 2, order(1, 1)}, 72});
    // 101 is the most items an order may carry: 64 + 808 = 872 bytes of fields.
    cases.push_back({"Order101Items", p::Order{{1, 2}, 3, 3, order(101, 101)}, 64 + 101 * 8});
    // The count is sent as given; only 101 items travel with it.
    cases.push_back({"OrderCount102", p::Order{{1, 2}, 3, 4, order(102, 101)}, 64 + 101 * 8});
    // A count far above the limit still goes with exactly 101 items, and the decoded frame must
    // hold the original count, not one clamped to 101.
    cases.push_back({"OrderCountMax", p::Order{{1, 2}, 3, 5, order(kMax32, 101)}, 64 + 101 * 8});
    // A negative count travels as it is and means that no items follow, so the size is the same as
    // for a count of zero.
    cases.push_back({"OrderCountNegative", p::Order{{1, 2}, 3, 6, order(-1, 0)}, 64});
    cases.push_back({"OrderCountMin", p::Order{{1, 2}, 3, 7, order(kMin32, 0, kMin32)}, 64});
    // The fill puts the maximum in every part but the count, which stays 3, so the size is 64 + 3
    // * 8 = 88.
    cases.push_back(
        {"OrderPartsMax", p::Order{kMaxPeer, kMaxU64, kMaxU32, order(3, 3, kMax32)}, 88});
    {
        // The count of 2 set by the helper must match the two items assigned below it. Replacing
        // the list with another length would make encode throw instead of testing extreme values.
        p::Order extremes{{5, 6}, 0, 7, order(2, 2, kMin32)};
        extremes.body.items = {{kMin32, kMax32}, {kMax32, kMin32}};
        cases.push_back({"OrderItemsExtreme", extremes, 80});
    }

    cases.push_back({"DownlinkAckZero", p::DownlinkAck{}, 24});
    cases.push_back({"DownlinkAckMax", p::DownlinkAck{kMaxPeer, kMaxU64, kMaxU32}, 24});
    cases.push_back({"LeaveZero", p::Leave{}, 20});
    cases.push_back({"LeaveMax", p::Leave{kMaxPeer, kMaxU64}, 20});
    cases.push_back({"RegisterAck", p::RegisterAck{{1, 2}, 3, 4, 30000}, 28});
    cases.push_back({"RegisterAckMax", p::RegisterAck{kMaxPeer, kMaxU64, kMaxU32, kMaxU32}, 28});
    cases.push_back({"OrderAckZero", p::OrderAck{}, 24});
    cases.push_back({"OrderAckMax", p::OrderAck{kMaxPeer, kMaxU64, kMaxU32}, 24});

    // A chunk without entries is legal. Its 42 bytes are the downlink part of 24, upload, first
    // and last at 4 each, and index, count and number of entries at 2 each.
    cases.push_back({"ChunkEmpty", chunk(33, 3117, 0), 42});
    // First may equal last: the range includes both ends, so slot 40 fits in 40 to 40. One entry
    // adds 20 bytes, 4 for the slot and 16 for the name.
    cases.push_back({"ChunkOneSlotRange", chunk(40, 40, 1), 62});
    // 48 entries is the limit for one chunk; the list of refused frames has the case with 49.
    cases.push_back({"Chunk48Entries", chunk(33, 3117, 48), 42 + 48 * 20});
    {
        // The slots sit on both ends of the widest possible range. An order or range check that
        // subtracted two slots in 32 bits would overflow here, while a plain comparison works.
        p::PluChunk wide = chunk(kMin32, kMax32, 0);
        wide.link = kMaxLink;
        wide.upload = kMaxU32;
        wide.entries = {{kMin32, nameOf("")}, {0, nameOf("")}, {kMax32, nameOf("")}};
        // Index must be below count, so 65534 of 65535 is the largest pair that the two 16-bit
        // fields can hold.
        wide.index = 65534;
        wide.count = 65535;
        cases.push_back({"ChunkExtremes", wide, 42 + 3 * 20});
    }
    {
        // Names are raw bytes of fixed width. A NUL in the middle must not end the name, and 0xFF
        // must survive whether char is signed or not.
        p::PluChunk raw = chunk(1, 2, 2);
        raw.entries[0].name.fill('\0');
        raw.entries[1].name.fill('\xFF');
        raw.entries[1].name[7] = '\0';
        cases.push_back({"ChunkNamesWithNulAndFF", raw, 82});
    }

    // The 30 bytes before the text are the downlink part of 24, the kind of 4 and the text size of
    // 2. Empty text is legal and adds nothing.
    cases.push_back({"MessageEmpty", message(""), 30});
    cases.push_back({"MessageOneByte", message("x"), 31});
    cases.push_back({"Message1024", message(std::string(1024, 'M')), 30 + 1024});
    // The explicit length of 4 is needed: without it the string would stop at the NUL and hold
    // only "a", and the size would be 31, not 34.
    cases.push_back({"MessageNulAndFF", message(std::string("a\0b\xFF", 4)), 34});
    // The codec carries any kind; only the base's own API restricts it.
    cases.push_back({"MessageOtherKind", message("k", kMin32), 31});
    {
        p::Message max = message("z");
        max.link = kMaxLink;
        cases.push_back({"MessageMaxLink", max, 31});
    }

    cases.push_back({"ClearDownloadZero", p::ClearDownload{}, 24});
    cases.push_back({"ClearDownloadMax", p::ClearDownload{kMaxLink}, 24});
    cases.push_back({"OffAirZero", p::OffAir{}, 20});
    cases.push_back({"OffAirMax", p::OffAir{kMaxPeer, kMaxU64}, 20});
    return cases;
}

// The fixture has no state. It gives the three tests below one shared table, so a new row is
// checked for round trip, envelope and wrong key at once.
class CodecRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(CodecRoundTrip, DecodesToTheSameFrameAtItsLayoutSize) {
    const RoundTrip& c = GetParam();
    const std::vector<uint8_t> bytes = p::encode(c.frame, testKey());
    // An ASSERT, because the lines below index into the bytes. For RegisterZero the sum is 6 + 28
    // + 16 + 4 = 54.
    ASSERT_EQ(bytes.size(), p::kHeaderSize + c.fieldsSize + p::kCodeSize + p::kTrailerSize);
    EXPECT_LE(bytes.size(), p::kMaxDatagram);
    EXPECT_EQ(bytes[2], p::kVersion);
    EXPECT_EQ(bytes[3], static_cast<uint8_t>(p::typeOf(c.frame)));

    const p::Decoded decoded = p::decode(bytes, testKey());
    ASSERT_TRUE(decoded.ok) << p::toString(decoded.reason);
    // The comparison covers the frame's type as well as its fields, since Frame is a variant and
    // two variants with different alternatives are never equal.
    EXPECT_EQ(decoded.frame, c.frame);
    // Encoding the decoded frame again must give identical bytes, so encode depends on nothing but
    // the frame and the key.
    EXPECT_EQ(p::encode(decoded.frame, testKey()), bytes);
}

// The envelope tells whose key to check the frame with before any field is read.
TEST_P(CodecRoundTrip, OpensToItsTypeAndTerminalWithoutAKey) {
    const RoundTrip& c = GetParam();
    const std::vector<uint8_t> bytes = p::encode(c.frame, testKey());
    const p::Opened opened = p::openEnvelope(bytes);
    ASSERT_TRUE(opened.ok) << p::toString(opened.reason);
    EXPECT_EQ(opened.envelope.type, p::typeOf(c.frame));
    EXPECT_EQ(opened.envelope.terminal, p::peerOf(c.frame).terminal);
    // The envelope refers to the caller's buffer instead of a copy. That is why the bytes are kept
    // in a named vector here: the buffer has to outlive the envelope.
    EXPECT_EQ(opened.envelope.datagram.data(), bytes.data());
    EXPECT_EQ(opened.envelope.datagram.size(), bytes.size());
}

TEST_P(CodecRoundTrip, AnotherKeysFrameIsRefusedByItsCode) {
    const RoundTrip& c = GetParam();
    const std::vector<uint8_t> bytes = p::encode(c.frame, otherKey());
    // Shows first that the key changes the bytes. If both keys gave the same frame, the refusal
    // below would have nothing to detect.
    EXPECT_NE(bytes, p::encode(c.frame, testKey()));
    const p::Decoded decoded = p::decode(bytes, testKey());
    EXPECT_FALSE(decoded.ok);
    // The reason matters, not just the refusal. The CRC was computed over the other key's code and
    // is therefore correct, so only the code can give this frame away.
    EXPECT_EQ(decoded.reason, p::Reject::BadCode) << p::toString(decoded.reason);
}

// The last argument names each test after its label, so a failure reads as the case and not as an
// index into the table.
INSTANTIATE_TEST_SUITE_P(EveryType, CodecRoundTrip, testing::ValuesIn(roundTrips()),
                         [](const auto& info) { return info.param.label; });

// 0xCBF43926 is the published CRC-32 result for these nine digits. It checks the checksum apart
// from any frame: if this passes and a pinned CRC fails, look at which bytes are covered. Empty
// input gives 0.
TEST(Crc32, MatchesTheStandardCheckValue) {
    const std::string text = "123456789";
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    EXPECT_EQ(p::crc32(bytes), 0xCBF43926u);
    EXPECT_EQ(p::crc32({}), 0u);
}

// One row of the pinned table: a frame and the exact datagram it must become. A change to the
// layout or to the test key means that these bytes have to be worked out anew.
struct Pinned {
    std::string label;
    p::Frame frame;
    std::vector<uint8_t> bytes; // written out by hand from the layout
};

void PrintTo(const Pinned& c, std::ostream* os) {
    *os << c.label;
}

// Distinct bytes in every field, so that a field moved or swapped shows.
const p::Peer kPinnedPeer{7, 0x1122334455667788};
// Carries on where the session's bytes 11 to 88 end, so a swap of the two 64-bit fields or a
// reversed byte order shows at once.
constexpr uint64_t kPinnedNonce = 0x99AABBCCDDEEFF00;
const p::Downlink kPinnedLink{kPinnedPeer, kPinnedNonce, 0x01020304};

// The fields are written out by hand from the layout. Each code is the first
// 16 bytes of HMAC-SHA-256 with the test key (0x00..0x1F) over the header and
// the fields, and each CRC-32 covers the header, fields and code; both were
// computed apart from this codec, with Python's hmac, hashlib and zlib:
//     hmac.new(bytes(range(32)), header + fields, hashlib.sha256).digest()[:16]
//     zlib.crc32(header + fields + code)
std::vector<Pinned> pinnedFrames() {
    p::Order orderFrame{kPinnedPeer, kPinnedNonce, 0x0A0B0C0D, {}};
    // The fifth part is the item count and must agree with the two items below, or encode throws.
    // The -2 pins two's complement for a negative part: FF FF FF FE.
    orderFrame.body.parts = {0x10, 0x20, 7, 0x30, 2, 0x40, 0x50, -2, 0x60, 0x70};
    orderFrame.body.items = {{3055, 1}, {-1, kMax32}};

    p::Message messageFrame{kPinnedLink, p::kDisplayTextKind, std::string("Hi\xFF")};

    p::PluChunk chunkFrame;
    chunkFrame.link = kPinnedLink;
    chunkFrame.upload = 0xA1B2C3D4;
    // A negative first slot pins the sign of the range fields, and slot 33 lies well inside -1 to
    // 3117.
    chunkFrame.first = -1;
    chunkFrame.last = 3117;
    // Index and count differ, so writing them in the wrong order would change the bytes.
    chunkFrame.index = 1;
    chunkFrame.count = 2;
    p::Name name = nameOf("CERVEJA");
    // CERVEJA fills positions 0 to 6, so these two bytes replace padding right behind it. The
    // spaces that follow show that the name is copied to its full width, past the NUL.
    name[7] = '\0';
    name[8] = '\xFF';
    chunkFrame.entries = {{33, name}};

    // The payload length in each header counts the fields and the 16-byte code, but neither the
    // 6-byte header nor the CRC. Register has 28 + 16 = 44, or 0x2C; the chunk with one entry has
    // 62 + 16 = 78, or 0x4E. When a field changes, the length, the code and the CRC must all
    // change with it.
    return {
        {"Register",
         p::Register{{0x01020304, 0x05060708090A0B0C}, 0x0D0E0F1011121314, 0x15161718},
         {
             0x4D, 0x4E,                                     // magic "MN"
             0x03,                                           // version
             0x01,                                           // type Register
             0x00, 0x2C,                                     // payload length 44
             0x01, 0x02, 0x03, 0x04,                         // terminal
             0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, // session
             0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, // base nonce
             0x15, 0x16, 0x17, 0x18,                         // counter
             0x00, 0x00, 0x00, 0x00,                         // padding
             0x7D, 0x3F, 0xE3, 0x0E, 0xFA, 0x5C, 0x7F, 0xD6, // code
             0x81, 0x08, 0x23, 0xE7, 0x16, 0x2B, 0x7B, 0x82, //
             0xF1, 0x25, 0xFD, 0x2D,                         // CRC-32 of all above
         }},
        {"Order",
         orderFrame,
         {
             0x4D, 0x4E, 0x03, 0x02, 0x00, 0x60,             // header, payload length 96
             0x00, 0x00, 0x00, 0x07,                         // terminal
             0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, // session
             0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, // base nonce
             0x0A, 0x0B, 0x0C, 0x0D,                         // sequence
             0x00, 0x00, 0x00, 0x10,                         // parts[0]: function code
             0x00, 0x00, 0x00, 0x20,                         // parts[1]: command
             0x00, 0x00, 0x00, 0x07,                         // parts[2]: terminal
             0x00, 0x00, 0x00, 0x30,                         // parts[3]: message
             0x00, 0x00, 0x00, 0x02,                         // parts[4]: item count
             0x00, 0x00, 0x00, 0x40,                         // parts[5]: table number
             0x00, 0x00, 0x00, 0x50,                         // parts[6]
             0xFF, 0xFF, 0xFF, 0xFE,                         // parts[7]: aux data -2
             0x00, 0x00, 0x00, 0x60,                         // parts[8]
             0x00, 0x00, 0x00, 0x70,                         // parts[9]
             0x00, 0x00, 0x0B, 0xEF,                         // item 1: PLU 3055
             0x00, 0x00, 0x00, 0x01,                         //         quantity 1
             0xFF, 0xFF, 0xFF, 0xFF,                         // item 2: PLU -1
             0x7F, 0xFF, 0xFF, 0xFF,                         //         quantity max
             0x20, 0x0A, 0x83, 0xCB, 0xF0, 0xAD, 0x88, 0x0B, // code
             0x30, 0x8D, 0x0B, 0x6E, 0xA5, 0xB0, 0x20, 0xEC, //
             0x7C, 0x49, 0x59, 0x72,                         // CRC-32
         }},
        {"DownlinkAck",
         p::DownlinkAck{kPinnedPeer, kPinnedNonce, 0x01020304},
         {
             0x4D, 0x4E, 0x03, 0x03, 0x00, 0x28,             // header, payload length 40
             0x00, 0x00, 0x00, 0x07,                         // terminal
             0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, // session
             0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, // base nonce
             0x01, 0x02, 0x03, 0x04,                         // sequence
             0xB7, 0x91, 0xAB, 0xF7, 0x93, 0xBD, 0x8A, 0xB3, // code
             0x23, 0x08, 0x3F, 0x5F, 0x4C, 0x7B, 0x90, 0x59, //
             0x0D, 0x33, 0xCA, 0x11,                         // CRC-32
         }},
        {"Leave",
         p::Leave{{-2, 0x0102030405060708}, 0x1112131415161718},
         {
             0x4D, 0x4E, 0x03, 0x04, 0x00, 0x24,             // header, payload length 36
             0xFF, 0xFF, 0xFF, 0xFE,                         // terminal -2
             0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, // session
             0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, // base nonce
             0xB0, 0x89, 0x64, 0xB8, 0xCB, 0x2A, 0x51, 0xD6, // code
             0xD6, 0xA3, 0xC6, 0x72, 0xED, 0xB5, 0x6C, 0xD8, //
             0x66, 0xD5, 0xCE, 0x82,                         // CRC-32
         }},
        {"RegisterAck",
         p::RegisterAck{kPinnedPeer, kPinnedNonce, 0x15161718, 30000},
         {
             0x4D, 0x4E, 0x03, 0x81, 0x00, 0x2C,             // header, payload length 44
             0x00, 0x00, 0x00, 0x07,                         // terminal
             0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, // session
             0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, // base nonce
             0x15, 0x16, 0x17, 0x18,                         // counter answered
             0x00, 0x00, 0x75, 0x30,                         // expiry 30000 ms
             0xFB, 0xBC, 0x09, 0x12, 0xD6, 0x64, 0xCA, 0x44, // code
             0xD7, 0x7A, 0x12, 0x95, 0xB0, 0x23, 0x79, 0xA0, //
             0x50, 0xE9, 0x14, 0xDE,                         // CRC-32
         }},
        {"OrderAck",
         p::OrderAck{kPinnedPeer, kPinnedNonce, 0xA1B2C3D4},
         {
             0x4D, 0x4E, 0x03, 0x82, 0x00, 0x28,             // header, payload length 40
             0x00, 0x00, 0x00, 0x07,                         // terminal
             0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, // session
             0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, // base nonce
             0xA1, 0xB2, 0xC3, 0xD4,                         // sequence
             0xE0, 0x6C, 0xCD, 0x9B, 0xDD, 0xFA, 0xFF, 0xB1, // code
             0x81, 0x28, 0x6C, 0xD4, 0x27, 0x0C, 0x17, 0xC3, //
             0xEB, 0xF7, 0x43, 0x2A,                         // CRC-32
         }},
        {"PluChunk",
         chunkFrame,
         {
             0x4D, 0x4E, 0x03, 0x83, 0x00, 0x4E,             // header, payload length 78
             0x00, 0x00, 0x00, 0x07,                         // terminal
             0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, // session
             0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, // base nonce
             0x01, 0x02, 0x03, 0x04,                         // sequence
             0xA1, 0xB2, 0xC3, 0xD4,                         // upload
             0xFF, 0xFF, 0xFF, 0xFF,                         // first -1
             0x00, 0x00, 0x0C, 0x2D,                         // last 3117
             0x00, 0x01,                                     // index
             0x00, 0x02,                                     // count
             0x00, 0x01,                                     // entries
             0x00, 0x00, 0x00, 0x21,                         // slot 33
             'C',  'E',  'R',  'V',  'E',  'J',  'A',  0x00, // name, raw bytes
             0xFF, ' ',  ' ',  ' ',  ' ',  ' ',  ' ',  ' ',  //
             0x58, 0x87, 0x78, 0xCE, 0x4E, 0x32, 0xF6, 0x4B, // code
             0x33, 0x02, 0x67, 0xF8, 0xEF, 0xAF, 0xC0, 0x8B, //
             0x11, 0xEE, 0x79, 0x9C,                         // CRC-32
         }},
        {"Message",
         messageFrame,
         {
             0x4D, 0x4E, 0x03, 0x84, 0x00, 0x31,             // header, payload length 49
             0x00, 0x00, 0x00, 0x07,                         // terminal
             0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, // session
             0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, // base nonce
             0x01, 0x02, 0x03, 0x04,                         // sequence
             0x00, 0x00, 0x00, 0x64,                         // kind 100
             0x00, 0x03,                                     // text size
             'H',  'i',  0xFF,                               // text, raw bytes
             0x0F, 0x8A, 0x45, 0xD3, 0xAE, 0x49, 0x1A, 0x95, // code
             0x68, 0x34, 0xFF, 0xA1, 0x65, 0x11, 0x5B, 0x64, //
             0x0B, 0xC4, 0xBA, 0x2F,                         // CRC-32
         }},
        {"ClearDownload",
         p::ClearDownload{kPinnedLink},
         {
             0x4D, 0x4E, 0x03, 0x85, 0x00, 0x28,             // header, payload length 40
             0x00, 0x00, 0x00, 0x07,                         // terminal
             0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, // session
             0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, // base nonce
             0x01, 0x02, 0x03, 0x04,                         // sequence
             0xDA, 0x37, 0xE4, 0xF6, 0x3E, 0x63, 0x33, 0xD8, // code
             0xD9, 0x51, 0xA8, 0x14, 0x1C, 0x6E, 0x34, 0x3F, //
             0x55, 0xE7, 0x86, 0x8B,                         // CRC-32
         }},
        {"OffAir",
         p::OffAir{kPinnedPeer, kPinnedNonce},
         {
             0x4D, 0x4E, 0x03, 0x86, 0x00, 0x24,             // header, payload length 36
             0x00, 0x00, 0x00, 0x07,                         // terminal
             0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, // session
             0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, // base nonce
             0xAB, 0x89, 0x95, 0xB2, 0x26, 0x34, 0xE8, 0xA7, // code
             0x3D, 0xE0, 0xD8, 0x22, 0x67, 0x4E, 0x51, 0xF2, //
             0x6C, 0xCE, 0xBB, 0x56,                         // CRC-32
         }},
    };
}

// Kept apart from the round trip fixture because its rows carry the expected bytes instead of a
// size.
class CodecPinnedBytes : public testing::TestWithParam<Pinned> {};

// A round trip can't notice a mistake that encode and decode share, such as two fields swapped in
// both. Comparing each direction with fixed bytes does.
TEST_P(CodecPinnedBytes, EncodesToTheHandWrittenLayout) {
    const Pinned& c = GetParam();
    EXPECT_EQ(p::encode(c.frame, testKey()), c.bytes);
    // Decodes the pinned bytes and not the output of encode, so this half still means something
    // when the comparison above fails.
    const p::Decoded decoded = p::decode(c.bytes, testKey());
    ASSERT_TRUE(decoded.ok) << p::toString(decoded.reason);
    EXPECT_EQ(decoded.frame, c.frame);
}

INSTANTIATE_TEST_SUITE_P(Layout, CodecPinnedBytes, testing::ValuesIn(pinnedFrames()),
                         [](const auto& info) { return info.param.label; });

// A frame type added later gets its pinned bytes too.
TEST(CodecPinnedBytesTable, HoldsEveryFrameType) {
    // The set holds the index of each row's variant alternative, so two rows of the same type
    // count once. Its size reaches the number of alternatives only when each type has at least one
    // row.
    std::set<std::size_t> pinned;
    for (const Pinned& c : pinnedFrames())
        pinned.insert(c.frame.index());
    EXPECT_EQ(pinned.size(), std::variant_size_v<p::Frame>);
}

// No expected bytes or size here, since encode must throw before there is a datagram to compare.
struct Unencodable {
    std::string label;
    p::Frame frame;
};

void PrintTo(const Unencodable& c, std::ostream* os) {
    *os << c.label;
}

// Each row starts from values that would be accepted and then breaks a limit, so that a failing
// case points at the check concerned. Keep new rows that narrow: a frame with two unrelated faults
// would still throw if one of the checks were lost.
std::vector<Unencodable> unencodableFrames() {
    std::vector<Unencodable> cases;
    // The number of items must equal the count held within 0 to 101. A count of 2 needs two items,
    // and this order has one.
    cases.push_back({"OrderFewerItemsThanCount", p::Order{{1, 1}, 1, 1, order(2, 1)}});
    cases.push_back({"OrderItemsWithCountZero", p::Order{{1, 1}, 1, 1, order(0, 1)}});
    // A negative count calls for no items, so even a single one is too many.
    cases.push_back({"OrderItemsWithNegativeCount", p::Order{{1, 1}, 1, 1, order(-3, 1)}});
    // A count of 200 calls for 101 items. With 100 the order is one short, although the count
    // itself is allowed.
    cases.push_back({"OrderCountOver101Short", p::Order{{1, 1}, 1, 1, order(200, 100)}});
    // Here count and items agree, yet the order is refused because no more than 101 items may
    // travel.
    cases.push_back({"Order102Items", p::Order{{1, 1}, 1, 1, order(102, 102)}});
    // The fourth value, 7, is the padding, which has to be zero.
    cases.push_back({"RegisterPaddingNotZero", p::Register{{1, 1}, 0, 1, 7}});

    // The helper's chunk is valid, with slots 10 and 11 in the range 10 to 20. The variable is
    // rebuilt before each case so that one case's fault doesn't carry over into the next.
    p::PluChunk c = chunk(10, 20, 2);
    c.count = 0;
    c.index = 0;
    cases.push_back({"ChunkCountZero", c});
    c = chunk(10, 20, 2);
    c.count = 2;
    c.index = 2;
    cases.push_back({"ChunkIndexAtCount", c});
    // Built without entries, so no slot can be out of range and only the reversed range, 21 to 20,
    // is left to refuse.
    c = chunk(10, 20, 0);
    c.first = 21;
    cases.push_back({"ChunkFirstAfterLast", c});
    c = chunk(10, 20, 2);
    // Slots 9 and 11 still ascend, so only the lower bound is broken.
    c.entries[0].slot = 9;
    cases.push_back({"ChunkSlotBelowFirst", c});
    c = chunk(10, 20, 2);
    c.entries[1].slot = 21;
    cases.push_back({"ChunkSlotAboveLast", c});
    c = chunk(10, 20, 2);
    // Both slots are 10 and within the range: the order must be strictly ascending, so equal
    // neighbours are refused.
    c.entries[1].slot = c.entries[0].slot;
    cases.push_back({"ChunkSlotRepeated", c});
    c = chunk(10, 20, 2);
    // Slots 11 and 10 are both in range and distinct, which leaves their order as the only fault.
    std::swap(c.entries[0].slot, c.entries[1].slot);
    cases.push_back({"ChunkSlotsDescending", c});
    // The range 0 to 100 has room for slots 0 to 48, so the number of entries is the only limit
    // broken.
    cases.push_back({"Chunk49Entries", chunk(0, 100, 49)});

    // One byte over the longest text in the round trip table, which pins the limit from both
    // sides.
    cases.push_back({"MessageText1025", message(std::string(1025, 'x'))});
    return cases;
}

class CodecUnencodable : public testing::TestWithParam<Unencodable> {};

TEST_P(CodecUnencodable, EncodeThrows) {
    // The exception type is part of the check: a different exception, or none, fails the test.
    EXPECT_THROW(p::encode(GetParam().frame, testKey()), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(BrokenLimits, CodecUnencodable, testing::ValuesIn(unencodableFrames()),
                         [](const auto& info) { return info.param.label; });

} // namespace
