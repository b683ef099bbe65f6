// The journal is written by the base's network thread alone: the console's
// thread, taking an order, waits for that thread's commit and makes no write
// of its own, so it never holds the journal while a terminal waits for its
// acknowledgement.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "link/standin/base_station.h"
#include "link/terminal/terminal_client.h"
#include "tests/link/standin/station/raw_udp.h"
#include "tests/link/standin/station/wait_until.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"

namespace {

using namespace std::chrono_literals;
using mesnet::base::BaseOptions;
using mesnet::base::BaseStation;
namespace protocol = mesnet::protocol;

// The bytes this thread has written by system calls, as the kernel counts
// them. A commit writes at least one page of the journal's log (4 KiB and
// its frame header); the sanitizers' own probes write a few bytes to a pipe.
long bytesWrittenByThisThread() {
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == "wchar:")
            return value;
    return -1;
}
constexpr long kPage = 4096;

TEST(JournalWriter, TheConsolesTakeWritesNothingOnItsOwnThread) {
    test_support::TempDir folder;
    BaseOptions options;
    options.port = 0;
    options.keyFile = test_support::writeTestKeys(folder.file("terminals.keys"));
    options.journal.path = folder.file("orders.sqlite3");
    // Every commit written and synced before it returns.
    options.journal.sync = mesnet::journal::Sync::Full;
    BaseStation station(options);

    mesnet::terminal::ClientOptions client;
    client.base = station_test::loopback(station.port());
    client.terminal = 3;
    client.key = test_support::testKey(3);
    mesnet::terminal::TerminalClient terminal(client);
    protocol::OrderBody order;
    order.parts[protocol::kTerminal] = 3;
    ASSERT_TRUE(terminal.sendOrder(order, 10s));

    const long before = bytesWrittenByThisThread();
    ASSERT_GE(before, 0) << "no per-thread I/O counts on this system";
    protocol::OrderBody taken;
    ASSERT_EQ(station.takeOrder(taken), BaseStation::Take::Taken);
    EXPECT_LT(bytesWrittenByThisThread() - before, kPage)
        << "the take committed on the console's thread";
    EXPECT_EQ(station.takeOrder(taken), BaseStation::Take::NoneWaiting);
}

} // namespace
