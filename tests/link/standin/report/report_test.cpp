// The link's reports on a desktop, with real processes: the console's
// stand-in (link_driver) is refused its port, or its journal fills up and
// gets room again, while a session bus of the test's own carries the reports
// to a fake notification service. Without a desktop to tell, the link
// behaves exactly as before and says no more on stderr.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/terminal/terminal_client.h"
#include "tests/link/standin/crash/driver.h"
#include "tests/link/standin/crash/order_ack_log.h"
#include "tests/link/standin/crash/order_stream.h"
#include "tests/link/standin/report/desktop_bus.h"
#include "tests/link/standin/station/fault_relay.h"
#include "tests/link/standin/station/raw_handshake.h"
#include "tests/link/standin/station/raw_udp.h"
#include "tests/link/standin/station/wait_until.h"
#include "tests/support/free_port.h"
#include "tests/support/journal_snapshot.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"

namespace {

using namespace crash_test;
using namespace report_test;
using namespace std::chrono_literals;

using Environment = std::map<std::string, std::string>;

// Sets a variable of this process for the test's life, so that the programs
// it starts inherit it or go without, and puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value)
        : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        set(value);
    }
    ~ScopedVariable() { set(old_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value)
            ::setenv(name_, value->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};

// Every driver starts with no session bus unless a test gives it one: no
// address, and a runtime folder with no bus socket in it.
class ReportTest : public testing::Test {
public:
    std::unique_ptr<ChildProcess> startDriver(uint16_t port, Environment environment = {},
                                              const std::vector<std::string>& arguments = {}) {
        environment.emplace("MESNET_BASE", std::to_string(port));
        environment.emplace("MESNET_JOURNAL", folder.file("orders.sqlite3"));
        environment.emplace("MESNET_KEYS",
                            test_support::writeTestKeys(folder.file("terminals.keys")));
        return std::make_unique<ChildProcess>(LINK_DRIVER, arguments, environment);
    }

    test_support::TempDir folder;
    test_support::TempDir runtime;
    ScopedVariable noBus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
    ScopedVariable noRuntimeBus{"XDG_RUNTIME_DIR", runtime.path().string()};
};

// A port the link is refused: another program has it.
class PortTakenTest : public ReportTest {
public:
    // Runs a driver refused its port; checks that radio_init failed with 3
    // and that stderr says so in its one line, as it always did.
    void expectRefused(const Environment& environment) {
        auto driver = startDriver(takenPort(), environment);
        const auto exit = waitEnded(*driver);
        ASSERT_TRUE(exit) << "the driver did not end";
        EXPECT_TRUE(exit->exited() && exit->code() == 13) << exit->describe();
        EXPECT_EQ(driver->out().lines(), std::vector<std::string>{"radio_init 3"});
        const auto said = driver->err().lines();
        ASSERT_EQ(said.size(), 1u) << driver->err().text();
        EXPECT_TRUE(said[0].starts_with("mesnet: cannot open " + hostAndPort())) << said[0];
        EXPECT_TRUE(said[0].ends_with("; the link stays closed")) << said[0];
    }

    uint16_t takenPort() const { return holder.local().port(); }
    std::string hostAndPort() const { return "127.0.0.1:" + std::to_string(takenPort()); }

    station_test::RawUdp holder;
};

TEST_F(PortTakenTest, TheDesktopShowsOneNoticeNamingThePort) {
    SessionBus bus(folder);
    FakeNotifier notifier(bus);
    expectRefused({{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});

    const auto notices = notifier.notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].app, "Bar console");
    EXPECT_EQ(notices[0].summary, "Ligação rádio fechada");
    EXPECT_TRUE(notices[0].body.starts_with("cannot open " + hostAndPort())) << notices[0].body;
    EXPECT_EQ(notices[0].urgency, 2) << "a closed link is critical";
}

// Desktops that cannot show the notice: the link's result and stderr are the
// same as with none.
class MissingDesktopTest;

struct MissingDesktop {
    const char* name;
    // Makes the desktop's fault; returns the driver's session bus, if any.
    std::optional<std::string> (*prepare)(MissingDesktopTest&);
};

void PrintTo(const MissingDesktop& c, std::ostream* out) {
    *out << c.name;
}

