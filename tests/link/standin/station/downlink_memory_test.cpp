// Many registered terminals that never acknowledge, and upload after upload:
// the uploads' frames are held once for all of them, and what would go over
// the memory limit is refused and counted rather than held.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "link/standin/base_station.h"
#include "tests/link/standin/station/raw_handshake.h"
#include "tests/link/standin/station/raw_udp.h"
#include "tests/link/standin/station/wait_until.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"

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
    test_support::TempDir folder;
    BaseOptions options;
    options.port = 0;
    options.keyFile = test_support::writeTestKeys(folder.file("terminals.keys"), kTerminals);
    options.downlinkMemoryLimit = kLimit;
    BaseStation station(options);

    // Makes every terminal's handshake, then never answers. A burst of
    // Registers may overflow the base's socket, so the unanswered ask again.
    station_test::RawUdp silent;
    std::map<int32_t, uint64_t> offered; // the base's nonce, once it made an offer
    std::set<int32_t> registered;
    uint32_t counter = 0;
    ASSERT_TRUE(station_test::waitUntil(
        [&] {
            ++counter;
            for (int32_t terminal = 1; terminal <= kTerminals; ++terminal)
                if (!registered.contains(terminal))
                    silent.send(protocol::encode(
                                    protocol::Register{{terminal, 1}, offered[terminal], counter},
                                    test_support::testFrameKey(terminal)),
                                station_test::loopback(station.port()));
            while (const auto datagram = silent.receive(20ms)) {
                const int32_t terminal = (*datagram)[6] << 24 | (*datagram)[7] << 16 |
                                         (*datagram)[8] << 8 | (*datagram)[9];
                const auto frame = station_test::rawDecode(*datagram, terminal);
                const auto* ack = frame ? std::get_if<protocol::RegisterAck>(&*frame) : nullptr;
                if (!ack)
                    continue;
                if (ack->baseNonce == offered[terminal])
                    registered.insert(terminal);
                offered[terminal] = ack->baseNonce;
            }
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
