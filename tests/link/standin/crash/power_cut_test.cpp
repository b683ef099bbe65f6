// An acknowledged order survives the machine losing power under the
// journal's shipped setting, and the test shows what the other setting
// loses. Eight terminals send orders without pause while the driver (the
// console's stand-in) runs with its journal under the power cut layer
// (power_cut_vfs.h); each time more orders were acknowledged, the driver is
// killed with SIGKILL and its journal's files are put back to what the last
// syncs left on the disk, then it is started again on them. A last run takes
// what is left.
//
// Under "full", every order a terminal saw acknowledged must then have been
// taken exactly once, in its terminal's order (one order per cut may have
// been taken in the journal but not printed, as in the kill test). Under
// "normal", orders acknowledged since the last checkpoint are lost: the test
// fails should none be.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "link/journal/order_log.h"
#include "tests/link/standin/crash/delivery_check.h"
#include "tests/link/standin/crash/driver.h"
#include "tests/link/standin/crash/order_stream.h"
#include "tests/link/standin/crash/power_cut_vfs.h"
#include "tests/link/standin/station/raw_udp.h"
#include "tests/link/standin/station/wait_until.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace crash_test;
using namespace std::chrono_literals;

struct SyncSetting {
    const char* name;
    const char* value; // MESNET_JOURNAL_SYNC; empty: left unset, the default
    bool keepsAcknowledged;
};

void PrintTo(const SyncSetting& setting, std::ostream* out) {
    *out << setting.name;
}

constexpr int32_t kTerminals = 8;
constexpr auto kAckTimeout = 3000ms;
constexpr int kCuts = 5;
// Acknowledgements each run gives before its power cut.
constexpr uint64_t kAcksPerRun = 20;

class PowerCut : public testing::TestWithParam<SyncSetting> {
protected:
    uint16_t port = mesnet::net::freeLoopbackPort();
    test_support::TempDir folder;
    std::string journal = folder.file("orders.sqlite3");
    std::string images = folder.file("images");
};

// The driver on the journal, with the setting given when it names one.
std::unique_ptr<ChildProcess> startWithSync(uint16_t port, const std::string& journal,
                                            const std::vector<std::string>& arguments,
                                            const char* sync) {
    std::map<std::string, std::string> environment{{"MESNET_BASE", std::to_string(port)},
                                                   {"MESNET_JOURNAL", journal},
                                                   {"MESNET_KEYS", driverKeys()}};
    if (*sync)
        environment["MESNET_JOURNAL_SYNC"] = sync;
    return std::make_unique<ChildProcess>(LINK_DRIVER, arguments, environment);
}

TEST_P(PowerCut, KeepsWhatTheSettingPromises) {
    const SyncSetting setting = GetParam();
    const auto started = std::chrono::steady_clock::now();
    OrderStream terminals(station_test::loopback(port), kTerminals, kAckTimeout);
    std::vector<Taken> printed;
    for (int cut = 0; cut < kCuts; ++cut) {
        SCOPED_TRACE("power cut " + std::to_string(cut + 1));
        auto driver = startWithSync(port, journal, {"--power-cut", images}, setting.value);
        ASSERT_TRUE(waitReady(*driver)) << driver->err().text();
        const uint64_t before = terminals.acknowledged();
        ASSERT_TRUE(station_test::waitUntil(
            [&] { return terminals.acknowledged() >= before + kAcksPerRun; }, kProcessTimeout))
            << "no acknowledgements: " << driver->err().text();
        driver->signal(SIGKILL);
        const auto exit = waitEnded(*driver);
        ASSERT_TRUE(exit) << "the driver did not end";
        EXPECT_EQ(exit->signal(), SIGKILL) << exit->describe() << driver->err().text();
        cutPower(images, journal);
        const auto taken = takenLines(driver->out().lines());
        printed.insert(printed.end(), taken.begin(), taken.end());
    }

    // The last run, power left on: the terminals finish what they send and
    // stop, and the driver takes everything that waits.
    auto last = startWithSync(port, journal, {}, setting.value);
    ASSERT_TRUE(waitReady(*last)) << last->err().text();
    terminals.stop();
    mesnet::journal::OrderLog reader(journal);
    EXPECT_TRUE(station_test::waitUntil([&] { return reader.waiting().empty(); }, kProcessTimeout))
        << reader.waiting().size() << " orders still wait";
    last->write("quit");
    ASSERT_TRUE(waitEnded(*last)) << "the last driver did not end";
    const auto taken = takenLines(last->out().lines());
    printed.insert(printed.end(), taken.begin(), taken.end());

    const auto sent = terminals.sent();
    const auto orders = reader.orders();
    std::set<std::pair<int32_t, int32_t>> kept;
    for (const auto& order : orders)
        kept.emplace(order.terminal, order.body.parts[mesnet::protocol::kPart7]);
    std::size_t acknowledged = 0;
    std::size_t lost = 0;
    for (const SentOrder& order : sent) {
        acknowledged += order.acknowledged;
        lost += order.acknowledged && !kept.contains({order.terminal, order.number});
    }
    EXPECT_GE(acknowledged, kCuts * kAcksPerRun);

    const Delivery delivery = checkDelivery(sent, printed, orders);
    if (setting.keepsAcknowledged) {
        EXPECT_EQ(delivery.faultCount, 0u) << testing::PrintToString(delivery.faults);
        EXPECT_LE(delivery.takenNotPrinted, static_cast<std::size_t>(kCuts));
    } else {
        EXPECT_GT(lost, 0u) << "a power cut under this setting lost no acknowledged order";
    }
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s: %d power cuts, %zu orders sent, %zu acknowledged, %zu of them lost, %zu "
                "taken, %zu delivery faults, %.1f s\n",
                setting.name, kCuts, sent.size(), acknowledged, lost, printed.size(),
                delivery.faultCount, seconds);
}

// clang-format off
const SyncSetting settings[] = {
    {"Default", "", true},
    {"Full", "full", true},
    {"Normal", "normal", false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Settings, PowerCut, testing::ValuesIn(settings),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