class MissingDesktopTest : public PortTakenTest,
                           public testing::WithParamInterface<MissingDesktop> {
public:
    std::unique_ptr<SessionBus> bus;
    std::unique_ptr<FakeNotifier> notifier;
};

TEST_P(MissingDesktopTest, TheLinkIsRefusedAsWithoutOne) {
    const auto address = GetParam().prepare(*this);
    Environment environment;
    if (address)
        environment.emplace("DBUS_SESSION_BUS_ADDRESS", *address);
    expectRefused(environment);
}

std::optional<std::string> noBusSettings(MissingDesktopTest&) {
    return std::nullopt;
}

std::optional<std::string> nothingAtTheAddress(MissingDesktopTest& t) {
    return "unix:path=" + t.folder.file("no-bus-here");
}

std::optional<std::string> busWithoutService(MissingDesktopTest& t) {
    t.bus = std::make_unique<SessionBus>(t.folder);
    return t.bus->address();
}

// The call waits for an answer that never comes, until the link gives up.
std::optional<std::string> serviceHangs(MissingDesktopTest& t) {
    t.bus = std::make_unique<SessionBus>(t.folder);
    t.notifier = std::make_unique<FakeNotifier>(*t.bus);
    t.notifier->hang();
    return t.bus->address();
}

// clang-format off
const MissingDesktop missingDesktops[] = {
    {"NoBusSettings",       noBusSettings},
    {"NothingAtTheAddress", nothingAtTheAddress},
    {"BusWithoutService",   busWithoutService},
    {"ServiceHangs",        serviceHangs},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Desktops, MissingDesktopTest, testing::ValuesIn(missingDesktops),
                         [](const auto& info) { return std::string(info.param.name); });

// The journal's files may grow to this many bytes: room for a new journal
// and a dozen or so orders, then each commit fails as on a full disk.
constexpr auto kFileSizeLimit = "300000";

// A driver on the test's session bus whose journal fills after a few orders,
// holding orders untaken so that each one grows the journal; null (with the
// failure recorded) when it did not start so.
std::unique_ptr<ChildProcess> startFillingDriver(ReportTest& test, uint16_t port,
                                                 const SessionBus& bus) {
    auto driver = test.startDriver(port, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}},
                                   {"--file-size-limit", kFileSizeLimit});
    if (!waitReady(*driver)) {
        ADD_FAILURE() << driver->err().text();
        return nullptr;
    }
    driver->write("hold");
    if (!driver->out().waitFor([](const auto& lines) { return hasLine(lines, "holding"); },
                               kProcessTimeout)) {
        ADD_FAILURE() << "the driver did not hold";
        return nullptr;
    }
    return driver;
}

TEST_F(ReportTest, AFullJournalAndItsRecoveryShowOneNoticeEach) {
    SessionBus bus(folder);
    FakeNotifier notifier(bus);
    const uint16_t port = mesnet::net::freeLoopbackPort();
    auto driver = startFillingDriver(*this, port, bus);
    ASSERT_TRUE(driver);
    auto snapshot = std::make_unique<test_support::JournalSnapshot>(folder.file("orders.sqlite3"));

    // No faults: the relay only keeps what the base sends, in order.
    station_test::FaultRelay relay(station_test::loopback(port), {});
    mesnet::terminal::ClientOptions options;
    options.base = relay.endpoint();
    options.key = test_support::testKey(options.terminal);
    options.retryInitial = 5ms;
    options.retryMax = 50ms;
    mesnet::terminal::TerminalClient terminal(options);
    int32_t number = 0;
    auto send = [&](std::chrono::milliseconds timeout) {
        return terminal.sendOrder(numberedOrder(terminal.terminal(), ++number), timeout);
    };

    auto noticesArrived = [&](std::size_t count) {
        return station_test::waitUntil([&] { return notifier.notices().size() >= count; },
                                       kProcessTimeout);
    };

    // Full: orders go unacknowledged, again and again, and that is told once.
    while (send(2s))
        ASSERT_LT(number, 30) << "the journal never filled up: " << driver->err().text();
    ASSERT_TRUE(noticesArrived(1)) << driver->err().text();
    // The next order goes on being sent while the journal is full (the base
    // has had at least ten copies), unacknowledged until room is made.
    const uint32_t pendingSequence = terminal.lastSequence() + 1;
    auto pending = std::async(std::launch::async, [&] { return send(60s); });
    const uint64_t copiesBefore = relay.counters().toBase;
    ASSERT_TRUE(station_test::waitUntil(
        [&] { return relay.counters().toBase >= copiesBefore + 10; }, kProcessTimeout));
    auto notices = notifier.notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].summary, "Diário de pedidos");
    EXPECT_TRUE(notices[0].body.starts_with("order journal: ")) << notices[0].body;
    EXPECT_EQ(notices[0].urgency, 2);

    // Room again: the order waiting is acknowledged, and the recovery told once.
    const std::size_t roomAt = relay.fromBase().size();
    driver->write("grow");
    snapshot.reset();
    EXPECT_TRUE(pending.get());
    EXPECT_EQ(crash_test::orderAcks(relay.fromBase(), 1, pendingSequence, roomAt).before, 0u)
        << "an order was acknowledged while the journal was full";
    ASSERT_TRUE(noticesArrived(2)) << driver->err().text();
    EXPECT_TRUE(send(10s));
    notices = notifier.notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].summary, "Diário de pedidos");
    EXPECT_EQ(notices[1].body, "order journal works again");
    EXPECT_EQ(notices[1].urgency, 1) << "a recovery is no emergency";
    for (const Notice& notice : notices)
        EXPECT_EQ(notice.app, "Bar console");

    driver->write("quit");
    const auto exit = waitEnded(*driver);
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->exited() && exit->code() == 0) << exit->describe();
}

