// The seven C functions of libmesnet.so, as the console calls them, against
// real terminals on loopback. The library holds one link for the process,
// so every test here closes it again at its end.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "link/journal/order_log.h"
#include "link/protocol/protocol.h"
#include "mesnet.h"
#include "tests/link/standin/station/raw_udp.h"
#include "tests/link/standin/station/recording_terminal.h"
#include "tests/link/standin/station/slow_log_reader.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"

namespace {

using namespace std::chrono_literals;
using mesnet::terminal::ClientOptions;
using mesnet::terminal::TerminalClient;
using station_test::kinds;
using station_test::RecordingTerminal;
namespace protocol = mesnet::protocol;
namespace terminal = mesnet::terminal;

// What the console always passes.
int32_t openLink() {
    return radio_init(1, 1, 9999, 30000, 3);
}

int32_t receive(radio_order_record& r) {
    return radio_recv3(&r.function_code, &r.command, &r.terminal, &r.message, &r.item_count,
                       &r.table_number, &r.part7, &r.aux_data, &r.part9, &r.part10, r.plu,
                       r.quantity);
}

// A record full of a value no call writes, so untouched fields show.
radio_order_record untouched() {
    radio_order_record record;
    std::memset(&record, 0x5A, sizeof record);
    return record;
}
bool same(const radio_order_record& a, const radio_order_record& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

const char kName[] = "Espresso doppi\xE9 ";
static_assert(sizeof kName == protocol::kNameSize + 1);
const std::string kGreeting = "Table 12 asks for the bill, please \xE0 la minute";

// Points MESNET_BASE at a port that was free and MESNET_JOURNAL into a
// folder of the test's own, and closes the link after each test whatever it
// did.
class CApiTest : public testing::Test {
protected:
    void SetUp() override {
        pointBaseAt(std::to_string(port));
        setenv("MESNET_JOURNAL", folder.file("orders.sqlite3").c_str(), 1);
        setenv("MESNET_KEYS", test_support::writeTestKeys(folder.file("terminals.keys")).c_str(),
               1);
    }
    void TearDown() override {
        radio_close();
        unsetenv("MESNET_BASE");
        unsetenv("MESNET_JOURNAL");
        unsetenv("MESNET_KEYS");
    }

    ClientOptions clientOptions(int32_t terminal) const {
        ClientOptions options;
        options.base = base();
        options.terminal = terminal;
        options.key = test_support::testKey(terminal);
        return options;
    }

    static void pointBaseAt(const std::string& value) { setenv("MESNET_BASE", value.c_str(), 1); }
    mesnet::net::Endpoint base() const { return station_test::loopback(port); }

    // Serves the terminal until it has `count` events.
    static bool serveUntilEvents(RecordingTerminal& t, std::size_t count) {
        return t.client().serveUntil(TerminalClient::Clock::now() + 30s,
                                     [&] { return t.eventCount() >= count; });
    }

    uint16_t port = mesnet::net::freeLoopbackPort();
    test_support::TempDir folder;
};

TEST_F(CApiTest, InitOpensOnceUntilClosed) {
    EXPECT_EQ(openLink(), 0);
    EXPECT_NE(openLink(), 0);
    EXPECT_EQ(radio_close(), 0);
    EXPECT_NE(radio_close(), 0);
    // The port was released: the link opens again on it.
    EXPECT_EQ(openLink(), 0);
}

// Values 2 and 3 of radio_init bound the terminal numbers served; a range
// or expiry that cannot be leaves the link closed.
TEST_F(CApiTest, InitValuesBoundTheTerminalsServed) {
    EXPECT_NE(radio_init(1, 10, 5, 30000, 3), 0);
    EXPECT_NE(radio_init(1, 1, 9999, 0, 3), 0);
    EXPECT_NE(radio_close(), 0) << "a refused radio_init opened the link";

    ASSERT_EQ(radio_init(1, 3, 5, 30000, 3), 0);
    // Outside the range a terminal gets no answer at all. Registers of 2 and
    // 6 go first, then one of 3, from one socket; the base handles datagrams
    // in the order they come, so once 3's answer is in, the others were
    // handled, and any answer of theirs would have come before it.
    station_test::RawUdp socket;
    const auto base = station_test::loopback(port);
    for (const int32_t terminal : {2, 6, 3})
        socket.send(protocol::encode(protocol::Register{{terminal, 1}, 0, 1},
                                     test_support::testFrameKey(terminal)),
                    base);
    const auto answer = socket.receive(10s);
    ASSERT_TRUE(answer) << "terminal 3 got no answer";
    const auto decoded = protocol::decode(*answer, test_support::testFrameKey(3));
    ASSERT_TRUE(decoded.ok && std::holds_alternative<protocol::RegisterAck>(decoded.frame))
        << "an answer to another terminal came first";
    EXPECT_EQ(socket.waiting(), 0u);

    for (const int32_t terminal : {3, 5}) {
        TerminalClient client(clientOptions(terminal));
        protocol::OrderBody order;
        order.parts[protocol::kTerminal] = terminal;
        EXPECT_TRUE(client.sendOrder(order, 10s)) << terminal;
    }
}

TEST_F(CApiTest, EveryCallFailsHarmlesslyWhileClosed) {
    using Call = int32_t (*)();
    const struct {
        const char* name;
        Call call;
    } calls[] = {
        {"radio_close", [] { return radio_close(); }},
        {"radio_set_entry", [] { return radio_set_entry(33, kName); }},
        {"radio_upload_entry", [] { return radio_upload_entry(33, 3117); }},
        {"radio_send_message", [] { return radio_send_message(100, kGreeting.c_str()); }},
        {"radio_message_clear_upload_plus", [] { return radio_message_clear_upload_plus(1); }},
    };
    for (const char* when : {"before opening", "after closing"}) {
        SCOPED_TRACE(when);
        for (const auto& c : calls)
            EXPECT_NE(c.call(), 0) << c.name;
        radio_order_record record = untouched();
        EXPECT_NE(receive(record), 0);
        EXPECT_TRUE(same(record, untouched()));
        ASSERT_EQ(openLink(), 0);
        ASSERT_EQ(radio_close(), 0);
    }
}

class RefusedBaseTest : public CApiTest, public testing::WithParamInterface<const char*> {};

TEST_P(RefusedBaseTest, InitFailsAndSaysWhy) {
    pointBaseAt(GetParam());
    testing::internal::CaptureStderr();
    const int32_t result = openLink();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 2);
    EXPECT_NE(said.find("MESNET_BASE"), std::string::npos) << said;
    EXPECT_NE(said.find(GetParam()), std::string::npos) << said;
    EXPECT_NE(radio_close(), 0) << "the link must stay closed";
}

// Values that are no address and port are refused before anything is bound
// or sent.
INSTANTIATE_TEST_SUITE_P(Values, RefusedBaseTest,
                         testing::Values("::1", "kitchen:24680", "127.0.0.1:0", "127.0.0.1:65536",
                                         "24680x", "10.0.0.256"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// Off loopback only with keys: without a key file the base would face the
// network with nobody to serve.
TEST_F(CApiTest, AnAddressOffLoopbackNeedsTheKeyFile) {
    setenv("MESNET_KEYS", folder.file("no such file").c_str(), 1);
    for (const std::string address : {"0.0.0.0", "192.168.1.5"}) {
        pointBaseAt(address + ":" + std::to_string(port));
        testing::internal::CaptureStderr();
        EXPECT_EQ(openLink(), 2) << address;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(address), std::string::npos) << said;
        EXPECT_NE(said.find("key file"), std::string::npos) << said;
        EXPECT_NE(radio_close(), 0) << "the link must stay closed";
    }
}

TEST_F(CApiTest, WithKeysTheBaseServesEveryLocalAddress) {
    pointBaseAt("0.0.0.0:" + std::to_string(port));
    ASSERT_EQ(openLink(), 0);
    TerminalClient client(clientOptions(4));
    EXPECT_TRUE(client.sendOrder(protocol::OrderBody{}, 10s));
}

TEST_F(CApiTest, AKeyFileOthersMayReadKeepsTheLinkClosed) {
    const std::string keys = test_support::writeTestKeys(folder.file("open.keys"));
    std::filesystem::permissions(keys, std::filesystem::perms::group_read,
                                 std::filesystem::perm_options::add);
    setenv("MESNET_KEYS", keys.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(openLink(), 6);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("chmod 600"), std::string::npos) << said;
    EXPECT_NE(radio_close(), 0) << "the link must stay closed";
}

TEST_F(CApiTest, InitFailsWhenThePortIsTaken) {
    station_test::RawUdp holder;
    pointBaseAt(std::to_string(holder.local().port()));
    testing::internal::CaptureStderr();
    const int32_t result = openLink();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 3);
    EXPECT_NE(said.find(std::to_string(holder.local().port())), std::string::npos) << said;
    EXPECT_NE(radio_close(), 0);
}

// A console started while another program is still reading back the long
// log a crash left (on a slow disk: seconds, longer than a commit may wait
// for a lock) waits for it, within the ten seconds the link allows its
// journal to open, rather than keep its link closed.
TEST_F(CApiTest, InitWaitsForAnotherProgramReadingBackALongLog) {
    ASSERT_EQ(openLink(), 0);
    ASSERT_EQ(radio_close(), 0);
    const std::string journal = folder.file("orders.sqlite3");
    station_test::leaveLongLog(journal, 4000);
    station_test::SlowLogReader reader(journal);
    ASSERT_TRUE(reader.reading());
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    const int32_t result = openLink();
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0) << said;
    EXPECT_LT(took, 10s);
}

