// The base's reliable frames cross a lossy link: three terminals behind a
// relay that drops, duplicates and reorders each get every upload, message
// and clear-and-download order meant for them exactly once and in order,
// while a fourth terminal that never acknowledges anything holds up no one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/standin/base_station.h"
#include "link/terminal/terminal_client.h"
#include "tests/link/standin/station/fault_relay.h"
#include "tests/link/standin/station/raw_handshake.h"
#include "tests/link/standin/station/raw_udp.h"
#include "tests/link/standin/station/recording_terminal.h"
#include "tests/link/standin/station/wait_until.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"

namespace {

using namespace std::chrono_literals;
using mesnet::base::BaseOptions;
using mesnet::base::BaseStation;
using mesnet::terminal::Event;
using mesnet::terminal::TerminalClient;
using station_test::kinds;
using station_test::RecordingTerminal;
namespace protocol = mesnet::protocol;
namespace terminal = mesnet::terminal;

constexpr int32_t kFirstSlot = 33;
constexpr int32_t kLastSlot = 3117;
constexpr int32_t kSilent = 4;       // registers, then never answers
constexpr int32_t kUnregistered = 7; // never heard of
constexpr int32_t kClearedTerminal = 2;

// Sixteen 8-bit characters, one of them above 127, telling slot and version.
protocol::Name nameFor(int32_t slot, int version) {
    char text[32];
    std::snprintf(text, sizeof text, "PLU%05d v%d     ", static_cast<int>(slot), version);
    protocol::Name name;
    std::copy_n(text, name.size(), name.begin());
    name[15] = '\xE9';
    return name;
}

// Each upload of `chunks` chunks reports 1 to chunks - 1 of chunks received,
// in order; the last chunk makes the upload itself.
void expectProgress(const std::vector<terminal::UploadProgress>& progress, int uploads,
                    std::size_t entries) {
    const auto chunks = static_cast<uint32_t>(std::max<std::size_t>(
        1, (entries + protocol::kMaxChunkEntries - 1) / protocol::kMaxChunkEntries));
    ASSERT_EQ(progress.size(), static_cast<std::size_t>(uploads) * (chunks - 1));
    for (std::size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i].received, i % (chunks - 1) + 1) << "report " << i;
        EXPECT_EQ(progress[i].count, chunks);
        EXPECT_EQ(progress[i].first, kFirstSlot);
        EXPECT_EQ(progress[i].last, kLastSlot);
    }
}

void expectUpload(const Event& event, const std::vector<protocol::PluEntry>& expected) {
    const auto* upload = std::get_if<terminal::Upload>(&event);
    ASSERT_NE(upload, nullptr);
    EXPECT_EQ(upload->first, kFirstSlot);
    EXPECT_EQ(upload->last, kLastSlot);
    EXPECT_EQ(upload->entries.size(), expected.size());
    EXPECT_TRUE(upload->entries == expected) << "entries differ from those stored";
}

void expectMessage(const Event& event, const std::string& text) {
    const auto* message = std::get_if<terminal::Message>(&event);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->kind, protocol::kDisplayTextKind);
    EXPECT_EQ(message->text, text);
}

struct UploadCase {
    const char* name;
    int32_t entries; // stored in [kFirstSlot, kLastSlot]
    int32_t stride;  // between their slots
};
void PrintTo(const UploadCase& upload, std::ostream* out) {
    *out << upload.name;
}

class DownlinkTest : public testing::TestWithParam<UploadCase> {
protected:
    BaseOptions baseOptions() const {
        BaseOptions options;
        options.port = 0;
        options.keyFile = test_support::writeTestKeys(folder.file("terminals.keys"));
        options.retryInitial = 5ms;
        options.retryMax = 100ms;
        options.terminalExpiry = 600s; // nobody expires in a slow run
        return options;
    }
    static station_test::FaultPlan lossy() {
        station_test::FaultPlan plan;
        plan.drop = 0.2;
        plan.duplicate = 0.1;
        plan.reorder = 0.1;
        plan.seed = 77;
        return plan;
    }

    // Stores the case's entries, and two just outside the range that no
    // upload of the range may carry; returns those inside, by slot.
    std::map<int32_t, protocol::Name> storeEntries() {
        std::map<int32_t, protocol::Name> stored;
        for (int32_t i = 0; i < GetParam().entries; ++i) {
            const int32_t slot = kFirstSlot + i * GetParam().stride;
            stored[slot] = nameFor(slot, 1);
            station.setEntry(slot, stored[slot]);
        }
        station.setEntry(kFirstSlot - 1, nameFor(kFirstSlot - 1, 1));
        station.setEntry(kLastSlot + 1, nameFor(kLastSlot + 1, 1));
        return stored;
    }

