// Malformed, forged and misdirected datagrams sent to the base station: each
// is dropped, counted under its reason and never answered, while a
// terminal's good orders keep flowing. (The base never decodes frames of its
// own direction, so the chunk and text limits are the codec tests' to show.)
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "link/standin/base_station.h"
#include "link/terminal/terminal_client.h"
#include "tests/link/standin/station/raw_handshake.h"
#include "tests/link/standin/station/raw_udp.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"

namespace {

using namespace std::chrono_literals;
using mesnet::base::BaseCounters;
using mesnet::base::BaseOptions;
using mesnet::base::BaseStation;
using mesnet::terminal::ClientOptions;
using mesnet::terminal::TerminalClient;
using station_test::RawUdp;
namespace protocol = mesnet::protocol;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kLowest = 1;
constexpr int32_t kHighest = 99;
// Terminals up to this have a key; those above it, up to kHighest, none.
constexpr int32_t kLastKeyed = 50;
constexpr protocol::Peer kStranger{7, 42};
const protocol::FrameKey kStrangerKey = test_support::testFrameKey(kStranger.terminal);

// Every counter of a dropped datagram, in one list: the reject reasons, then
// these three.
enum DropCounter : std::size_t {
    kWrongDirection = protocol::kRejectCount,
    kUnknownTerminal,
    kStale,
};
constexpr std::size_t rejected(protocol::Reject reason) {
    return static_cast<std::size_t>(reason);
}

std::vector<uint64_t> dropCounts(const BaseCounters& counters) {
    std::vector<uint64_t> out(counters.rejected.begin(), counters.rejected.end());
    out.push_back(counters.wrongDirection);
    out.push_back(counters.unknownTerminal);
    out.push_back(counters.stale);
    return out;
}

void putU16(Bytes& bytes, std::size_t at, std::size_t value) {
    bytes[at] = static_cast<uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<uint8_t>(value);
}
std::size_t getU16(const Bytes& bytes, std::size_t at) {
    return static_cast<std::size_t>(bytes[at] << 8 | bytes[at + 1]);
}

// Sets the authentication code and the checksum right again, as a holder of
// the key could: so that the checks behind the code see the change.
Bytes resign(Bytes bytes, const protocol::FrameKey& key = kStrangerKey) {
    const std::size_t signedSize = bytes.size() - protocol::kTrailerSize - protocol::kCodeSize;
    const auto code = key.code(std::span(bytes).first(signedSize));
    std::copy(code.begin(), code.end(), bytes.begin() + static_cast<std::ptrdiff_t>(signedSize));
    return station_test::resealed(std::move(bytes));
}

// Appends bytes to the fields; `fixLength` keeps the header's length true.
Bytes lengthen(Bytes bytes, std::size_t extra, bool fixLength) {
    bytes.insert(bytes.end() - protocol::kTrailerSize - protocol::kCodeSize, extra, uint8_t{'x'});
    if (fixLength)
        putU16(bytes, 4, getU16(bytes, 4) + extra);
    return resign(std::move(bytes));
}

Bytes strangerRegister() {
    return protocol::encode(protocol::Register{kStranger, 0, 1}, kStrangerKey);
}

Bytes orderWithTwoItems() {
    protocol::Order order{kStranger, 1, 1, {}};
    order.body.parts[protocol::kItemCount] = 2;
    order.body.items = {{1, 1}, {2, 2}};
    return protocol::encode(order, kStrangerKey);
}

// A Register of protocol version 1, as a terminal of that version sends it.
Bytes versionOneRegister() {
    return {0x4D, 0x4E, 0x01, 0x01, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x07, 0x00,
            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x00};
}

// Offsets of fields patched below: header, then the frame's own layout.
constexpr std::size_t kVersionAt = 2;
constexpr std::size_t kTypeAt = 3;
constexpr std::size_t kLengthAt = 4;
constexpr std::size_t kOrderItemCountAt =
    protocol::kHeaderSize + 12 + 8 + 4 + 4 * protocol::kItemCount;

struct BadDatagram {
    const char* name;
    Bytes (*make)();
    std::size_t counter; // index into dropCounts
};
void PrintTo(const BadDatagram& bad, std::ostream* out) {
    *out << bad.name;
}

const BadDatagram kBadDatagrams[] = {
    {"Empty", [] { return Bytes{}; }, rejected(protocol::Reject::Truncated)},
    {"ShorterThanHeaderAndChecksum",
     [] {
         Bytes b = strangerRegister();
         b.resize(protocol::kHeaderSize + protocol::kTrailerSize - 1);
         return b;
     },
     rejected(protocol::Reject::Truncated)},
    {"OneByteOverTheLimit", [] { return Bytes(protocol::kMaxDatagram + 1, 0x4D); },
     rejected(protocol::Reject::Oversized)},
    {"FarOverTheLimit", [] { return Bytes(4000, 0x4D); }, rejected(protocol::Reject::Oversized)},
    {"BadMagic",
     [] {
         Bytes b = strangerRegister();
         b[0] = 'X';
         return station_test::resealed(b);
     },
     rejected(protocol::Reject::BadMagic)},
    {"OtherVersion",
     [] {
         Bytes b = strangerRegister();
         b[kVersionAt] = protocol::kVersion + 1;
         return station_test::resealed(b);
     },
     rejected(protocol::Reject::BadVersion)},
    {"VersionOne", versionOneRegister, rejected(protocol::Reject::BadVersion)},
    {"HeaderLengthTooLong",
     [] {
         Bytes b = strangerRegister();
         putU16(b, kLengthAt, getU16(b, kLengthAt) + 1);
         return station_test::resealed(b);
     },
     rejected(protocol::Reject::LengthMismatch)},
    {"BytesBeyondHeaderLength", [] { return lengthen(strangerRegister(), 1, false); },
     rejected(protocol::Reject::LengthMismatch)},
    {"BadChecksum",
     [] {
         Bytes b = strangerRegister();
         b.back() ^= 0x01;
         return b;
     },
     rejected(protocol::Reject::BadChecksum)},
    {"UnknownType",
     [] {
         Bytes b = strangerRegister();
         b[kTypeAt] = 0x7F;
         return station_test::resealed(b);
     },
     rejected(protocol::Reject::UnknownType)},
    {"NoRoomForTerminalAndCode",
     [] {
         Bytes b = strangerRegister();
         b.erase(b.begin() + protocol::kHeaderSize + 4, b.end() - protocol::kTrailerSize);
         putU16(b, kLengthAt, 4);
         return station_test::resealed(b);
     },
     rejected(protocol::Reject::BadPayload)},
    {"TerminalWithoutKey",
     [] {
         const protocol::Peer keyless{kLastKeyed + 1, 42};
         return protocol::encode(protocol::Register{keyless, 0, 1},
                                 test_support::testFrameKey(keyless.terminal));
     },
     rejected(protocol::Reject::NoKey)},
    {"OtherTerminalsKey",
     [] {
         return protocol::encode(protocol::Register{kStranger, 0, 1},
                                 test_support::testFrameKey(kStranger.terminal + 1));
     },
     rejected(protocol::Reject::BadCode)},
    {"CodeBitFlipped",
     [] {
         Bytes b = strangerRegister();
         b[b.size() - protocol::kTrailerSize - 1] ^= 0x80;
         return station_test::resealed(b);
     },
     rejected(protocol::Reject::BadCode)},
    {"FieldChangedUnderTheCode",
     [] {
         Bytes b = strangerRegister();
         b[protocol::kHeaderSize + 4] ^= 0x01; // the session: a forger's replay with another
         return station_test::resealed(b);
     },
     rejected(protocol::Reject::BadCode)},
    {"PayloadTooLongForType", [] { return lengthen(strangerRegister(), 1, true); },
     rejected(protocol::Reject::BadPayload)},
    {"ItemCountAboveItemsCarried",
     [] {
         Bytes b = orderWithTwoItems();
         b[kOrderItemCountAt + 3] = 3;
         return resign(b);
     },
     rejected(protocol::Reject::BadPayload)},
    {"BaseFrameSentToTheBase",
     [] {
         return protocol::encode(protocol::OrderAck{kStranger, 1, 1}, kStrangerKey);
     },
     kWrongDirection},
    {"TerminalAboveRange",
     [] {
         return protocol::encode(protocol::Register{{kHighest + 1, 42}, 0, 1},
                                 test_support::testFrameKey(kHighest + 1));
     },
     kUnknownTerminal},
    {"TerminalBelowRange",
     [] {
         return protocol::encode(protocol::Register{{kLowest - 1, 42}, 0, 1}, kStrangerKey);
     },
     kUnknownTerminal},
    {"OrderOfNoHandshake", orderWithTwoItems, kStale},
};

// A base station, a terminal with good orders, and a bare socket to send
// what no terminal would.
class StationWithProbe : public testing::Test {
protected:
    BaseOptions baseOptions() const {
        BaseOptions options;
        options.port = 0;
        options.minTerminal = kLowest;
        options.maxTerminal = kHighest;
        options.keyFile = test_support::writeTestKeys(folder.file("terminals.keys"), kLastKeyed);
        return options;
    }
    static ClientOptions clientOptions(uint16_t port) {
        ClientOptions options;
        options.base = station_test::loopback(port);
        options.terminal = 5;
        options.key = test_support::testKey(options.terminal);
        return options;
    }

