// The follower in the test process, following a journal the base writes
// in the same process and printing on the virtual printer over a real TCP
// connection, in simulated time: orders with Portuguese names print once
// each and in order; through every fault the printer can have the tickets
// wait, all print once it is back, and the trouble is told once and its end
// once; a journal made anew at the path prints from its first order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "link/journal/journal.h"
#include "link/journal/journal_follower.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/order_printer/ticket_check.h"
#include "tests/tools/order_printer/virtual_printer.h"
#include "tools/order_printer/order_follower.h"
#include "tools/stations/journal_newest.h"
#include "tools/stations/stations_file.h"
#include "tools/stations/stations_history.h"

namespace {

using namespace std::chrono_literals;
using order_printer::OrderFollower;
using order_printer::PrintableOrder;
using order_printer::Report;
using printer_test::VirtualPrinter;
namespace journal = mesnet::journal;
namespace protocol = mesnet::protocol;

// The orders in a journal the base writes, added to while the follower runs.
class JournalOrders {
public:
    explicit JournalOrders(std::string path)
        : path_(std::move(path)) {
        open();
    }
    // A journal made anew at the path, the old one moved aside: numbers
    // start from 1 again.
    void clear() {
        writer_.reset();
        const std::string aside = path_ + ".damaged" + std::to_string(++cleared_);
        for (const char* suffix : {"", "-wal", "-shm"})
            if (std::filesystem::exists(path_ + suffix))
                std::filesystem::rename(path_ + suffix, aside + suffix);
        open();
    }
    // The order's items name their PLUs as the console set them.
    void add(const PrintableOrder& order) {
        journal::AcceptedOrder accepted;
        accepted.peer = {order.terminal, 7};
        accepted.sequence = ++sequence_;
        accepted.body.parts[protocol::kTerminal] = order.terminal;
        accepted.body.parts[protocol::kTableNumber] = order.table;
        for (const auto& item : order.items) {
            accepted.body.items.push_back({item.plu, item.quantity});
            if (item.name) {
                protocol::Name name;
                name.fill(' ');
                item.name->copy(name.data(), name.size());
                writer_->setName(item.plu + 32, name);
            }
        }
        accepted.body.parts[protocol::kItemCount] =
            static_cast<int32_t>(accepted.body.items.size());
        writer_->accept(std::vector{accepted}, journal::Clock::now());
    }
    std::vector<int64_t> ids() const {
        std::vector<int64_t> ids;
        for (const auto& order : journal::OrderLog(path_).after(0))
            ids.push_back(order.id);
        return ids;
    }

private:
    void open() {
        journal::JournalOptions options{path_};
        options.sync = journal::Sync::Normal;
        writer_ = std::make_unique<journal::Journal>(options);
    }

    std::string path_;
    std::unique_ptr<journal::Journal> writer_;
    uint32_t sequence_ = 0;
    int cleared_ = 0;
};

// Names as the console keeps them, in code page 1252.
const std::vector<std::string> kNames = {"Bica",
                                         "Gal\xE3o",
                                         "P\xE3o de l\xF3",
                                         "Ma\xE7\xE3",
                                         "Caf\xE9 com leite",
                                         "A\xE7\xFA"
                                         "car"};
const std::vector<std::string> kPrintedNames = {"Bica", "Galão",          "Pão de ló",
                                                "Maçã", "Café com leite", "Açúcar"};

PrintableOrder orderFrom(int32_t terminal, int n) {
    PrintableOrder order;
    order.terminal = terminal;
    order.table = terminal * 10 + n;
    order.acceptedMs = 1714566896000 + n;
    order.items = {{n, n + 1, kNames[static_cast<std::size_t>(n) % kNames.size()]}};
    return order;
}

class FollowerTest : public testing::Test {
protected:
    using Clock = OrderFollower::Clock;

    FollowerTest() {
        order_printer::ConnectionOptions connection;
        connection.timeout = 300ms; // a silent printer is given up soon
        std::string why;
        printer = order_printer::makeConnection(
            *order_printer::parsePrinterAddress(virtualPrinter.uri(), why), connection);
        options.retryFirst = 20ms;
        options.retryMax = 100ms;
        follower = std::make_unique<OrderFollower>(
            journalFollower, *printer, state, [this](const Report& r) { reports.push_back(r); },
            "virtual", options);
    }

    // One pass at the simulated time, which moves on to when the next pass
    // is due: no test waits for a clock.
    void pass() { now = std::max(now, follower->service(now)); }
    // Runs the follower until `done` holds or a simulated minute passes.
    bool driveUntil(const std::function<bool()>& done) {
        const auto deadline = now + 60s;
        while (!done()) {
            if (now > deadline)
                return false;
            pass();
        }
        return true;
    }
    // Drives until `count` tickets were sent whole, then waits for the
    // virtual printer to have read them.
    bool drivePrinted(std::size_t count) {
        return driveUntil([&] { return printedBefore + follower->printed() >= count; }) &&
               virtualPrinter.waitForTickets(count, 10s);
    }
    std::size_t failures() const {
        return static_cast<std::size_t>(std::count_if(reports.begin(), reports.end(),
                                                      [](const Report& r) { return r.failure; }));
    }

