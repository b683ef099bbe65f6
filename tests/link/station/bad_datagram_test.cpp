// Malformed and misdirected datagrams sent to the base station: each is
// dropped, counted under its reason and never answered, while a terminal's
// good orders keep flowing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base_station.h"
#include "crc32.h"
#include "raw_udp.h"
#include "terminal_client.h"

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
constexpr protocol::Peer kStranger{7, 42};

// Every counter of a dropped datagram, in one list: the reject reasons, then
// these three.
enum DropCounter : std::size_t {
    kWrongDirection = protocol::kRejectCount,
    kUnknownTerminal,
    kStaleSession,
};
constexpr std::size_t rejected(protocol::Reject reason) {
    return static_cast<std::size_t>(reason);
}

std::vector<uint64_t> dropCounts(const BaseCounters& counters) {
    std::vector<uint64_t> out(counters.rejected.begin(), counters.rejected.end());
    out.push_back(counters.wrongDirection);
    out.push_back(counters.unknownTerminal);
    out.push_back(counters.staleSession);
    return out;
}

void putU16(Bytes& bytes, std::size_t at, std::size_t value) {
    bytes[at] = static_cast<uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<uint8_t>(value);
}
std::size_t getU16(const Bytes& bytes, std::size_t at) {
    return static_cast<std::size_t>(bytes[at] << 8 | bytes[at + 1]);
}

// Sets the checksum right again after the bytes were changed, so that only
// the change itself is wrong.
Bytes reseal(Bytes bytes) {
    const std::size_t covered = bytes.size() - protocol::kTrailerSize;
    const uint32_t crc = protocol::crc32(std::span(bytes).first(covered));
    for (std::size_t i = 0; i < protocol::kTrailerSize; ++i)
        bytes[covered + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    return bytes;
}

// Appends bytes to the payload; `fixLength` keeps the header's length true.
Bytes lengthen(Bytes bytes, std::size_t extra, bool fixLength) {
    bytes.insert(bytes.end() - protocol::kTrailerSize, extra, uint8_t{'x'});
    if (fixLength)
        putU16(bytes, 4, getU16(bytes, 4) + extra);
    return reseal(std::move(bytes));
}

Bytes strangerRegister() {
    return protocol::encode(protocol::Register{kStranger});
}

Bytes orderWithTwoItems() {
    protocol::Order order{kStranger, 1, {}};
    order.body.parts[protocol::kItemCount] = 2;
    order.body.items = {{1, 1}, {2, 2}};
    return protocol::encode(order);
}

Bytes oneEntryChunk() {
    protocol::PluChunk chunk;
    chunk.link = {kStranger, 1, 1};
    chunk.first = 33;
    chunk.last = 40;
    chunk.entries = {{34, {}}};
    return protocol::encode(chunk);
}

Bytes longestMessage() {
    protocol::Message message;
    message.link = {kStranger, 1, 1};
    message.text.assign(protocol::kMaxMessageText, 'm');
    return protocol::encode(message);
}

// Offsets of fields patched below: header, then the frame's own layout.
constexpr std::size_t kVersionAt = 2;
constexpr std::size_t kTypeAt = 3;
constexpr std::size_t kLengthAt = 4;
constexpr std::size_t kOrderItemCountAt = protocol::kHeaderSize + 12 + 4 + 4 * protocol::kItemCount;
constexpr std::size_t kChunkIndexAt = protocol::kHeaderSize + 24 + 12;
constexpr std::size_t kMessageTextSizeAt = protocol::kHeaderSize + 24 + 4;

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
         return reseal(b);
     },
     rejected(protocol::Reject::BadMagic)},
    {"OtherVersion",
     [] {
         Bytes b = strangerRegister();
         b[kVersionAt] = protocol::kVersion + 1;
         return reseal(b);
     },
     rejected(protocol::Reject::BadVersion)},
    {"HeaderLengthTooLong",
     [] {
         Bytes b = strangerRegister();
         putU16(b, kLengthAt, getU16(b, kLengthAt) + 1);
         return reseal(b);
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
         return reseal(b);
     },
     rejected(protocol::Reject::UnknownType)},
    {"PayloadTooLongForType", [] { return lengthen(strangerRegister(), 1, true); },
     rejected(protocol::Reject::BadPayload)},
    {"ItemCountAboveItemsCarried",
     [] {
         Bytes b = orderWithTwoItems();
         b[kOrderItemCountAt + 3] = 3;
         return reseal(b);
     },
     rejected(protocol::Reject::BadPayload)},
    {"ChunkIndexNotBelowCount",
     [] {
         Bytes b = oneEntryChunk();
         putU16(b, kChunkIndexAt, 1);
         return reseal(b);
     },
     rejected(protocol::Reject::BadChunk)},
    {"MessageTextOverLimit",
     [] {
         Bytes b = lengthen(longestMessage(), 1, true);
         putU16(b, kMessageTextSizeAt, protocol::kMaxMessageText + 1);
         return reseal(b);
     },
     rejected(protocol::Reject::TextTooLong)},
    {"BaseFrameSentToTheBase",
     [] {
         return protocol::encode(protocol::OrderAck{kStranger, 1});
     },
     kWrongDirection},
    {"TerminalAboveRange",
     [] {
         return protocol::encode(protocol::Register{{kHighest + 1, 42}});
     },
     kUnknownTerminal},
    {"TerminalBelowRange",
     [] {
         return protocol::encode(protocol::Register{{kLowest - 1, 42}});
     },
     kUnknownTerminal},
};

// A base station, a terminal with good orders, and a bare socket to send
// what no terminal would.
class StationWithProbe : public testing::Test {
protected:
    static BaseOptions baseOptions() {
        BaseOptions options;
        options.port = 0;
        options.minTerminal = kLowest;
        options.maxTerminal = kHighest;
        return options;
    }
    static ClientOptions clientOptions(uint16_t port) {
        ClientOptions options;
        options.base = station_test::loopback(port);
        options.terminal = 5;
        return options;
    }

    // Sends a good order and takes it; the base handles datagrams in the
    // order they arrive, so anything sent before is handled by then.
    void orderGoesThrough(int32_t number) {
        protocol::OrderBody order;
        order.parts[protocol::kMessage] = number;
        order.parts[protocol::kItemCount] = 1;
        order.items = {{number, 1}};
        ASSERT_TRUE(client.sendOrder(order, 10s));
        protocol::OrderBody taken;
        ASSERT_EQ(station.takeOrder(taken), BaseStation::Take::Taken);
        EXPECT_EQ(taken, order);
    }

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

// The control for the cases above: the same socket, sending a good frame,
// does get an answer, so silence there means the base dropped the datagram.
TEST_F(StationWithProbe, AWellFormedRegistrationIsAnswered) {
    raw.send(strangerRegister(), station_test::loopback(station.port()));
    const auto answer = raw.receive(10s);
    ASSERT_TRUE(answer);
    const auto decoded = protocol::decode(*answer);
    ASSERT_TRUE(decoded.ok);
    EXPECT_TRUE(std::holds_alternative<protocol::RegisterAck>(decoded.frame));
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