TEST_F(CApiTest, Recv3WritesNothingWhenNoOrderWaits) {
    ASSERT_EQ(openLink(), 0);
    radio_order_record record = untouched();
    EXPECT_NE(receive(record), 0);
    EXPECT_TRUE(same(record, untouched()));
}

struct SentOrder {
    const char* name;
    int32_t itemCount; // part 5 as sent
    int32_t carried;   // items that travel with it
};
void PrintTo(const SentOrder& order, std::ostream* out) {
    *out << order.name;
}

class Recv3Test : public CApiTest, public testing::WithParamInterface<SentOrder> {};

TEST_P(Recv3Test, FillsTheTenPartsAndTheItemsSent) {
    ASSERT_EQ(openLink(), 0);
    TerminalClient client(clientOptions(17));

    protocol::OrderBody order;
    for (std::size_t i = 0; i < protocol::kRecordParts; ++i)
        order.parts[i] = static_cast<int32_t>(1000 * (i + 1));
    order.parts[protocol::kTerminal] = 17;
    order.parts[protocol::kItemCount] = GetParam().itemCount;
    for (int32_t i = 0; i < GetParam().carried; ++i)
        order.items.push_back({3000 + i, i + 1});
    ASSERT_TRUE(client.sendOrder(order, 10s));

    // Acknowledged means queued, so it is there to take now.
    radio_order_record record = untouched();
    ASSERT_EQ(receive(record), 0);
    const int32_t parts[] = {
        record.function_code, record.command, record.terminal, record.message, record.item_count,
        record.table_number,  record.part7,   record.aux_data, record.part9,   record.part10};
    for (std::size_t i = 0; i < protocol::kRecordParts; ++i)
        EXPECT_EQ(parts[i], order.parts[i]) << "part " << i + 1;
    for (int32_t i = 0; i < RADIO_MAX_ITEMS; ++i) {
        const bool sent = i < GetParam().carried;
        EXPECT_EQ(record.plu[i], sent ? 3000 + i : 0) << "item " << i;
        EXPECT_EQ(record.quantity[i], sent ? i + 1 : 0) << "item " << i;
    }
    radio_order_record next = untouched();
    EXPECT_NE(receive(next), 0) << "the order came out twice";
}