    test_support::TempDir dir;
    VirtualPrinter virtualPrinter;
    JournalOrders orders{dir.file("orders.sqlite3")};
    journal::JournalFollower journalFollower{dir.file("orders.sqlite3")};
    Clock::time_point now{24h};
    std::size_t printedBefore = 0; // tickets of another printing
    order_printer::PrintState state{dir.file("state.sqlite3")};
    std::unique_ptr<order_printer::PrinterConnection> printer;
    order_printer::FollowOptions options;
    std::vector<Report> reports;
    std::unique_ptr<OrderFollower> follower;
};

TEST_F(FollowerTest, PrintsEveryOrderOnceInOrderWithItsNames) {
    pass(); // a new state starts here
    for (int n = 0; n < 12; ++n)
        for (int32_t terminal = 1; terminal <= 3; ++terminal)
            orders.add(orderFrom(terminal, n));
    ASSERT_TRUE(drivePrinted(36));

    const auto tickets = virtualPrinter.tickets();
    ASSERT_EQ(tickets.size(), 36u);
    const printer_test::TicketCheck check = printer_test::checkTickets(tickets, orders.ids());
    EXPECT_TRUE(check.ok()) << check.describe();
    EXPECT_EQ(check.reprints, 0u);
    for (std::size_t i = 0; i < tickets.size(); ++i) {
        const int n = static_cast<int>(i / 3);
        const int32_t terminal = static_cast<int32_t>(i % 3) + 1;
        const auto& ticket = tickets[i];
        EXPECT_EQ(ticket.orderNumber(), static_cast<int64_t>(i) + 1);
        ASSERT_NE(ticket.line("MESA "), nullptr);
        EXPECT_EQ(ticket.line("MESA ")->text, "MESA " + std::to_string(terminal * 10 + n));
        EXPECT_EQ(ticket.line("MESA ")->height, 2);
        EXPECT_NE(ticket.line("Terminal " + std::to_string(terminal)), nullptr);
        const std::string item = std::to_string(n + 1) + " x " +
                                 kPrintedNames[static_cast<std::size_t>(n) % kNames.size()];
        EXPECT_NE(ticket.line(item), nullptr) << item;
        EXPECT_TRUE(ticket.cut);
    }
    EXPECT_TRUE(virtualPrinter.unknownBytes().empty());
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(state.progress().lastPrinted, 36);
}

TEST_F(FollowerTest, ANewStateStartsAfterTheOrdersAlreadyThere) {
    for (int n = 0; n < 5; ++n)
        orders.add(orderFrom(1, n));
    pass();
    orders.add(orderFrom(2, 9));
    ASSERT_TRUE(drivePrinted(1));
    EXPECT_EQ(virtualPrinter.tickets().front().orderNumber(), 6);
}

TEST_F(FollowerTest, AnOrderLeftSendingPrintsAgainMarked) {
    state.start(0);
    state.sending(1);
    for (int n = 0; n < 2; ++n)
        orders.add(orderFrom(1, n));
    ASSERT_TRUE(drivePrinted(2));
    const auto tickets = virtualPrinter.tickets();
    EXPECT_EQ(tickets[0].mark(), "REIMPRESSÃO");
    EXPECT_EQ(tickets[0].orderNumber(), 1);
    EXPECT_EQ(tickets[1].mark(), "");
}

TEST_F(FollowerTest, AnotherClientGetsThroughOnceNoTicketWaits) {
    // As many network printers: one connection at a time.
    virtualPrinter.oneConnectionAtATime(true);
    pass();
    orders.add(orderFrom(1, 0));
    ASSERT_TRUE(drivePrinted(1));
    pass();

    // "order-printer test" beside the running follower.
    std::string why;
    order_printer::ConnectionOptions quick;
    quick.timeout = 500ms;
    const auto other = order_printer::makeConnection(
        *order_printer::parsePrinterAddress(virtualPrinter.uri(), why), quick);
    other->prepare();
    other->send(order_printer::testTicket("other", {}));
    ASSERT_TRUE(virtualPrinter.waitForTickets(2, 10s));
    EXPECT_NE(virtualPrinter.tickets()[1].line("TESTE"), nullptr);
}

TEST_F(FollowerTest, AJournalThatNumbersAfreshIsFollowedFromItsStart) {
    pass();
    for (int n = 0; n < 4; ++n)
        orders.add(orderFrom(1, n));
    ASSERT_TRUE(drivePrinted(4));
    orders.clear();
    orders.add(orderFrom(2, 7));
    orders.add(orderFrom(2, 8));
    ASSERT_TRUE(drivePrinted(6));
    const auto tickets = virtualPrinter.tickets();
    EXPECT_EQ(tickets[4].orderNumber(), 1);
    EXPECT_NE(tickets[4].line("Terminal 2"), nullptr);
    EXPECT_EQ(tickets[5].orderNumber(), 2);
    EXPECT_EQ(state.progress().lastPrinted, 2);
}

TEST_F(FollowerTest, AJournalMadeAnewWhileThePrinterWasStoppedPrintsFromItsFirstOrder) {
    pass();
    for (int n = 0; n < 3; ++n)
        orders.add(orderFrom(1, n));
    ASSERT_TRUE(drivePrinted(3));
    follower.reset();
    orders.clear();
    for (int n = 0; n < 5; ++n)
        orders.add(orderFrom(2, n));
    printedBefore = 3;
    follower = std::make_unique<OrderFollower>(
        journalFollower, *printer, state, [this](const Report& r) { reports.push_back(r); },
        "virtual", options);
    ASSERT_TRUE(drivePrinted(8));
    const auto tickets = virtualPrinter.tickets();
    ASSERT_EQ(tickets.size(), 8u);
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(tickets[static_cast<std::size_t>(3 + n)].orderNumber(), n + 1);
        EXPECT_EQ(tickets[static_cast<std::size_t>(3 + n)].mark(), "");
    }
}

