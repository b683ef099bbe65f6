// A terminal that falls silent is forgotten after the expiry time, and what
// waited for it is dropped: the retransmissions to it stop, and nothing new
// is queued for it. In simulated time, so the seconds of silence cost
// nothing.
#include <gtest/gtest.h>

#include "tests/link/standin/core/simulated_base.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"

namespace {

using namespace std::chrono_literals;
using core_test::SimulatedBase;
using core_test::SimulatedTerminal;
namespace protocol = mesnet::protocol;

TEST(Expiry, ASilentTerminalIsForgottenAndNoLongerSentTo) {
    test_support::TempDir folder;
    mesnet::base::BaseOptions options;
    options.keyFile = test_support::writeTestKeys(folder.file("terminals.keys"));
    options.terminalExpiry = 300ms;
    options.retryInitial = 50ms;
    SimulatedBase base(options);
    SimulatedTerminal silent(base, 4, 40004);
    ASSERT_TRUE(silent.handshake());

    base.core().messageToAll(protocol::kDisplayTextKind, "for nobody");
    base.advance(0ms);
    EXPECT_EQ(silent.received().size(), 1u) << "the message never went out";
    // Unanswered, it goes again after 50 ms, then 100 ms later; the terminal
    // expires 300 ms after it was last heard, and the line goes quiet.
    base.advance(250ms);
    EXPECT_EQ(silent.received().size(), 2u);
    base.advance(10s);
    EXPECT_TRUE(silent.received().empty()) << "still sending to it";
    EXPECT_EQ(base.core().counters().downlinkSent, 3u);

    base.core().messageToAll(protocol::kDisplayTextKind, "still for nobody");
    base.advance(10s);
    EXPECT_TRUE(silent.received().empty()) << "queued for a forgotten terminal";
}

// Heard again, the terminal is served again: only silence expires it.
TEST(Expiry, AKeepAliveKeepsTheTerminal) {
    test_support::TempDir folder;
    mesnet::base::BaseOptions options;
    options.keyFile = test_support::writeTestKeys(folder.file("terminals.keys"));
    options.terminalExpiry = 300ms;
    SimulatedBase base(options);
    SimulatedTerminal terminal(base, 4, 40004);
    ASSERT_TRUE(terminal.handshake());
    for (int i = 0; i < 10; ++i) {
        base.advance(200ms);
        ASSERT_TRUE(terminal.order()) << i;
    }
    base.core().messageToAll(protocol::kDisplayTextKind, "still here");
    base.advance(0ms);
    EXPECT_EQ(terminal.takeDownlink().size(), 1u);
}

} // namespace