// The journal stops taking commits while the desktop's notification service
// hangs, so that telling it would wait 1.5 s for an answer. The report waits
// on a thread of its own: meanwhile the base goes on acknowledging at once,
// here an order sent again by a terminal whose order was taken before.
TEST_F(ReportTest, AHungDesktopDelaysNoAcknowledgement) {
    SessionBus bus(folder);
    FakeNotifier notifier(bus);
    notifier.hang();
    const uint16_t port = mesnet::net::freeLoopbackPort();
    auto driver = startFillingDriver(*this, port, bus);
    ASSERT_TRUE(driver);
    const test_support::JournalSnapshot snapshot(folder.file("orders.sqlite3"));

    // Terminal 2, played by hand so that its order can be sent again as it is.
    namespace protocol = mesnet::protocol;
    station_test::RawUdp second;
    const auto base = station_test::loopback(port);
    const protocol::Peer peer{2, 0x2222};
    const auto nonce = station_test::rawHandshake(second, base, peer);
    ASSERT_TRUE(nonce);
    const auto order = protocol::encode(protocol::Order{peer, *nonce, 1, numberedOrder(2, 1)},
                                        test_support::testFrameKey(2));
    second.send(order, base);
    ASSERT_TRUE(second.receive(kProcessTimeout)) << "the order was not acknowledged";

    // Terminal 1 orders until the journal is full.
    mesnet::terminal::ClientOptions options;
    options.base = base;
    options.key = test_support::testKey(options.terminal);
    options.retryInitial = 5ms;
    options.retryMax = 50ms;
    auto filling = std::async(std::launch::async, [&] {
        mesnet::terminal::TerminalClient first(options);
        for (int32_t number = 1; number <= 30; ++number)
            if (!first.sendOrder(numberedOrder(1, number), 2s))
                return true;
        return false;
    });
    // The failure is on stderr before it goes to the desktop.
    ASSERT_TRUE(driver->err().waitFor(
        [](const auto& lines) {
            for (const std::string& line : lines)
                if (line.starts_with("mesnet: order journal: "))
                    return true;
            return false;
        },
        kProcessTimeout))
        << driver->err().text();
    const auto sentAt = std::chrono::steady_clock::now();
    second.send(order, base);
    ASSERT_TRUE(second.receive(kProcessTimeout)) << "the order was not acknowledged again";
    const auto waited = std::chrono::steady_clock::now() - sentAt;
    // Half the desktop's 1.5 s, and far more than an acknowledgement takes.
    EXPECT_LT(waited, 750ms) << "the acknowledgement waited for the desktop";
    EXPECT_TRUE(filling.get()) << "the journal never filled up";

    driver->write("quit");
    ASSERT_TRUE(waitEnded(*driver));
}

} // namespace