INSTANTIATE_TEST_SUITE_P(Orders, Recv3Test,
                         testing::Values(SentOrder{"ThreeItems", 3, 3},
                                         SentOrder{"MostItems", RADIO_MAX_ITEMS, RADIO_MAX_ITEMS},
                                         SentOrder{"CountOverMost", 150, RADIO_MAX_ITEMS},
                                         SentOrder{"NoItems", 0, 0},
                                         SentOrder{"NegativeCount", -4, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CApiTest, EntriesMessagesAndClearReachTheRightTerminals) {
    ASSERT_EQ(openLink(), 0);
    RecordingTerminal first(base(), 1);
    RecordingTerminal second(base(), 2);
    ASSERT_TRUE(first.client().registerWith(10s));
    ASSERT_TRUE(second.client().registerWith(10s));

    // Slots at both ends of the range and one past each end.
    std::vector<protocol::PluEntry> inRange;
    for (int32_t slot : {32, 33, 1000, 3117, 3118}) {
        char name[protocol::kNameSize + 1];
        std::snprintf(name, sizeof name, "Dish %04d \xE9     ", static_cast<int>(slot));
        ASSERT_EQ(radio_set_entry(slot, name), 0);
        protocol::Name stored;
        std::memcpy(stored.data(), name, stored.size());
        if (slot >= 33 && slot <= 3117)
            inRange.push_back({slot, stored});
    }
    const std::string last = "The kitchen is closed for today, thank you all";
    EXPECT_EQ(radio_upload_entry(33, 3117), 0);
    EXPECT_EQ(radio_send_message(100, kGreeting.c_str()), 0);
    EXPECT_EQ(radio_message_clear_upload_plus(2), 0);
    EXPECT_EQ(radio_send_message(100, last.c_str()), 0);

    ASSERT_TRUE(serveUntilEvents(first, 3));
    ASSERT_TRUE(serveUntilEvents(second, 5));
    const auto one = first.events();
    const auto two = second.events();
    ASSERT_EQ(kinds(one), (std::vector<std::string>{"Upload", "Message", "Message"}));
    ASSERT_EQ(kinds(two), (std::vector<std::string>{"Upload", "Message", "ClearDownload", "Upload",
                                                    "Message"}));
    for (const auto* upload :
         {&std::get<terminal::Upload>(one[0]), &std::get<terminal::Upload>(two[0]),
          &std::get<terminal::Upload>(two[3])}) {
        EXPECT_EQ(upload->first, 33);
        EXPECT_EQ(upload->last, 3117);
        EXPECT_TRUE(upload->entries == inRange) << "entries differ from those set";
    }
    EXPECT_EQ(std::get<terminal::Message>(one[1]).text, kGreeting);
    EXPECT_EQ(std::get<terminal::Message>(one[1]).kind, 100);
    EXPECT_EQ(std::get<terminal::Message>(two[1]).text, kGreeting);
    EXPECT_EQ(std::get<terminal::Message>(one[2]).text, last);
    EXPECT_EQ(std::get<terminal::Message>(two[4]).text, last);
}

TEST_F(CApiTest, BadArgumentsAreRefused) {
    ASSERT_EQ(openLink(), 0);
    EXPECT_NE(radio_upload_entry(3117, 33), 0);
    EXPECT_NE(radio_send_message(99, kGreeting.c_str()), 0);
    EXPECT_NE(radio_send_message(100, std::string(protocol::kMaxMessageText + 1, 't').c_str()), 0);
    EXPECT_NE(radio_set_entry(33, nullptr), 0);
    EXPECT_NE(radio_send_message(100, nullptr), 0);
    radio_order_record record = untouched();
    EXPECT_NE(radio_recv3(nullptr, &record.command, &record.terminal, &record.message,
                          &record.item_count, &record.table_number, &record.part7, &record.aux_data,
                          &record.part9, &record.part10, record.plu, record.quantity),
              0);
    // The longest text is still taken.
    EXPECT_EQ(radio_send_message(100, std::string(protocol::kMaxMessageText, 't').c_str()), 0);
}

TEST_F(CApiTest, CloseTellsRegisteredTerminalsTheBaseIsOffAir) {
    ASSERT_EQ(openLink(), 0);
    RecordingTerminal t(base(), 3);
    ASSERT_TRUE(t.client().registerWith(10s));
    ASSERT_EQ(radio_close(), 0);
    ASSERT_TRUE(serveUntilEvents(t, 1));
    EXPECT_EQ(kinds(t.events()), std::vector<std::string>{"OffAir"});
}

// The names the console sets go into the journal, and each order read back
// has its items' names as they were when the base accepted it.
TEST_F(CApiTest, TheJournalKeepsTheNamesEachOrderWasAcceptedWith) {
    ASSERT_EQ(openLink(), 0);
    ASSERT_EQ(radio_set_entry(47, kName), 0);  // PLU 15
    ASSERT_EQ(radio_set_entry(33, "Agua"), 0); // PLU 1
    ASSERT_EQ(radio_upload_entry(33, 3117), 0);
    mesnet::journal::OrderLog log(folder.file("orders.sqlite3"));
    EXPECT_EQ(log.names().size(), 2u) << "the upload writes the names, orders or none";

    TerminalClient client(clientOptions(3));
    protocol::OrderBody order;
    order.parts[protocol::kTerminal] = 3;
    order.items = {{15, 1}, {1, 2}, {99, 1}};
    order.parts[protocol::kItemCount] = 3;
    ASSERT_TRUE(client.sendOrder(order, 10s));
    ASSERT_EQ(radio_set_entry(47, "Bica"), 0); // no upload: the next order carries it
    order.items = {{15, 1}};
    order.parts[protocol::kItemCount] = 1;
    ASSERT_TRUE(client.sendOrder(order, 10s));

    const auto orders = log.orders();
    ASSERT_EQ(orders.size(), 2u);
    const auto text = [](const std::optional<protocol::Name>& name) {
        return name ? std::string(name->data(), name->size()) : std::string("-");
    };
    ASSERT_EQ(orders[0].itemNames.size(), 3u);
    EXPECT_EQ(text(orders[0].itemNames[0]), std::string(kName, protocol::kNameSize));
    EXPECT_EQ(text(orders[0].itemNames[1]), "Agua            ");
    EXPECT_EQ(text(orders[0].itemNames[2]), "-") << "PLU 99 was given no name";
    ASSERT_EQ(orders[1].itemNames.size(), 1u);
    EXPECT_EQ(text(orders[1].itemNames[0]), "Bica            ");
}

} // namespace
