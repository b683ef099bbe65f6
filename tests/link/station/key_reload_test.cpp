// The base reads the key file again when it changes: a terminal given a key
// while the base runs is served, one whose key is removed is dropped, and a
// file made unsafe meanwhile leaves the keys read before in use.
#include <gtest/gtest.h>

#include <filesystem>

#include "base_station.h"
#include "key_file.h"
#include "raw_udp.h"
#include "recording_terminal.h"
#include "temp_dir.h"
#include "test_keys.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;
using mesnet::base::BaseOptions;
using mesnet::base::BaseStation;
namespace keys = mesnet::keys;
namespace protocol = mesnet::protocol;

class KeyReloadTest : public testing::Test {
protected:
    std::string writeKeys(std::initializer_list<int32_t> terminals) const {
        keys::KeyTable table;
        for (int32_t terminal : terminals)
            table.emplace(terminal, test_support::testKey(terminal));
        keys::writeKeyFile(keyFile, table);
        return keyFile;
    }

    BaseOptions options() const {
        BaseOptions o;
        o.port = 0;
        o.keyFile = writeKeys({1});
        o.keyCheck = 20ms;
        return o;
    }

    // Whether the terminal gets an order acknowledged within the time.
    bool served(station_test::RecordingTerminal& terminal, std::chrono::milliseconds within) {
        return terminal.client().sendOrder(protocol::OrderBody{}, within);
    }

    test_support::TempDir folder;
    std::string keyFile = folder.file("terminals.keys");
    BaseStation station{options()};
    mesnet::net::Endpoint base = station_test::loopback(station.port());
};

TEST_F(KeyReloadTest, ATerminalGivenAKeyIsServedWithoutARestart) {
    station_test::RecordingTerminal newcomer(base, 2);
    EXPECT_FALSE(served(newcomer, 300ms));
    writeKeys({1, 2});
    EXPECT_TRUE(served(newcomer, 10s));
}

TEST_F(KeyReloadTest, ATerminalWhoseKeyIsRemovedIsDropped) {
    station_test::RecordingTerminal terminal(base, 1);
    ASSERT_TRUE(served(terminal, 10s));
    writeKeys({});
    ASSERT_TRUE(station_test::waitUntil([&] { return !served(terminal, 100ms); }, 10s));
    EXPECT_GT(station.counters().rejected[static_cast<std::size_t>(protocol::Reject::NoKey)], 0u);
    // Nothing goes to it any more.
    ASSERT_TRUE(station.sendMessage(protocol::kDisplayTextKind, "not for you"));
    EXPECT_FALSE(
        terminal.client().serveUntil(mesnet::terminal::TerminalClient::Clock::now() + 300ms,
                                     [&] { return terminal.eventCount() > 0; }));
}

TEST_F(KeyReloadTest, AFileMadeUnsafeKeepsTheKeysReadBefore) {
    station_test::RecordingTerminal terminal(base, 1);
    ASSERT_TRUE(served(terminal, 10s));
    testing::internal::CaptureStderr();
    // The unsafe file arrives in one step, written with its final mode and
    // renamed into place: the base's frequent looks must never see it safe.
    const std::string unsafe = folder.file("unsafe.keys");
    keys::KeyTable table;
    table.emplace(2, test_support::testKey(2));
    keys::writeKeyFile(unsafe, table);
    std::filesystem::permissions(unsafe, std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
    std::filesystem::rename(unsafe, keyFile);
    station_test::RecordingTerminal other(base, 2);
    EXPECT_FALSE(served(other, 300ms)) << "a key from an unsafe file was taken";
    EXPECT_TRUE(served(terminal, 10s));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("chmod 600"), std::string::npos) << said;
    EXPECT_NE(said.find("the keys read before stay in use"), std::string::npos) << said;
}

} // namespace
