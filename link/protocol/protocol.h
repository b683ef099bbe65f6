// The wire protocol between the base station and the order terminals: one
// frame per UDP datagram. docs/protocol.md describes it for a reader who
// writes a terminal; this header is the same contract for the code.
//
// Every frame is:  header (6 bytes) | payload | CRC-32 (4 bytes)
//   header:  magic u16, version u8, type u8, payload length u16
//   payload: the frame's fields, then a 16-byte authentication code
//            (HMAC-SHA-256 with the terminal's key over header and fields,
//            its first 16 bytes)
//   CRC-32:  over header and payload (IEEE 802.3, as zlib's crc32)
// All integers are big-endian; codec.cpp converts them in one place.
#ifndef MESNET_PROTOCOL_H
#define MESNET_PROTOCOL_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "link/protocol/frame_key.h"
#include "mesnet.h"

namespace mesnet::protocol {

inline constexpr uint16_t kMagic = 0x4D4E; // "MN"
inline constexpr uint8_t kVersion = 3;
inline constexpr std::size_t kHeaderSize = 6;
inline constexpr std::size_t kTrailerSize = 4;
inline constexpr std::size_t kCodeSize = 16; // the authentication code ending the payload
// Fits one Ethernet frame without IP fragmentation.
inline constexpr std::size_t kMaxDatagram = 1472;
inline constexpr std::size_t kMaxPayload = kMaxDatagram - kHeaderSize - kTrailerSize;
// The fields of a frame, without its code.
inline constexpr std::size_t kMaxFields = kMaxPayload - kCodeSize;

inline constexpr std::size_t kRecordParts = 10;
inline constexpr std::size_t kMaxItems = 101;
// The items one order carries are exactly what the library's record holds.
static_assert(kMaxItems == RADIO_MAX_ITEMS);
inline constexpr std::size_t kNameSize = 16;
inline constexpr std::size_t kMaxChunkEntries = 48;
inline constexpr std::size_t kMaxMessageText = 1024;

// The base station's UDP port unless configured otherwise.
inline constexpr uint16_t kDefaultPort = 24680;
// Message kind: text for the terminal's display, as the library's callers
// name it.
inline constexpr int32_t kDisplayTextKind = RADIO_KIND_DISPLAY_TEXT;

// Index of each of the ten integers of an order record in OrderBody::parts.
enum Part : std::size_t {
    kFunctionCode = 0,
    kCommand = 1,
    kTerminal = 2,
    kMessage = 3,
    kItemCount = 4,
    kTableNumber = 5,
    kPart7 = 6,
    kAuxData = 7,
    kPart9 = 8,
    kPart10 = 9,
};

// Types below 0x80 travel from a terminal to the base, the others back.
enum class FrameType : uint8_t {
    Register = 0x01,      // registration and keep-alive
    Order = 0x02,         // one order record
    DownlinkAck = 0x03,   // acknowledges one reliable base frame
    Leave = 0x04,         // the terminal goes away
    RegisterAck = 0x81,   // answers Register
    OrderAck = 0x82,      // the order is queued at the base
    PluChunk = 0x83,      // part of a PLU table upload (reliable)
    Message = 0x84,       // a message for the terminal (reliable)
    ClearDownload = 0x85, // clear the PLU table; a download follows (reliable)
    OffAir = 0x86,        // the base goes off the air
};

constexpr bool fromTerminal(FrameType t) {
    return static_cast<uint8_t>(t) < 0x80;
}

// Why a datagram was not accepted as a frame, in the order of the checks.
// The numbers index counters.
enum class Reject : uint8_t {
    Truncated = 0,      // shorter than header, terminal number, code and checksum
    Oversized = 1,      // longer than kMaxDatagram
    BadMagic = 2,       // not one of our frames
    BadVersion = 3,     // a protocol version we do not speak
    LengthMismatch = 4, // header length differs from the datagram's
    BadChecksum = 5,    // CRC-32 differs
    UnknownType = 6,    // frame type not defined in this version
    NoKey = 7,          // no key for the frame's terminal number: not served
    BadCode = 8,        // the authentication code differs: forged or damaged
    BadPayload = 9,     // payload size wrong for its type
    BadChunk = 10,      // chunk index, count, entries or range inconsistent
    TextTooLong = 11,   // message text over kMaxMessageText
};
inline constexpr std::size_t kRejectCount = 12;
std::string_view toString(Reject reason);

// One ordered item: PLU number and quantity.
struct Item {
    int32_t plu = 0;
    int32_t quantity = 0;
    bool operator==(const Item&) const = default;
};

// The content of an order record: the ten integers as sent, and the items.
// The number of items on the wire is parts[kItemCount] clamped to 0..101.
struct OrderBody {
    std::array<int32_t, kRecordParts> parts{};
    std::vector<Item> items;
    bool operator==(const OrderBody&) const = default;
};
constexpr std::size_t itemsOnWire(int32_t itemCount) {
    return itemCount <= 0 ? 0
                          : (static_cast<std::size_t>(itemCount) > kMaxItems
                                 ? kMaxItems
                                 : static_cast<std::size_t>(itemCount));
}

// Every frame opens with the peer, the terminal and its session (a random
// number the terminal picks at start-up), and then the base's nonce: a
// random number the base picks in the handshake. The pair of session and
// nonce binds every frame to one handshake, so no frame of another can be
// taken; a Register carries nonce 0 until the terminal has one.
struct Peer {
    int32_t terminal = 0;
    uint64_t session = 0;
    bool operator==(const Peer&) const = default;
};

// Header of the base's reliable frames: the binding, and the frame's number
// in the base's stream to this terminal (from 1).
struct Downlink {
    Peer peer;
    uint64_t baseNonce = 0;
    uint32_t sequence = 0;
    bool operator==(const Downlink&) const = default;
};

struct Register {
    Peer peer;
    uint64_t baseNonce = 0; // of the offer or binding the terminal holds, 0 before any
    uint32_t counter = 0;   // one more at every Register of the session, from 1
    // Zero. Makes a Register as large as the RegisterAck that answers it, so
    // no answer is ever larger than what it answers.
    uint32_t padding = 0;
    bool operator==(const Register&) const = default;
};
struct Order {
    Peer peer;
    uint64_t baseNonce = 0;
    uint32_t sequence = 0; // from 1 within a session, one more per new order
    OrderBody body;
    bool operator==(const Order&) const = default;
};
struct DownlinkAck {
    Peer peer;
    uint64_t baseNonce = 0;
    uint32_t sequence = 0;
    bool operator==(const DownlinkAck&) const = default;
};
struct Leave {
    Peer peer;
    uint64_t baseNonce = 0;
    bool operator==(const Leave&) const = default;
};
struct RegisterAck {
    Peer peer;
    uint64_t baseNonce = 0;
    uint32_t counter = 0;  // of the Register answered: a terminal takes only answers
                           // to Registers of its current attempt
    uint32_t expiryMs = 0; // the base forgets a terminal silent this long
    bool operator==(const RegisterAck&) const = default;
};
struct OrderAck {
    Peer peer;
    uint64_t baseNonce = 0;
    uint32_t sequence = 0;
    bool operator==(const OrderAck&) const = default;
};

using Name = std::array<char, kNameSize>; // sixteen 8-bit characters, no NUL
struct PluEntry {
    int32_t slot = 0;
    Name name{};
    bool operator==(const PluEntry&) const = default;
};
// One chunk of an upload of the slots [first, last]: the upload replaces
// every entry of that range. Chunks of one upload share its number.
struct PluChunk {
    Downlink link;
    uint32_t upload = 0;
    int32_t first = 0;
    int32_t last = 0;
    uint16_t index = 0;            // 0 .. count-1
    uint16_t count = 1;            // chunks in the upload, at least 1
    std::vector<PluEntry> entries; // slots ascending, each within [first, last]
    bool operator==(const PluChunk&) const = default;
};
struct Message {
    Downlink link;
    int32_t kind = kDisplayTextKind;
    std::string text; // 8-bit characters, up to kMaxMessageText
    bool operator==(const Message&) const = default;
};
struct ClearDownload {
    Downlink link;
    bool operator==(const ClearDownload&) const = default;
};
struct OffAir {
    Peer peer;
    uint64_t baseNonce = 0;
    bool operator==(const OffAir&) const = default;
};

using Frame = std::variant<Register, Order, DownlinkAck, Leave, RegisterAck, OrderAck, PluChunk,
                           Message, ClearDownload, OffAir>;

FrameType typeOf(const Frame& frame);
const Peer& peerOf(const Frame& frame);
uint64_t baseNonceOf(const Frame& frame);
// The downlink header of a reliable base frame; null for every other frame.
const Downlink* downlinkOf(const Frame& frame);
Downlink* downlinkOf(Frame& frame);

// Either a frame or the reason the datagram was rejected.
struct Decoded {
    bool ok = false;
    Reject reason = Reject::Truncated; // meaningful when !ok
    Frame frame;
};

// A datagram that passed the checks that need no key, up to the frame type:
// whose key authenticates it is told by its terminal number.
struct Envelope {
    FrameType type{};
    int32_t terminal = 0;
    std::span<const uint8_t> datagram;
};
struct Opened {
    bool ok = false;
    Reject reason = Reject::Truncated; // meaningful when !ok
    Envelope envelope;
};

// The checks that need no key. Never throws, never allocates.
Opened openEnvelope(std::span<const uint8_t> datagram);

// Authenticates the envelope with its terminal's key, then decodes the
// fields. Nothing is allocated for a frame before its code is verified.
// Never throws; accepts exactly what encode produces with that key.
Decoded decode(const Envelope& envelope, const FrameKey& key);
// Both steps, for a receiver that holds one key.
Decoded decode(std::span<const uint8_t> datagram, const FrameKey& key);

// Encodes one frame with the key of its terminal. Throws
// std::invalid_argument for a frame that breaks a limit (item count, chunk
// layout, text length), so none is ever sent.
std::vector<uint8_t> encode(const Frame& frame, const FrameKey& key);

} // namespace mesnet::protocol

#endif
