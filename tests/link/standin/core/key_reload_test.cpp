// The base reads the key file again when it changes: a terminal given a key
// while the base runs is served, one whose key is removed is dropped, and a
// file made unsafe meanwhile leaves the keys read before in use. In simulated
// time: the base looks at the file when the test moves the clock past its
// next look, never in between.
#include <gtest/gtest.h>

#include <filesystem>

#include "link/keys/key_file.h"
#include "tests/link/standin/core/simulated_base.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"

namespace {

using namespace std::chrono_literals;
using core_test::SimulatedBase;
using core_test::SimulatedTerminal;
namespace keys = mesnet::keys;
namespace protocol = mesnet::protocol;

constexpr auto kKeyCheck = 1000ms;

class KeyReloadTest : public testing::Test {
protected:
    std::string writeKeys(std::initializer_list<int32_t> terminals) const {
        keys::writeKeyFile(keyFile, table(terminals));
        return keyFile;
    }
    static keys::KeyTable table(std::initializer_list<int32_t> terminals) {
        keys::KeyTable table;
        for (int32_t terminal : terminals)
            table.emplace(terminal, test_support::testKey(terminal));
        return table;
    }

    mesnet::base::BaseOptions options() const {
        mesnet::base::BaseOptions o;
        o.keyFile = writeKeys({1});
        o.keyCheck = kKeyCheck;
        return o;
    }

    test_support::TempDir folder;
    std::string keyFile = folder.file("terminals.keys");
    SimulatedBase base{options()};
    SimulatedTerminal first{base, 1, 40001};
    SimulatedTerminal second{base, 2, 40002};
};

TEST_F(KeyReloadTest, ATerminalGivenAKeyIsServedWithoutARestart) {
    EXPECT_FALSE(second.handshake());
    writeKeys({1, 2});
    base.advance(kKeyCheck / 2);
    EXPECT_FALSE(second.handshake()) << "the file was read before its time";
    base.advance(kKeyCheck / 2);
    ASSERT_TRUE(second.handshake());
    EXPECT_TRUE(second.order());
}

TEST_F(KeyReloadTest, ATerminalWhoseKeyIsRemovedIsDropped) {
    ASSERT_TRUE(first.handshake());
    ASSERT_TRUE(first.order());
    writeKeys({});
    base.advance(kKeyCheck);
    EXPECT_FALSE(first.order());
    EXPECT_GT(base.core().counters().rejected[static_cast<std::size_t>(protocol::Reject::NoKey)],
              0u);
    // Nothing goes to it any more.
    base.core().messageToAll(protocol::kDisplayTextKind, "not for you");
    base.advance(5s);
    EXPECT_TRUE(first.received().empty());
}

TEST_F(KeyReloadTest, AFileMadeUnsafeKeepsTheKeysReadBefore) {
    ASSERT_TRUE(first.handshake());
    testing::internal::CaptureStderr();
    // The unsafe file arrives in one step, written with its final mode and
    // renamed into place.
    const std::string unsafe = folder.file("unsafe.keys");
    keys::writeKeyFile(unsafe, table({2}));
    std::filesystem::permissions(unsafe, std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
    std::filesystem::rename(unsafe, keyFile);
    base.advance(kKeyCheck);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(second.handshake()) << "a key from an unsafe file was taken";
    EXPECT_TRUE(first.order());
    EXPECT_NE(said.find("chmod 600"), std::string::npos) << said;
    EXPECT_NE(said.find("the keys read before stay in use"), std::string::npos) << said;
}

} // namespace