// A fault the printer has for a spell, and what it makes of a ticket.
struct Fault {
    const char* name;
    std::function<void(VirtualPrinter&)> start;
    std::function<void(VirtualPrinter&)> end;
    const char* reported; // part of the report
    bool mayReprint;      // a ticket may have been on its way
    bool lasts = true;    // false: over by itself at the next try
};

class PrinterFaultTest : public FollowerTest, public testing::WithParamInterface<Fault> {};

TEST_P(PrinterFaultTest, TicketsWaitAndAllPrintOnceItIsBack) {
    const Fault& fault = GetParam();
    pass();
    for (int n = 0; n < 3; ++n)
        orders.add(orderFrom(1, n));
    ASSERT_TRUE(drivePrinted(3));

    fault.start(virtualPrinter);
    for (int n = 3; n < 10; ++n)
        orders.add(orderFrom(2, n));
    // Several retries while the fault lasts.
    ASSERT_TRUE(driveUntil([&] { return failures() >= 1; })) << "no report";
    const auto retryUntil = now + 400ms;
    driveUntil([&] { return now > retryUntil; });
    if (fault.lasts) {
        EXPECT_GT(follower->waiting(), 0u) << "tickets wait";
    }

    fault.end(virtualPrinter);
    ASSERT_TRUE(driveUntil([&] { return follower->waiting() == 0 && !reports.back().failure; }));

    const printer_test::TicketCheck check =
        printer_test::checkTickets(virtualPrinter.tickets(), orders.ids());
    EXPECT_TRUE(check.ok()) << check.describe();
    if (!fault.mayReprint) {
        EXPECT_EQ(check.reprints, 0u) << "nothing was sent while the printer could not print";
    }
    ASSERT_EQ(reports.size(), 2u) << "once when it starts, once when it is over";
    EXPECT_TRUE(reports[0].failure);
    EXPECT_NE(reports[0].text.find(fault.reported), std::string::npos) << reports[0].text;
    EXPECT_NE(reports[0].text.find("tickets wait"), std::string::npos);
    EXPECT_FALSE(reports[1].failure);
    EXPECT_EQ(reports[1].text, "works again");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PrinterFaultTest,
    testing::Values(Fault{"SwitchedOff", [](VirtualPrinter& p) { p.power(false); },
                          [](VirtualPrinter& p) { p.power(true); }, "", true},
                    Fault{"PaperOut", [](VirtualPrinter& p) { p.paper(false); },
                          [](VirtualPrinter& p) { p.paper(true); }, "paper out", false},
                    Fault{"Silent", [](VirtualPrinter& p) { p.silent(true); },
                          [](VirtualPrinter& p) { p.silent(false); }, "not answering", true},
                    // 60 bytes: past the start of the next ticket, before its cut.
                    Fault{"ConnectionCutMidTicket", [](VirtualPrinter& p) { p.cutAfter(60); },
                          [](VirtualPrinter&) {}, "", true, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(FollowerTest, ACutMidTicketPrintsItAgainMarked) {
    pass();
    virtualPrinter.cutAfter(60);
    orders.add(orderFrom(1, 0));
    orders.add(orderFrom(1, 1));
    ASSERT_TRUE(drivePrinted(2));
    const auto tickets = virtualPrinter.tickets();
    EXPECT_EQ(tickets[0].orderNumber(), 1);
    EXPECT_EQ(tickets[0].mark(), "REIMPRESSÃO");
    EXPECT_EQ(tickets[1].mark(), "");
    EXPECT_EQ(virtualPrinter.connections(), 2u);
}

// The bar's printer of a house with a kitchen: orders of drinks, of food
// and of both.
class StationFollowerTest : public FollowerTest {
protected:
    StationFollowerTest() {
        options.station = order_printer::PrintStation{
            "bar", std::get<stations::StationTable>(stations::parseStations(
                       "bar = 1-99\ncozinha = 100-199\ndefault = cozinha\n"))};
        follower = std::make_unique<OrderFollower>(
            journalFollower, *printer, state, [this](const Report& r) { reports.push_back(r); },
            "virtual", options);
    }
    static PrintableOrder withPlus(int32_t table, std::vector<int32_t> plus) {
        PrintableOrder order;
        order.terminal = 1;
        order.table = table;
        for (const int32_t plu : plus)
            order.items.push_back({plu, 1, std::nullopt});
        return order;
    }
};

TEST_F(StationFollowerTest, PrintsTheStationsPartsAndPassesOrdersWithNothingForIt) {
    pass();
    orders.add(withPlus(1, {5, 150}));   // both
    orders.add(withPlus(2, {150, 900})); // the kitchen's only (900 unclaimed)
    orders.add(withPlus(3, {7}));        // the bar's only
    orders.add(withPlus(4, {160}));      // the kitchen's only, last
    ASSERT_TRUE(driveUntil([&] { return follower->lastPrinted() == 4; }));
    ASSERT_TRUE(virtualPrinter.waitForTickets(2, 10s));

    const auto tickets = virtualPrinter.tickets();
    ASSERT_EQ(tickets.size(), 2u);
    EXPECT_EQ(tickets[0].orderNumber(), 1);
    EXPECT_EQ(tickets[0].lines.front().text, "bar");
    EXPECT_NE(tickets[0].line("também: cozinha"), nullptr);
    EXPECT_NE(tickets[0].line("1 x PLU 5"), nullptr);
    EXPECT_EQ(tickets[0].line("1 x PLU 150"), nullptr);
    EXPECT_EQ(tickets[1].orderNumber(), 3);
    EXPECT_EQ(tickets[1].line("também"), nullptr);
    EXPECT_EQ(follower->printed(), 2u);
    const order_printer::Progress progress = state.progress();
    EXPECT_EQ(progress.lastPrinted, 4) << "the kitchen's orders are done here";
    EXPECT_FALSE(progress.unfinished);
}

// With the stations history: a file edited into one with a fault is told
// once and printing goes on by the file before; a history that cannot be
// read holds the tickets, told once, until it can.
TEST_F(StationFollowerTest, ATroubledStationsFileIsToldAndAnUnreadableHistoryHoldsTheTickets) {
    const std::string stationsFile = dir.file("stations.conf");
    const std::string historyFile = stations::historyPathBeside(dir.file("orders.sqlite3"));
    std::ofstream(stationsFile) << "bar = 1-99\ncozinha = 100-199\ndefault = cozinha\n";
    stations::StationsHistory history(historyFile, stationsFile,
                                      stations::newestOrderIn(journalFollower));
    options.history = &history;
    follower = std::make_unique<OrderFollower>(
        journalFollower, *printer, state, [this](const Report& r) { reports.push_back(r); },
        "virtual", options);
    pass();
    orders.add(withPlus(1, {5}));
    ASSERT_TRUE(drivePrinted(1));

    std::ofstream(stationsFile) << "bar = 1-99\ncozinha = 50-199\ndefault = cozinha\n";
    orders.add(withPlus(2, {7}));
    ASSERT_TRUE(drivePrinted(2));
    ASSERT_EQ(failures(), 1u);
    EXPECT_EQ(reports.back().subject, "stations");
    EXPECT_NE(reports.back().text.find(stationsFile + ":2: "), std::string::npos)
        << reports.back().text;

    // The history's file overwritten: no ticket until it is back.
    std::filesystem::copy_file(historyFile, historyFile + ".kept");
    std::ofstream(historyFile, std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
    orders.add(withPlus(3, {9}));
    ASSERT_TRUE(driveUntil([&] { return failures() == 2; }));
    EXPECT_NE(reports.back().text.find("tickets wait"), std::string::npos) << reports.back().text;
    for (int i = 0; i < 20; ++i)
        pass();
    EXPECT_EQ(follower->printed(), 2u);
    EXPECT_EQ(follower->waiting(), 1u);
    EXPECT_EQ(failures(), 2u) << "told once";

    std::filesystem::copy_file(historyFile + ".kept", historyFile,
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(drivePrinted(3));
    EXPECT_EQ(virtualPrinter.tickets().back().orderNumber(), 3);
}

} // namespace
