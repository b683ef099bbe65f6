// The follower in the test process against the virtual printer over a real
// TCP connection: orders with Portuguese names print once each and in
// order, and through every fault the printer can have the tickets wait, all
// print once it is back, and the trouble is told once and its end once.
#include <gtest/gtest.h>

#include <mutex>

#include "tests/support/temp_dir.h"
#include "tests/tools/order_printer/ticket_check.h"
#include "tests/tools/order_printer/virtual_printer.h"
#include "tools/order_printer/order_follower.h"

namespace {

using namespace std::chrono_literals;
using order_printer::OrderFollower;
using order_printer::PrintableOrder;
using order_printer::Report;
using printer_test::VirtualPrinter;

// Orders kept in memory, added to while the follower runs.
class MemoryOrders : public order_printer::OrderSource {
public:
    // A journal made anew: numbers start from 1 again.
    void clear() {
        const std::lock_guard lock(mutex_);
        orders_.clear();
    }
    void add(PrintableOrder order) {
        const std::lock_guard lock(mutex_);
        order.id = static_cast<int64_t>(orders_.size()) + 1;
        orders_.push_back(std::move(order));
    }
    std::vector<int64_t> ids() const {
        const std::lock_guard lock(mutex_);
        std::vector<int64_t> ids;
        for (const PrintableOrder& order : orders_)
            ids.push_back(order.id);
        return ids;
    }
    std::vector<PrintableOrder> after(int64_t id, std::size_t limit) override {
        const std::lock_guard lock(mutex_);
        std::vector<PrintableOrder> out;
        for (const PrintableOrder& order : orders_)
            if (order.id > id && out.size() < limit)
                out.push_back(order);
        return out;
    }
    int64_t latest() override {
        const std::lock_guard lock(mutex_);
        return static_cast<int64_t>(orders_.size());
    }

private:
    mutable std::mutex mutex_;
    std::vector<PrintableOrder> orders_;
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
    FollowerTest() {
        order_printer::ConnectionOptions connection;
        connection.timeout = 300ms; // a silent printer is given up soon
        std::string why;
        printer = order_printer::makeConnection(
            *order_printer::parsePrinterAddress(virtualPrinter.uri(), why), connection);
        options.retryFirst = 20ms;
        options.retryMax = 100ms;
        options.poll = 5ms;
        follower = std::make_unique<OrderFollower>(
            orders, *printer, state, [this](const Report& r) { reports.push_back(r); }, "virtual",
            options);
    }

    // Runs the follower until `done` holds or ten seconds pass.
    bool driveUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_until(follower->service(std::chrono::steady_clock::now()));
        }
        return true;
    }
    bool drivePrinted(std::size_t count) {
        return driveUntil([&] { return virtualPrinter.tickets().size() >= count; });
    }
    std::size_t failures() const {
        return static_cast<std::size_t>(std::count_if(reports.begin(), reports.end(),
                                                      [](const Report& r) { return r.failure; }));
    }

    test_support::TempDir dir;
    VirtualPrinter virtualPrinter;
    MemoryOrders orders;
    order_printer::PrintState state{dir.file("state.sqlite3")};
    std::unique_ptr<order_printer::PrinterConnection> printer;
    order_printer::FollowOptions options;
    std::vector<Report> reports;
    std::unique_ptr<OrderFollower> follower;
};

TEST_F(FollowerTest, PrintsEveryOrderOnceInOrderWithItsNames) {
    follower->service(std::chrono::steady_clock::now()); // a new state starts here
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
    follower->service(std::chrono::steady_clock::now());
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
    follower->service(std::chrono::steady_clock::now());
    orders.add(orderFrom(1, 0));
    ASSERT_TRUE(drivePrinted(1));
    follower->service(std::chrono::steady_clock::now());

    // "order-printer test" beside the running follower.
    std::string why;
    order_printer::ConnectionOptions quick;
    quick.timeout = 500ms;
    const auto other = order_printer::makeConnection(
        *order_printer::parsePrinterAddress(virtualPrinter.uri(), why), quick);
    other->prepare();
    other->send(order_printer::testTicket("other", {}));
    ASSERT_TRUE(drivePrinted(2));
    EXPECT_NE(virtualPrinter.tickets()[1].line("TESTE"), nullptr);
}

TEST_F(FollowerTest, AJournalThatNumbersAfreshIsFollowedFromItsStart) {
    follower->service(std::chrono::steady_clock::now());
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
    follower->service(std::chrono::steady_clock::now());
    for (int n = 0; n < 3; ++n)
        orders.add(orderFrom(1, n));
    ASSERT_TRUE(drivePrinted(3));

    fault.start(virtualPrinter);
    for (int n = 3; n < 10; ++n)
        orders.add(orderFrom(2, n));
    // Several retries while the fault lasts.
    ASSERT_TRUE(driveUntil([&] { return failures() >= 1; })) << "no report";
    const auto retryUntil = std::chrono::steady_clock::now() + 400ms;
    driveUntil([&] { return std::chrono::steady_clock::now() > retryUntil; });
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
    follower->service(std::chrono::steady_clock::now());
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

} // namespace