    // Sends a good order and takes it; the base handles datagrams in the
    // order they arrive, so anything sent before is handled by then.
    void orderGoesThrough(int32_t number) {
        protocol::OrderBody order;
        order.parts[protocol::kTerminal] = client.terminal();
        order.parts[protocol::kMessage] = number;
        order.parts[protocol::kItemCount] = 1;
        order.items = {{number, 1}};
        ASSERT_TRUE(client.sendOrder(order, 10s));
        protocol::OrderBody taken;
        ASSERT_EQ(station.takeOrder(taken), BaseStation::Take::Taken);
        EXPECT_EQ(taken, order);
    }

    test_support::TempDir folder;
    BaseStation station{baseOptions()};
    TerminalClient client{clientOptions(station.port())};
    RawUdp raw;
};

class BadDatagramTest : public StationWithProbe, public testing::WithParamInterface<BadDatagram> {};

TEST_P(BadDatagramTest, IsDroppedCountedAndNeverAnswered) {
    orderGoesThrough(1);
    auto expected = dropCounts(station.counters());
    ++expected[GetParam().counter];

    raw.send(GetParam().make(), station_test::loopback(station.port()));
    orderGoesThrough(2);

    EXPECT_EQ(dropCounts(station.counters()), expected);
    EXPECT_EQ(raw.waiting(), 0u);
    EXPECT_EQ(station.counters().internalErrors, 0u);
}

INSTANTIATE_TEST_SUITE_P(Datagrams, BadDatagramTest, testing::ValuesIn(kBadDatagrams),
                         [](const auto& info) { return std::string(info.param.name); });

// The control for the cases above: the same socket, sending an authentic
// frame, does get an answer, so silence there means the base dropped the
// datagram. The answer is no larger than what it answers.
TEST_F(StationWithProbe, AnAuthenticRegistrationIsAnswered) {
    const Bytes hello = strangerRegister();
    raw.send(hello, station_test::loopback(station.port()));
    const auto answer = raw.receive(10s);
    ASSERT_TRUE(answer);
    const auto decoded = protocol::decode(*answer, kStrangerKey);
    ASSERT_TRUE(decoded.ok);
    EXPECT_TRUE(std::holds_alternative<protocol::RegisterAck>(decoded.frame));
    EXPECT_LE(answer->size(), hello.size());
}

// All of them at once, between a steady stream of orders.
TEST_F(StationWithProbe, AFloodOfThemDoesNotStopGoodOrders) {
    constexpr int kRounds = 20;
    auto expected = dropCounts(station.counters());
    for (int round = 0; round < kRounds; ++round) {
        for (const BadDatagram& bad : kBadDatagrams) {
            raw.send(bad.make(), station_test::loopback(station.port()));
            ++expected[bad.counter];
        }
        orderGoesThrough(round);
    }
    EXPECT_EQ(dropCounts(station.counters()), expected);
    EXPECT_EQ(raw.waiting(), 0u);
}

} // namespace