    static std::vector<protocol::PluEntry> entriesOf(const std::map<int32_t, protocol::Name>& m) {
        std::vector<protocol::PluEntry> out;
        for (const auto& [slot, name] : m)
            out.push_back({slot, name});
        return out;
    }

    // A terminal on a bare socket: registers straight with the base and then
    // reads nothing until the end.
    void registerSilentTerminal() {
        ASSERT_TRUE(station_test::rawHandshake(silent, station_test::loopback(station.port()),
                                               {kSilent, 1}));
    }

    test_support::TempDir folder;
    BaseStation station{baseOptions()};
    station_test::FaultRelay relay{station_test::loopback(station.port()), lossy()};
    station_test::RawUdp silent;
};

TEST_P(DownlinkTest, EachTerminalGetsItsFramesOnceAndInOrder) {
    auto stored = storeEntries();
    const auto firstUpload = entriesOf(stored);

    std::vector<std::unique_ptr<RecordingTerminal>> terminals;
    for (int32_t number = 1; number <= 3; ++number) {
        terminals.push_back(std::make_unique<RecordingTerminal>(relay.endpoint(), number));
        ASSERT_TRUE(terminals.back()->client().registerWith(30s)) << "terminal " << number;
    }
    ASSERT_NO_FATAL_FAILURE(registerSilentTerminal());

    std::atomic<bool> stop{false};
    std::vector<std::jthread> serving;
    for (auto& t : terminals)
        serving.emplace_back([&stop, &t] {
            while (!stop)
                t->client().serveUntil(TerminalClient::Clock::now() + 20ms);
        });

    // All at once: each terminal's frames must still come in this order.
    const std::string greeting = "Kitchen closes in ten minutes \xE0 la carte";
    const std::string longest(protocol::kMaxMessageText, 'z');
    EXPECT_TRUE(station.upload(kFirstSlot, kLastSlot));
    EXPECT_TRUE(station.sendMessage(protocol::kDisplayTextKind, greeting));
    const int32_t changed = stored.empty() ? 50 : stored.begin()->first;
    stored[changed] = nameFor(changed, 2);
    station.setEntry(changed, stored[changed]);
    station.clearAndDownload(kClearedTerminal);
    station.clearAndDownload(kUnregistered);
    EXPECT_TRUE(station.sendMessage(protocol::kDisplayTextKind, longest));
    const auto secondUpload = entriesOf(stored);

    const bool allArrived = station_test::waitUntil(
        [&] {
            for (std::size_t i = 0; i < terminals.size(); ++i)
                if (terminals[i]->eventCount() < (i + 1 == kClearedTerminal ? 5u : 3u))
                    return false;
            return true;
        },
        120s);
    stop = true;
    serving.clear();
    EXPECT_TRUE(allArrived);

    for (std::size_t i = 0; i < terminals.size(); ++i) {
        SCOPED_TRACE("terminal " + std::to_string(i + 1));
        const auto events = terminals[i]->events();
        if (i + 1 == kClearedTerminal) {
            ASSERT_EQ(kinds(events), (std::vector<std::string>{"Upload", "Message", "ClearDownload",
                                                               "Upload", "Message"}));
            expectUpload(events[3], secondUpload);
        } else {
            ASSERT_EQ(kinds(events), (std::vector<std::string>{"Upload", "Message", "Message"}));
        }
        expectUpload(events[0], firstUpload);
        expectMessage(events[1], greeting);
        expectMessage(events.back(), longest);
        expectProgress(terminals[i]->progress(), i + 1 == kClearedTerminal ? 2 : 1,
                       firstUpload.size());
    }

    const auto counters = station.counters();
    EXPECT_EQ(counters.clearUnknown, 1u);
    EXPECT_EQ(counters.downlinkRefused, 0u);
    EXPECT_EQ(counters.internalErrors, 0u);
    EXPECT_GT(counters.downlinkRetransmitted, 0u);

    // The silent terminal only ever got its first frame, again and again:
    // the others went on without it.
    std::size_t firstFrameCopies = 0;
    for (auto datagram = silent.receive(30s); datagram;
         datagram = silent.receive(firstFrameCopies < 2 ? 30s : 0ms)) {
        const auto frame = station_test::rawDecode(*datagram, kSilent);
        ASSERT_TRUE(frame);
        const auto* chunk = std::get_if<protocol::PluChunk>(&*frame);
        ASSERT_NE(chunk, nullptr);
        EXPECT_EQ(chunk->link.peer.terminal, kSilent);
        EXPECT_EQ(chunk->link.sequence, 1u);
        ++firstFrameCopies;
    }
    EXPECT_GE(firstFrameCopies, 2u);
}

INSTANTIATE_TEST_SUITE_P(Uploads, DownlinkTest,
                         testing::Values(UploadCase{"NoEntries", 0, 1},
                                         UploadCase{"Menu177Entries", 177, 17},
                                         UploadCase{"Full3000Entries", 3000, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
