// Many registered terminals that never acknowledge, and upload after upload:
// the uploads' frames are held once for all of them, and what would go over
// the memory limit is refused and counted rather than held.
#include <gtest/gtest.h>

#include <set>

#include "base_station.h"
#include "raw_udp.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;
using mesnet::base::BaseOptions;
using mesnet::base::BaseStation;
namespace protocol = mesnet::protocol;

constexpr int32_t kTerminals = 500;
constexpr std::size_t kLimit = 256 * 1024;
constexpr int kUploads = 6;
constexpr int32_t kEntries = 3085; // the console's whole table

TEST(DownlinkMemoryTest, SilentTerminalsHoldNoMoreThanTheLimit) {
    BaseOptions options;
    options.port = 0;
    options.downlinkMemoryLimit = kLimit;
    BaseStation station(options);

    // Registers every terminal, then never answers. A burst of registrations
    // may overflow the base's socket, so the unanswered are asked again.
    station_test::RawUdp silent;
    std::set<int32_t> registered;
    ASSERT_TRUE(station_test::waitUntil(
        [&] {
            for (int32_t terminal = 1; terminal <= kTerminals; ++terminal)
                if (!registered.contains(terminal))
                    silent.send(protocol::encode(protocol::Register{{terminal, 1}}),
                                station_test::loopback(station.port()));
            while (const auto datagram = silent.receive(20ms))
                if (const auto decoded = protocol::decode(*datagram); decoded.ok)
                    registered.insert(protocol::peerOf(decoded.frame).terminal);
            return registered.size() == static_cast<std::size_t>(kTerminals);
        },
        20s))
        << registered.size() << " terminals registered";

    protocol::Name name;
    name.fill('x');
    for (int32_t slot = 33; slot < 33 + kEntries; ++slot)
        station.setEntry(slot, name);
    for (int upload = 1; upload <= kUploads; ++upload)
        ASSERT_TRUE(station.upload(33, 3117));
    ASSERT_TRUE(
        station_test::waitUntil([&] { return station.counters().downlinkOverMemory > 0; }, 10s));

    const auto counters = station.counters();
    EXPECT_LE(counters.downlinkHeldBytes, kLimit);
    // Copied per terminal, one upload alone would hold about 35 MB.
    EXPECT_GE(counters.downlinkHeldBytes, 2 * 70'000u) << "fewer than two uploads were held";
    EXPECT_EQ(counters.internalErrors, 0u);
}

} // namespace
