// order-printer as a real process, following the journal of a real base
// station that terminals send orders to, and printing on the virtual
// printer: several terminals at once, kill -9 at random moments, a printer
// switched off and out of paper, and a real CUPS server between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "link/sqlite/sqlite.h"
#include "link/standin/base_station.h"
#include "link/terminal/terminal_client.h"
#include "tests/link/standin/crash/child_process.h"
#include "tests/link/standin/report/desktop_bus.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"
#include "tests/tools/order_printer/cups_server.h"
#include "tests/tools/order_printer/ticket_check.h"
#include "tests/tools/order_printer/virtual_printer.h"
#include "tools/order_printer/order_source.h"
#include "tools/order_printer/print_state.h"

namespace {

using namespace std::chrono_literals;
using crash_test::ChildProcess;
using printer_test::PrintedTicket;
using printer_test::VirtualPrinter;
namespace protocol = mesnet::protocol;

// An upper bound, not a delay: the waits that use it end as soon as their condition holds, so only
// a failing test spends the whole 30 seconds.
constexpr auto kPatience = 30s;

// Polls `condition` every 2 ms until it holds or the timeout passes. It is called many times, so
// it must be repeatable; it runs at least once even with a zero timeout.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // One last look after the deadline: the condition may have come true since the loop tested
        // it, for instance when this thread was held up by a busy machine.
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Order n of a terminal: table and PLU tell which it is.
protocol::OrderBody orderOf(int32_t terminal, int n) {
    protocol::OrderBody order;
    order.parts[protocol::kTerminal] = terminal;
    // Order 7 of terminal 3 is for table 307, so `table % 100` gives n back as long as n stays
    // below 100. A test that needs n from the journal relies on this.
    order.parts[protocol::kTableNumber] = terminal * 100 + n;
    order.parts[protocol::kItemCount] = 2;
    // Each pair is a PLU and a quantity. Terminal 2 with n = 3 orders 1 of PLU 4 and 5 of PLU 902:
    // the first item tells the order, the second the terminal.
    order.items = {{n + 1, 1}, {900 + terminal, n + 2}};
    return order;
}

// Terminals that each send orders one after another, acknowledged each,
// until told to stop or `count` are sent, with `pause` between orders.
class Terminals {
public:
    using MakeOrder = protocol::OrderBody (*)(int32_t terminal, int n);

    // The threads start here, so orders are already on their way when the constructor returns.
    // `Terminals(...).finish()` on a temporary turns this into a blocking call that sends all
    // orders. The threads hold `this`, so the object must stay in place until they are joined.
    Terminals(uint16_t basePort, int32_t terminals, int count, std::chrono::milliseconds pause = {},
              MakeOrder make = orderOf) {
        for (int32_t t = 1; t <= terminals; ++t)
            threads_.emplace_back([this, basePort, t, count, pause, make] {
                // Each thread has a client of its own with its own terminal number and key, so the
                // terminals share nothing here but `stop_` and the counter.
                mesnet::terminal::ClientOptions options;
                options.base.port(basePort);
                options.terminal = t;
                options.key = test_support::testKey(t);
                mesnet::terminal::TerminalClient client(options);
                for (int n = 0; n < count && !stop_; ++n) {
                    // A send that is not acknowledged within its 10 seconds is not tried again by
                    // this loop: n moves on, and `acknowledged()` ends below terminals times
                    // count, which is what the tests compare it with.
                    if (client.sendOrder(make(t, n), 10s))
                        ++acknowledged_;
                    // The pause also follows the last order, and `stop_` is looked at only after
                    // it, so stopping can take one send and one pause.
                    std::this_thread::sleep_for(pause);
                }
            });
    }
    // Destroying a std::thread that is still joinable ends the process, so a test that leaves
    // early through a failed ASSERT needs this join.
    ~Terminals() { finish(); }
    // Waits until every terminal has sent its full `count`; it does not cut them short. The
    // joinable() test lets it run again from the destructor after an explicit call.
    void finish() {
        for (std::thread& thread : threads_)
            if (thread.joinable())
                thread.join();
    }
    // Ends the stream early: each thread completes the order in hand and leaves its loop. How many
    // orders were sent is then known only from the journal or `acknowledged()`.
    void stop() {
        stop_ = true;
        finish();
    }
    // Final only after finish() or stop(); before that the threads may still be counting.
    int acknowledged() const { return acknowledged_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> acknowledged_{0};
    std::vector<std::thread> threads_;
};

// Gives each test a running base station with a fresh journal, a path for the printer program's
// state and a virtual printer. Orders go from Terminals to the base, which writes the journal; the
// program under test is a child process that reads the journal and prints. The tests then compare
// the paper with the journal, so the journal is the reference for what must be printed.
class OrderPrinterProgram : public testing::Test {
protected:
    // The member initialisers below have run by now, so the key file is written and the journal
    // path is set before the base opens them.
    OrderPrinterProgram() { startBase(); }
    // The console thread has to be joined before the members it uses, `base` and `closing`, are
    // destroyed.
    ~OrderPrinterProgram() override { stopBase(); }

    void startBase() {
        mesnet::base::BaseOptions options;
        // Port 0 lets the system choose a free port, so tests can run side by side. The port may
        // differ after a restart, so Terminals must be given `base->port()` of the base that runs
        // at that moment.
        options.port = 0;
        options.keyFile = keys;
        options.journal.path = journal;
        base = std::make_unique<mesnet::base::BaseStation>(options);
        // The console's part: takes each order as it comes, so the base's
        // queues never fill.
        closing = false;
        // Polls the base: a taken order is followed at once by the next attempt, and anything else
        // by a pause of 1 ms. The contents are dropped, as the tests read orders from the journal.
        console = std::thread([this] {
            protocol::OrderBody order;
            while (!closing)
                if (base->takeOrder(order) != mesnet::base::BaseStation::Take::Taken)
                    std::this_thread::sleep_for(1ms);
        });
    }
    // The order matters: the console thread calls into `base`, so it is told to end and joined
    // before the base goes away. It needs a base started by startBase(), since joining a thread
    // that does not run throws.
    void stopBase() {
        closing = true;
        console.join();
        base.reset();
    }
    // The journal's files moved to `to`, as a person puts a damaged
    // journal aside (the bar stopped first).
    void moveJournal(const std::string& from, const std::string& to) {
        // SQLite may keep recent changes in the -wal file beside the database. Moving all three
        // keeps the old journal whole and leaves nothing of it beside a new one at the same path.
        // The two extra files may be absent, hence the exists() check.
        for (const char* suffix : {"", "-wal", "-shm"})
            if (std::filesystem::exists(from + suffix))
                std::filesystem::rename(from + suffix, to + suffix);
    }
    // The tickets from the `first`th on: their order numbers and tables.
    std::vector<std::pair<int64_t, std::string>> ticketsFrom(std::size_t first) {
        // The position counts from 0: after 3 tickets of an old journal, ticketsFrom(3) starts
        // with the first ticket of the new one. A ticket without a table line gets an empty text,
        // so the order number can still be checked.
        std::vector<std::pair<int64_t, std::string>> out;
        const auto tickets = printer.tickets();
        for (std::size_t i = first; i < tickets.size(); ++i)
            out.emplace_back(tickets[i].orderNumber(),
                             tickets[i].line("MESA ") ? tickets[i].line("MESA ")->text : "");
        return out;
    }

    // Returns only when the program has written its first line to standard output, so an order
    // sent after this call comes after the program settled where to resume. It uses EXPECT and not
    // ASSERT, as ASSERT cannot be used in a function that returns a value; on failure the child is
    // returned all the same.
    std::unique_ptr<ChildProcess> startPrinter(const std::string& printerUri,
                                               std::map<std::string, std::string> env = {}) {
        auto child = std::make_unique<ChildProcess>(
            ORDER_PRINTER,
            std::vector<std::string>{"run", "--printer", printerUri, "--journal", journal,
                                     "--state", state, "--paper", "58"},
            env);
        EXPECT_TRUE(
            child->out().waitFor([](const auto& lines) { return !lines.empty(); }, kPatience))
            << child->err().text();
        return child;
    }

    // The orders in the journal, by number.
    std::map<int64_t, order_printer::PrintableOrder> journalOrders() {
        // Read afresh from the file at each call, so results grow while terminals send. The
        // namespace on `order_printer::journalOrders` is needed: without it the name would find
        // this member function instead.
        std::map<int64_t, order_printer::PrintableOrder> orders;
        for (auto& order : order_printer::journalOrders(journal)->after(0, 1 << 20))
            orders[order.id] = order;
        return orders;
    }

    // Ascending, because the map is ordered by order number.
    std::vector<int64_t> journalIds() {
        std::vector<int64_t> ids;
        for (const auto& [id, order] : journalOrders())
            ids.push_back(id);
        return ids;
    }

    // Whether every order of the journal is on paper whole.
    bool allPrinted() {
        // Looks only for missing orders, which makes it fit for waiting: it turns true once the
        // last ticket is complete. Doubles and wrong order are not judged here, so tests follow it
        // with checkTickets() and ok().
        return printer_test::checkTickets(printer.tickets(), journalIds()).missing.empty();
    }

    // Declared first on purpose: the paths below are built from it, and members are destroyed in
    // reverse, so the folder outlives the base and everything else that has files in it.
    test_support::TempDir dir;
    std::string keys = test_support::writeTestKeys(dir.file("keys"), 8);
    std::string journal = dir.file("orders.sqlite3");
    std::string state = dir.file("printer-state.sqlite3");
    std::unique_ptr<mesnet::base::BaseStation> base;
    // Atomic because the test's thread sets it while the console thread reads it.
    std::atomic<bool> closing{false};
    std::thread console;
    VirtualPrinter printer;
};

TEST_F(OrderPrinterProgram, PrintsEveryOrderFromSeveralTerminalsOnceInOrder) {
    // Each terminal's second item has a name, with Portuguese letters, as the
    // console sets it (code page 1252, space-padded); the first has none.
    const std::map<int32_t, std::string> names = {
        {1, "CAFÉ"}, {2, "PÃO DE LÓ"}, {3, "AÇÚCAR"}, {4, "LIMÃO"}};
    // The names above are UTF-8, the base stores one byte per letter. "A\xC7\xDA" and "CAR" are
    // separate literals because C and A are hex digits too: written together, the escape would run
    // on into them.
    const std::map<std::string, std::string> inCp1252 = {{"CAFÉ", "CAF\xC9"},
                                                         {"PÃO DE LÓ", "P\xC3O DE L\xD3"},
                                                         {"AÇÚCAR", "A\xC7\xDA"
                                                                    "CAR"},
                                                         {"LIMÃO", "LIM\xC3O"}};
    for (const auto& [terminal, name] : names) {
        mesnet::protocol::Name stored;
        // Spaces first, then the name over them, so the rest of the fixed-length field is padding
        // and not leftover bytes.
        stored.fill(' ');
        const std::string bytes = inCp1252.at(name);
        std::copy(bytes.begin(), bytes.end(), stored.begin());
        // The entry number lies 32 above the PLU: for terminal 1 it is 933, while its orders carry
        // PLU 901, and the ticket must then say CAFÉ in place of "PLU 901".
        base->setEntry(900 + terminal + 32, stored);
    }
    const auto child = startPrinter(printer.uri());
    Terminals terminals(base->port(), 4, 15);
    terminals.finish();
    // 4 terminals with 15 orders each. If a send had failed, the counts below would fail for a
    // reason that has nothing to do with printing.
    ASSERT_EQ(terminals.acknowledged(), 60);
    ASSERT_TRUE(printer.waitForTickets(60, kPatience)) << printer.tickets().size();

    const auto orders = journalOrders();
    const auto tickets = printer.tickets();
    ASSERT_EQ(tickets.size(), 60u) << "one each";
    const auto check = printer_test::checkTickets(tickets, journalIds());
    EXPECT_TRUE(check.ok()) << check.describe();
    for (const PrintedTicket& ticket : tickets) {
        const auto& order = orders.at(ticket.orderNumber());
        // Undoes orderOf(): table 307 gives 7, so the ticket of terminal 3 must have "1 x PLU 8"
        // and "9 x AÇÚCAR".
        const int n = order.table % 100;
        EXPECT_EQ(ticket.mark(), "");
        ASSERT_NE(ticket.line("MESA "), nullptr);
        EXPECT_EQ(ticket.line("MESA ")->text, "MESA " + std::to_string(order.table));
        // The table number is printed in double width and height, so staff can read it from afar;
        // the width matters again for the line length below.
        EXPECT_EQ(ticket.line("MESA ")->width, 2);
        EXPECT_EQ(ticket.line("MESA ")->height, 2);
        EXPECT_NE(ticket.line("Terminal " + std::to_string(order.terminal)), nullptr);
        EXPECT_NE(ticket.line("1 x PLU " + std::to_string(n + 1)), nullptr);
        EXPECT_NE(ticket.line(std::to_string(n + 2) + " x " + names.at(order.terminal)), nullptr)
            << "terminal " << order.terminal;
        EXPECT_TRUE(ticket.cut);
        EXPECT_EQ(ticket.codeTable, 3);
        // A double-width letter takes two columns: "MESA 414" is 8 letters but 16 of the 32
        // columns. size() counts bytes, and an accented letter has two in UTF-8, so the check is a
        // little stricter than the paper for such names.
        for (const auto& line : ticket.lines)
            EXPECT_LE(line.text.size() * static_cast<std::size_t>(line.width), 32u) << line.text;
    }
    EXPECT_TRUE(printer.unknownBytes().empty());
    // Failures and recoveries are told on standard error, so an empty text shows that the run went
    // through without one.
    EXPECT_EQ(child->err().text(), "") << "nothing to report";

    // SIGTERM is the ordinary way to stop the program. It must handle the signal and return 0; a
    // process ended by the signal itself would fail the exited() check.
    child->signal(SIGTERM);
    const auto exit = child->waitExit(kPatience);
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->exited() && exit->code() == 0) << exit->describe();
}

// What the bar does with a damaged journal: stops, moves it aside and starts
// on a new one, whose orders are numbered from 1 again.
struct Replacement {
    // Becomes part of the test's name through the function given to INSTANTIATE_TEST_SUITE_P, and
    // GoogleTest accepts only letters, digits and underscores there.
    const char* name;
    bool printerRuns; // false: stopped meanwhile, started again after
};

// GoogleTest finds this function by the argument's type and uses it in its messages. Without it
// the struct would be shown as raw bytes, with a pointer in them that can change from run to run.
void PrintTo(const Replacement& replacement, std::ostream* out) {
    *out << replacement.name;
}

class JournalReplaced : public OrderPrinterProgram,
                        public testing::WithParamInterface<Replacement> {};

// The hard part is that numbers repeat: the program has printed up to order 3, and the new journal
// begins with 1. Going by the last number alone, it would skip orders 1 to 3 and print only 4 and
// 5.
TEST_P(JournalReplaced, EveryOrderOfTheNewJournalPrintsOnce) {
    auto child = startPrinter(printer.uri());
    Terminals(base->port(), 1, 3).finish();
    ASSERT_TRUE(printer.waitForTickets(3, kPatience));
    if (!GetParam().printerRuns) {
        child->signal(SIGTERM);
        ASSERT_TRUE(child->waitExit(kPatience));
    }
    // The base has the journal open, so it is stopped before the files are moved and a new base
    // then creates a journal at the old path.
    stopBase();
    moveJournal(journal, dir.file("orders-damaged.sqlite3"));
    startBase();
    Terminals(base->port(), 1, 5).finish(); // ids 1 to 5 again
    if (!GetParam().printerRuns)
        child = startPrinter(printer.uri());
    // The count, 3 old and 5 new, has to be waited for first. Numbers 1 to 3 are already on paper
    // from the old journal, so allPrinted() alone would be content once 4 and 5 had come.
    ASSERT_TRUE(printer.waitForTickets(8, kPatience)) << printer.tickets().size();
    ASSERT_TRUE(waitUntil([&] { return allPrinted(); }));

    const auto printed = ticketsFrom(3);
    ASSERT_EQ(printed.size(), 5u) << "each once: " << child->err().text();
    for (int64_t id = 1; id <= 5; ++id)
        EXPECT_EQ(printed[static_cast<std::size_t>(id - 1)].first, id);
    const auto all = printer.tickets();
    // The first three tickets are left out, since their numbers are the same as those of the new
    // journal's orders and would look like doubles.
    const auto check =
        printer_test::checkTickets(std::vector(all.begin() + 3, all.end()), journalIds());
    EXPECT_TRUE(check.ok()) << check.describe();
}

INSTANTIATE_TEST_SUITE_P(Printer, JournalReplaced,
                         testing::Values(Replacement{"Running", true},
                                         Replacement{"StartedAgain", false}),
                         [](const auto& info) { return info.param.name; });

// The counterpart of a replaced journal: here the same one comes back, so its numbers go on and
// the place reached before the gap must still count.
TEST_F(OrderPrinterProgram, AJournalGoneAndBackPrintsOnAfterItsLastOrder) {
    const auto child = startPrinter(printer.uri());
    Terminals(base->port(), 1, 2).finish();
    ASSERT_TRUE(printer.waitForTickets(2, kPatience));
    stopBase();
    moveJournal(journal, dir.file("away.sqlite3"));
    // The program must have noticed the gap before the files return; otherwise they could be back
    // before it looked and nothing would have been tested.
    ASSERT_TRUE(waitUntil([&] {
        return child->err().text().find("no journal") != std::string::npos;
    })) << child->err().text();
    // Before startBase(), which would otherwise begin a new, empty journal at this path.
    moveJournal(dir.file("away.sqlite3"), journal);
    startBase();
    // One order from each of two terminals: they become orders 3 and 4 of the journal that already
    // holds 1 and 2.
    Terminals(base->port(), 2, 1).finish();
    ASSERT_TRUE(waitUntil([&] { return allPrinted(); })) << printer.tickets().size();
    const auto printed = ticketsFrom(0);
    ASSERT_EQ(printed.size(), 4u) << "orders 1 and 2 not again: " << child->err().text();
    for (int64_t id = 1; id <= 4; ++id)
        EXPECT_EQ(printed[static_cast<std::size_t>(id - 1)].first, id);
    EXPECT_NE(child->err().text().find("works again"), std::string::npos) << child->err().text();
}

TEST_F(OrderPrinterProgram, KillNineAtRandomMomentsLosesNoTicketAndMarksEveryDouble) {
    // A printer that takes a ticket over tens of milliseconds, as a real one
    // with a full buffer does: kills often fall while a ticket is on its way.
    printer.throttle(48);
    auto child = startPrinter(printer.uri());
    // Up to 1000 orders per terminal, far more than the kills need: stop() ends the stream after
    // the last one, so orders keep coming during all twelve.
    Terminals terminals(base->port(), 3, 1000, 30ms);
    // Seeded anew for each run, so the kills fall at different moments every time.
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> moment(20, 250);
    for (int kill = 0; kill < 12; ++kill) {
        // A random moment while orders stream: the fault, not a wait for it.
        std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
        // SIGKILL cannot be caught, so the program gets no chance to tidy up: the next run has
        // only what the state file already held. An order that was being sent may or may not be on
        // paper, which is why it is printed again with a mark.
        child->signal(SIGKILL);
        // Waiting for the end makes sure that two processes do not work on the same state file and
        // printer at once.
        ASSERT_TRUE(child->waitExit(kPatience));
        child = startPrinter(printer.uri());
    }
    // The stream ends first, so the journal stands still and allPrinted() has a fixed goal; then
    // the printer goes back to full speed for what is left.
    terminals.stop();
    printer.throttle(0);
    ASSERT_TRUE(waitUntil([&] { return allPrinted(); }))
        << printer_test::checkTickets(printer.tickets(), journalIds()).describe();

    const auto check = printer_test::checkTickets(printer.tickets(), journalIds());
    EXPECT_TRUE(check.ok()) << check.describe();
    // Keeps the test honest: with only a handful of orders the kills would have hit an idle
    // program.
    EXPECT_GT(journalIds().size(), 30u) << "orders streamed meanwhile";
    std::cout << journalIds().size() << " orders, " << printer.tickets().size() << " tickets, "
              << check.reprints << " marked REIMPRESSÃO after 12 kills\n";
}

TEST_F(OrderPrinterProgram, PrinterOffAndPaperOutAreReportedOnceEachAndTicketsWait) {
    report_test::SessionBus bus(dir);
    report_test::FakeNotifier notifier(bus);
    const auto child = startPrinter(printer.uri(), {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    // Waits until at least `times` lines of standard error contain `text`. Earlier lines stay
    // there, so the second recovery has to be asked for with 2: with 1 the first one would satisfy
    // it at once.
    const auto reported = [&](const std::string& text, std::size_t times) {
        return waitUntil([&] {
            const auto lines = child->err().lines();
            return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](auto& l) {
                       return l.find(text) != std::string::npos;
                   })) >= times;
        });
    };
    Terminals(base->port(), 2, 2).finish();
    ASSERT_TRUE(printer.waitForTickets(4, kPatience));

    printer.power(false);
    Terminals(base->port(), 2, 3).finish();
    ASSERT_TRUE(reported("tickets wait", 1)) << child->err().text();
    // 4 tickets were printed before and 6 orders came since; fewer than 10 shows that some are
    // really waiting.
    EXPECT_LT(printer.tickets().size(), 10u);
    printer.power(true);
    // The recovery is awaited before the paper is taken away, so that the two troubles stay
    // separate and each gets its own pair of lines.
    ASSERT_TRUE(reported("works again", 1)) << child->err().text();
    ASSERT_TRUE(waitUntil([&] { return allPrinted(); }));

    printer.paper(false);
    Terminals(base->port(), 2, 2).finish();
    ASSERT_TRUE(reported("paper out; tickets wait", 1)) << child->err().text();
    printer.paper(true);
    ASSERT_TRUE(reported("works again", 2)) << child->err().text();
    ASSERT_TRUE(waitUntil([&] { return allPrinted(); }));

    const auto check = printer_test::checkTickets(printer.tickets(), journalIds());
    EXPECT_TRUE(check.ok()) << check.describe();
    const auto lines = child->err().lines();
    // Two failures and two recoveries, although several orders waited each time: one line per
    // trouble, not one per ticket or attempt.
    ASSERT_EQ(lines.size(), 4u) << child->err().text();
    EXPECT_NE(lines[0].find("order-printer: printer tcp://127.0.0.1:"), std::string::npos);
    EXPECT_NE(lines[0].find("tickets wait"), std::string::npos);
    EXPECT_NE(lines[1].find("works again"), std::string::npos);
    EXPECT_NE(lines[2].find("paper out; tickets wait"), std::string::npos);
    EXPECT_NE(lines[3].find("works again"), std::string::npos);

    // The same four on the desktop: failures urgent, recoveries not.
    ASSERT_TRUE(waitUntil([&] { return notifier.notices().size() >= 4; }));
    const auto notices = notifier.notices();
    ASSERT_EQ(notices.size(), 4u);
    for (std::size_t i = 0; i < notices.size(); ++i) {
        EXPECT_EQ(notices[i].app, "order-printer");
        EXPECT_EQ(notices[i].summary, "Impressora de talões");
        // Even positions are the failures and odd ones the recoveries. In desktop notifications
        // urgency 2 is critical and 1 is normal.
        EXPECT_EQ(notices[i].urgency, i % 2 == 0 ? 2 : 1);
        // The notice has the same words as the line on standard error, without the program's name
        // in front, as the notice names the program separately.
        EXPECT_EQ("order-printer: " + notices[i].body, lines[i]);
    }
}

TEST_F(OrderPrinterProgram, ReprintTestAndStatusAnswerOnceAndExit) {
    const std::vector<std::string> where = {"--journal", journal, "--state", state};
    // Takes the arguments by value and appends the paths, so the command stays first and `where`
    // can be used again for the next call.
    const auto withWhere = [&](std::vector<std::string> args) {
        args.insert(args.end(), where.begin(), where.end());
        return args;
    };
    // No order-printer runs in this test, so the three orders are in the journal but not on paper.
    Terminals(base->port(), 1, 3).finish();

    // No state yet: the status says so, and a printer that is off.
    printer.power(false);
    ProgramRun status =
        runProgram(ORDER_PRINTER, withWhere({"status", "--printer", printer.uri()}));
    // Exit status 4 stands for a printer that cannot be used; 3, further down, for an order that
    // is not in the journal.
    EXPECT_EQ(status.status, 4) << status.err;
    EXPECT_NE(status.out.find("nothing printed yet"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("unreachable"), std::string::npos) << status.out;
    ProgramRun test = runProgram(ORDER_PRINTER, {"test", "--printer", printer.uri()});
    EXPECT_EQ(test.status, 4);
    EXPECT_NE(test.err.find("order-printer: the test ticket not printed: unreachable"),
              std::string::npos)
        << test.err;
    printer.power(true);

    test = runProgram(ORDER_PRINTER, {"test", "--printer", printer.uri(), "--paper", "58"});
    EXPECT_EQ(test.status, 0) << test.err;
    ProgramRun again =
        runProgram(ORDER_PRINTER, withWhere({"reprint", "2", "--printer", printer.uri()}));
    EXPECT_EQ(again.status, 0) << again.err;
    // From midnight on, which takes in all three orders just sent. With the test ticket and the
    // copy of order 2 this makes 1 + 1 + 3 = 5 tickets.
    again = runProgram(ORDER_PRINTER,
                       withWhere({"reprint", "--since", "00:00", "--printer", printer.uri()}));
    EXPECT_EQ(again.status, 0) << again.err;
    ProgramRun missing =
        runProgram(ORDER_PRINTER, withWhere({"reprint", "99", "--printer", printer.uri()}));
    EXPECT_EQ(missing.status, 3);
    EXPECT_NE(missing.err.find("no order 99"), std::string::npos) << missing.err;

    // The failed attempts, with the printer off and for order 99, must have left nothing on paper,
    // so the count is exactly 5.
    ASSERT_TRUE(printer.waitForTickets(5, kPatience));
    const auto tickets = printer.tickets();
    ASSERT_EQ(tickets.size(), 5u);
    EXPECT_NE(tickets[0].line("TESTE"), nullptr);
    EXPECT_NE(tickets[0].line("32 colunas"), nullptr);
    EXPECT_EQ(tickets[1].mark(), "CÓPIA");
    EXPECT_EQ(tickets[1].orderNumber(), 2);
    // Tickets 2 to 4 are the copies of orders 1 to 3, hence i - 1.
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(tickets[static_cast<std::size_t>(i)].mark(), "CÓPIA");
        EXPECT_EQ(tickets[static_cast<std::size_t>(i)].orderNumber(), i - 1);
    }

    // A state left sending order 3: status tells it prints again marked.
    {
        // Builds the state a killed run would leave: 2 is done, 3 was begun and not confirmed. The
        // block closes the file before status reads it. Order 3 still counts as waiting, so of
        // three orders one waits.
        order_printer::PrintState left(state);
        left.start(2);
        left.sending(3);
    }
    status = runProgram(ORDER_PRINTER, withWhere({"status", "--printer", printer.uri()}));
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("last order printed: 2"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("order 3 was being sent"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("orders waiting: 1"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find(": ready"), std::string::npos) << status.out;
}

// The bytes of every file whose name starts with the state file's: the file
// and whatever SQLite would make beside it.
std::map<std::string, std::string> stateFiles(const std::string& state) {
    // Maps file name to content, so comparing two such maps shows a changed byte as well as a file
    // that appeared or vanished, such as a -wal or -journal file.
    std::map<std::string, std::string> files;
    const std::filesystem::path path(state);
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
        if (entry.path().filename().string().rfind(path.filename().string(), 0) == 0) {
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().filename()] = {std::istreambuf_iterator<char>(in), {}};
        }
    return files;
}

// A database of something else, made by SQLite.
void makeDatabase(const std::string& path, const std::string& sql) {
    // The database is closed when the function returns, so the bytes are all in the file before a
    // test reads or compares them.
    mesnet::sqlite::Database db(path, mesnet::sqlite::Database::Mode::ReadWrite);
    db.exec(sql);
}

// status exits 3 for a journal it cannot use, as --help says, whatever lies
// in its place; and it makes no state file or folder meanwhile.
TEST_F(OrderPrinterProgram, StatusExitsThreeForAJournalItCannotUse) {
    const std::string text = dir.file("notes.txt");
    std::ofstream(text) << "not a journal\n";
    const std::string printerState = dir.file("mistaken.sqlite3");
    // A temporary, so the file is closed again at the end of the statement. It is a proper SQLite
    // database with the wrong contents, unlike the text file above, and must be told apart by its
    // layout.
    order_printer::PrintState(printerState).start(1);
    const std::string newer = dir.file("newer.sqlite3");
    makeDatabase(newer, "PRAGMA user_version = 99");
    const struct {
        const char* what;
        std::string journal;
        std::string reason;
    } cases[] = {
        {"missing", dir.file("none.sqlite3"), "no journal yet"},
        {"not a database", text, "not an order journal (not an SQLite database)"},
        {"the printer's own state file", printerState, "not an order journal"},
        {"a newer layout", newer, "journal layout version 99 is newer than this program knows"},
    };
    // The state path lies in a folder that does not exist. One exists() check on the folder then
    // covers both the folder and the file.
    const std::string unmade = dir.file("unmade");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun status =
            runProgram(ORDER_PRINTER, {"status", "--journal", c.journal, "--state",
                                       unmade + "/state.sqlite3", "--printer", printer.uri()});
        EXPECT_EQ(status.status, 3) << status.out << status.err;
        EXPECT_NE(status.out.find("journal: " + c.journal + ": " + c.reason), std::string::npos)
            << status.out;
        // A journal that cannot be used does not end the query early: the printer is still asked
        // and its answer shown, though the exit status is 3.
        EXPECT_NE(status.out.find(": ready"), std::string::npos) << "the printer still told";
        EXPECT_FALSE(std::filesystem::exists(unmade));
    }
}

// A status query writes nothing: without a state file it makes none (nor its
// folder) and says so; with one it changes no byte of it and makes nothing
// beside it.
TEST_F(OrderPrinterProgram, StatusWritesNothing) {
    Terminals(base->port(), 1, 2).finish();
    const std::string unmade = dir.file("unmade/state.sqlite3");
    ProgramRun status =
        runProgram(ORDER_PRINTER, {"status", "--journal", journal, "--state", unmade});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("no state yet"), std::string::npos) << status.out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("unmade")));

    // Order 1 counts as printed, so of the two orders in the journal one is waiting.
    order_printer::PrintState(state).start(1); // as a run leaves it
    const auto before = stateFiles(state);
    status = runProgram(ORDER_PRINTER, {"status", "--journal", journal, "--state", state});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("last order printed: 1"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("orders waiting: 1"), std::string::npos) << status.out;
    // Compared inside EXPECT_TRUE because EXPECT_EQ would write the binary contents of both maps
    // into the message when they differ.
    EXPECT_TRUE(stateFiles(state) == before) << "the state file or its neighbours changed";
}

// A state file of something else (another program's database, a newer
// layout) is refused by status and run alike, and left as it was.
TEST_F(OrderPrinterProgram, AStateFileOfSomethingElseIsRefusedAndLeftAlone) {
    const struct {
        const char* what;
        const char* sql;
        std::string reason;
    } cases[] = {
        {"another program's database", "CREATE TABLE notes (text)",
         "not a state file of order-printer"},
        {"a newer layout", "PRAGMA user_version = 9", "state file layout 9 is newer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The name contains spaces, and an apostrophe in the first case; it goes to the program as
        // a single argument.
        const std::string other = dir.file(std::string("other-") + c.what);
        makeDatabase(other, c.sql);
        const auto before = stateFiles(other);
        for (const char* command : {"status", "run"}) {
            // A run that takes the file would not end by itself.
            ChildProcess refused(
                ORDER_PRINTER,
                {command, "--journal", journal, "--state", other, "--printer", printer.uri()}, {});
            // With a time limit, so that a program which wrongly accepts the file shows up as a
            // failure and does not hang the test.
            const auto exit = refused.waitExit(kPatience);
            ASSERT_TRUE(exit) << command << " still runs";
            EXPECT_TRUE(exit->exited() && exit->code() == 3) << command << ": " << exit->describe();
            // The exit can be seen before the last output has been read from the pipe, so the text
            // is looked at only once the pipe is closed.
            ASSERT_TRUE(refused.err().waitClosed(kPatience));
            EXPECT_NE(refused.err().text().find(c.reason), std::string::npos)
                << refused.err().text();
        }
        // Checked after both commands have had their turn, so neither may have touched the file.
        EXPECT_TRUE(stateFiles(other) == before) << "the file or its neighbours changed";
    }
}

// The start line names where printing resumes, and the first ticket after
// it is the next order: it is said before anything prints.
TEST_F(OrderPrinterProgram, TheStartLineSaysWhatPrintsFirst) {
    Terminals(base->port(), 1, 4).finish(); // orders 1 to 4
    // With 2 printed, order 3 comes first; if 3 was being sent it may already be on paper, so it
    // comes with the mark. Without a state file the program starts behind the journal's last
    // order, 4, and old orders stay unprinted: the first ticket is a new order, 5.
    const struct {
        const char* what;
        std::optional<int64_t> printed; // the state left: last printed
        std::optional<int64_t> sending; // and the order being sent
        std::string says;
        int64_t first; // the first ticket after the line
        std::string mark;
    } cases[] = {
        {"orders wait", 2, std::nullopt, "after order 2 on", 3, ""},
        {"an order was being sent", 2, 3, "after order 2 on", 3, "REIMPRESSÃO"},
        {"a new state file", std::nullopt, std::nullopt, "after order 4 on", 5, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts without the state of the one before, whose program has ended by then.
        // Removing a file that is not there is no error.
        for (const char* end : {"", "-wal", "-shm"})
            std::filesystem::remove(state + end);
        if (c.printed) {
            order_printer::PrintState left(state);
            left.start(*c.printed);
            if (c.sending)
                left.sending(*c.sending);
        }
        // The printer keeps its tickets across the cases, so the first new one is found by its
        // position.
        const std::size_t before = printer.tickets().size();
        const auto child = startPrinter(printer.uri());
        const auto lines = child->out().lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.front().find(c.says), std::string::npos) << lines.front();
        // Only the last case expects an order that does not exist yet. It is sent after the start
        // line, which must name 4 as the last order.
        if (c.first > 4)
            Terminals(base->port(), 1, 1).finish();
        ASSERT_TRUE(printer.waitForTickets(before + 1, kPatience));
        const PrintedTicket ticket = printer.tickets().at(before);
        EXPECT_EQ(ticket.orderNumber(), c.first);
        EXPECT_EQ(ticket.mark(), c.mark);
        child->signal(SIGTERM);
        ASSERT_TRUE(child->waitExit(kPatience));
    }
}

TEST_F(OrderPrinterProgram, PrintsToADeviceFile) {
    // A regular file stands in for /dev/usb/lp0; it is never created.
    const std::string device = dir.file("lp0");
    ProgramRun missing = runProgram(ORDER_PRINTER, {"test", "--printer", "file:" + device});
    EXPECT_EQ(missing.status, 4);
    EXPECT_NE(missing.err.find("unreachable (" + device + ": No such file or directory)"),
              std::string::npos)
        << missing.err;
    // Makes an empty file. The braces matter: `std::ofstream(device);` with parentheses would
    // declare a new variable called device.
    std::ofstream{device};

    const auto child = startPrinter("file:" + device);
    Terminals(base->port(), 2, 4).finish();
    std::vector<PrintedTicket> tickets;
    // Reads the file from the beginning with a new decoder each time, so a ticket that was half
    // written at one poll is complete at a later one. It also fills `tickets`, which the checks
    // below use.
    const auto decoded = [&] {
        std::ifstream in(device, std::ios::binary);
        // The extra parentheses keep this from being read as the declaration of a function.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        printer_test::EscPosDecoder decoder;
        decoder.feed(bytes);
        tickets = decoder.takeTickets();
        return tickets.size();
    };
    ASSERT_TRUE(waitUntil([&] { return decoded() == 8; })) << decoded();
    const auto check = printer_test::checkTickets(tickets, journalIds());
    EXPECT_TRUE(check.ok()) << check.describe();
    // Nothing was interrupted here, so no order has a reason to come out a second time with a
    // mark.
    EXPECT_EQ(check.reprints, 0u);
}

TEST_F(OrderPrinterProgram, PrintsThroughARealCupsQueue) {
    if (std::string(CUPSD).empty() || std::string(LPADMIN).empty())
        GTEST_SKIP() << "cupsd or lpadmin is not installed (Debian: cups-daemon, cups-client)";
    printer_test::CupsServer cups(CUPSD, LPADMIN);
    // A raw queue passes the bytes on unchanged, so the virtual printer receives the program's own
    // printer commands through CUPS.
    cups.addRawQueue("Bar", "socket://127.0.0.1:" + std::to_string(printer.port()));
    // CUPS clients read this variable to find their server. It is given to the child processes
    // only, so the queues of the machine itself are not touched.
    const std::map<std::string, std::string> server = {{"CUPS_SERVER", cups.address()}};

    const ProgramRun status = runProgram(
        ORDER_PRINTER, {"status", "--printer", "cups:Bar", "--journal", journal, "--state", state},
        {server.begin(), server.end()});
    EXPECT_EQ(status.status, 0) << status.out << status.err;
    EXPECT_NE(status.out.find("printer cups:Bar: ready"), std::string::npos) << status.out;

    const auto child = startPrinter("cups:Bar", server);
    Terminals(base->port(), 2, 3).finish();
    // On failure the message adds the CUPS log, since a lost ticket may be stuck in the queue and
    // not in the program.
    ASSERT_TRUE(waitUntil([&] { return allPrinted(); })) << printer.tickets().size() << " tickets\n"
                                                         << cups.log() << child->err().text();
    const auto check = printer_test::checkTickets(printer.tickets(), journalIds());
    EXPECT_TRUE(check.ok()) << check.describe();
    EXPECT_EQ(printer.tickets().size(), 6u);
    EXPECT_NE(printer.tickets().front().line("MESA "), nullptr);

    const ProgramRun missing = runProgram(ORDER_PRINTER, {"test", "--printer", "cups:NoSuchQueue"},
                                          {server.begin(), server.end()});
    EXPECT_EQ(missing.status, 4);
    EXPECT_NE(missing.err.find("NoSuchQueue"), std::string::npos) << missing.err;
}

// The bar and the kitchen, each with its printer and its own order-printer.
constexpr const char* kStations = "bar = 1-99\ncozinha = 100-199\ndefault = cozinha\n";

// Order n of a terminal: drinks (PLU 1-99), food (100-199) and PLU 900,
// which no station claims (the kitchen's, as the default): only drinks,
// only food with the unclaimed one, or all three, in turn.
protocol::OrderBody mixedOrder(int32_t terminal, int n) {
    protocol::OrderBody order;
    order.parts[protocol::kTerminal] = terminal;
    order.parts[protocol::kTableNumber] = terminal * 100 + n;
    // The remainder keeps drinks within 1 to 90 and food within 100 to 189, inside the ranges of
    // the stations file however large n gets. For n = 5 the order is 3 of PLU 105, 4 of PLU 6 and
    // 5 of PLU 900: one line for the bar, two for the kitchen.
    const int32_t drink = 1 + n % 90;
    const int32_t food = 100 + n % 90;
    if (n % 3 == 0)
        order.items = {{drink, 1}};
    else if (n % 3 == 1)
        order.items = {{food, 2}, {900, 1}};
    else
        order.items = {{food, 3}, {drink, 4}, {900, 5}};
    // The count differs from order to order, 1, 2 or 3, so it is taken from the list.
    order.parts[protocol::kItemCount] = static_cast<int32_t>(order.items.size());
    return order;
}

// Adds a second printer and a stations file to the fixture. Each station runs its own process with
// its own state file on the one shared journal, so neither knows how far the other has come; the
// tests work out from the journal what each should have printed.
class StationPrinters : public OrderPrinterProgram {
protected:
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before a program reads it.
    StationPrinters() { std::ofstream(stationsFile) << kStations; }

    // The state file is named after the station: sharing one would let the progress of one station
    // hide orders from the other. The first line of output is awaited as in startPrinter().
    std::unique_ptr<ChildProcess> startStation(const std::string& station) {
        auto child = std::make_unique<ChildProcess>(
            ORDER_PRINTER,
            std::vector<std::string>{"run", "--station", station, "--stations", stationsFile,
                                     "--printer", printers.at(station)->uri(), "--journal", journal,
                                     "--state", dir.file(station + ".sqlite3")},
            std::map<std::string, std::string>{});
        EXPECT_TRUE(
            child->out().waitFor([](const auto& lines) { return !lines.empty(); }, kPatience))
            << child->err().text();
        return child;
    }

    // The lines "QUANTITY x PLU N" each order of the journal should print
    // at `station`; orders with none are left out.
    std::map<int64_t, std::multiset<std::string>> expected(const std::string& station) {
        // The bar takes PLUs below 100 and the kitchen all others, the unclaimed 900 included;
        // this holds only for the ranges in kStations, so a test that changes the file cannot use
        // it. A multiset keeps equal lines apart, so an item printed twice is noticed.
        std::map<int64_t, std::multiset<std::string>> parts;
        for (const auto& [id, order] : journalOrders())
            for (const auto& item : order.items)
                if ((item.plu < 100) == (station == "bar"))
                    parts[id].insert(std::to_string(item.quantity) + " x PLU " +
                                     std::to_string(item.plu));
        return parts;
    }

    std::vector<int64_t> idsOf(const std::map<int64_t, std::multiset<std::string>>& parts) {
        std::vector<int64_t> ids;
        for (const auto& [id, lines] : parts)
            ids.push_back(id);
        return ids;
    }

    // Orders without a part for the station are not expected there: an order of drinks only is
    // never missing in the kitchen.
    bool allPrintedAt(const std::string& station) {
        return printer_test::checkTickets(printers.at(station)->tickets(), idsOf(expected(station)))
            .missing.empty();
    }

    std::string stationsFile = dir.file("stations.conf");
    VirtualPrinter kitchen;
    // The bar uses the printer inherited from the fixture. The map holds pointers to members, so
    // it does not own the printers.
    std::map<std::string, VirtualPrinter*> printers = {{"bar", &printer}, {"cozinha", &kitchen}};
};

TEST_F(StationPrinters, EachPrinterGetsItsPartThroughAKillAndTheOtherOff) {
    auto bar = startStation("bar");
    auto cozinha = startStation("cozinha");
    // The kitchen's program killed mid-stream and started again.
    Terminals first(base->port(), 2, 75, 10ms, mixedOrder);
    // Five tickets show that the kitchen's program is at work, with most of the 150 orders still
    // to come, so the kill falls within the stream.
    ASSERT_TRUE(kitchen.waitForTickets(5, kPatience));
    cozinha->signal(SIGKILL);
    ASSERT_TRUE(cozinha->waitExit(kPatience));
    cozinha = startStation("cozinha");
    first.finish();

    // The bar's printer off for a stream of its own: the kitchen prints
    // every part of its own meanwhile. (A stream of its own, so that orders
    // come while the bar is off however slowly the kitchen restarted.)
    printer.power(false);
    // Counted with the power already off, so the number must stay the same until the power
    // returns.
    const std::size_t barBefore = printer.tickets().size();
    Terminals whileOff(base->port(), 2, 75, 10ms, mixedOrder);
    whileOff.finish();
    // Twice 2 terminals with 75 orders each.
    ASSERT_EQ(first.acknowledged() + whileOff.acknowledged(), 300);
    EXPECT_TRUE(waitUntil([&] { return allPrintedAt("cozinha"); }))
        << "the kitchen held by the bar's printer";
    EXPECT_EQ(printer.tickets().size(), barBefore);
    printer.power(true);

    for (const std::string station : {"bar", "cozinha"}) {
        SCOPED_TRACE(station);
        ASSERT_TRUE(waitUntil([&] { return allPrintedAt(station); }));
        const auto parts = expected(station);
        const auto tickets = printers.at(station)->tickets();
        const auto check = printer_test::checkTickets(tickets, idsOf(parts));
        EXPECT_TRUE(check.ok()) << check.describe();
        for (const PrintedTicket& ticket : tickets) {
            const int64_t id = ticket.orderNumber();
            ASSERT_TRUE(parts.contains(id)) << "order " << id << " has nothing for " << station;
            ASSERT_GT(ticket.lines.size(), 1u);
            // A marked ticket has the mark on its first line, which moves the station's name to
            // the second.
            EXPECT_EQ(ticket.lines[ticket.mark().empty() ? 0 : 1].text, station);
            // Only the item lines, compared without regard to their order on the ticket. Reprinted
            // tickets are compared as well, so a marked ticket must be as complete as a first one.
            std::multiset<std::string> items;
            for (const auto& line : ticket.lines)
                if (line.text.find(" x PLU ") != std::string::npos)
                    items.insert(line.text);
            EXPECT_EQ(items, parts.at(id)) << "order " << id;
            // Both stations have a part exactly when the order has PLUs of both.
            const std::string other = station == "bar" ? "cozinha" : "bar";
            EXPECT_EQ(ticket.line("também: " + other) != nullptr, expected(other).contains(id))
                << "order " << id;
        }
    }
    // Every item on paper: each order's items are the two parts together.
    const auto barParts = expected("bar");
    const auto kitchenParts = expected("cozinha");
    // Holds the two expected parts against the order itself: for an order of three items the bar
    // has 1 and the kitchen 2. An item counted for neither or for both would show here.
    for (const auto& [id, order] : journalOrders()) {
        std::size_t parts = 0;
        parts += barParts.contains(id) ? barParts.at(id).size() : 0;
        parts += kitchenParts.contains(id) ? kitchenParts.at(id).size() : 0;
        EXPECT_EQ(parts, order.items.size()) << "order " << id;
    }
    EXPECT_NE(bar->err().text().find(printer.uri() + " (bar): "), std::string::npos)
        << bar->err().text();
    EXPECT_NE(bar->err().text().find("tickets wait"), std::string::npos) << bar->err().text();
    // This is the process started after the kill. The bar's printer was off during its run, and
    // that must not appear in the kitchen's reports.
    EXPECT_EQ(cozinha->err().text(), "") << "the kitchen's printer never failed";
}

// PLU 100-149 move from the kitchen to the bar while the bar's program is
// behind (its printer off) and is killed and started again: the bar and the
// kitchen switch at the same order, so every item prints exactly once.
TEST_F(StationPrinters, AChangedFileMovesItemsAtTheSameOrderOnEveryPrinter) {
    auto bar = startStation("bar");
    auto cozinha = startStation("cozinha");
    // Off before the first order, so the bar has all of its tickets still to print when the
    // stations file changes.
    printer.power(false);
    Terminals(base->port(), 1, 30, {}, mixedOrder).finish();
    const std::size_t before = journalOrders().size();
    // The kitchen has now printed its part of every order so far by the old ranges, PLUs 100 to
    // 149 included. If the bar later applied the new ranges to these orders, those items would
    // come out twice.
    ASSERT_TRUE(waitUntil([&] { return allPrintedAt("cozinha"); }));
    bar->signal(SIGKILL);
    ASSERT_TRUE(bar->waitExit(kPatience));

    const std::string next = stationsFile + ".new";
    // Written under another name and then renamed over the old file. The rename replaces it in one
    // step, so the kitchen's program, which is running, cannot read half a file.
    std::ofstream(next) << "bar = 1-149\ncozinha = 150-199\ndefault = cozinha\n";
    std::filesystem::rename(next, stationsFile);
    Terminals(base->port(), 1, 30, {}, mixedOrder).finish();
    // Started only now, this process finds the new file from the beginning, yet has to divide the
    // first orders by the old one.
    bar = startStation("bar");
    printer.power(true);

    // Each order's item lines on paper at each printer.
    const auto linesAt = [](const VirtualPrinter& station) {
        // Gathers the lines by order number over all tickets, so an item printed on two tickets is
        // counted twice. The bar was killed with its printer off, before anything reached the
        // paper, so no ticket should have a mark.
        std::map<int64_t, std::multiset<std::string>> printed;
        for (const PrintedTicket& ticket : station.tickets()) {
            EXPECT_EQ(ticket.mark(), "") << "order " << ticket.orderNumber();
            for (const auto& line : ticket.lines)
                if (line.text.find(" x PLU ") != std::string::npos)
                    printed[ticket.orderNumber()].insert(line.text);
        }
        return printed;
    };
    const auto orders = journalOrders();
    // 30 orders in turn of 1, 2 and 3 items hold 60, so the two rounds make 120 when every send is
    // acknowledged.
    std::size_t items = 0;
    for (const auto& [id, order] : orders)
        items += order.items.size();
    const auto printedCount = [&] {
        std::size_t n = 0;
        for (const VirtualPrinter* station : {&printer, &kitchen})
            for (const auto& [id, lines] : linesAt(*station))
                n += lines.size();
        return n;
    };
    // At least, not exactly: a double would otherwise take the count past the goal between two
    // polls and the wait would run out. The next line then asks for the exact number.
    ASSERT_TRUE(waitUntil([&] { return printedCount() >= items; }))
        << printedCount() << " of " << items << "\n"
        << bar->err().text() << cozinha->err().text();
    EXPECT_EQ(printedCount(), items) << "an item printed twice";
    const auto atBar = linesAt(printer);
    const auto atKitchen = linesAt(kitchen);
    const auto has = [](const auto& printed, int64_t id, const std::string& line) {
        return printed.contains(id) && printed.at(id).contains(line);
    };
    for (const auto& [id, order] : orders) {
        SCOPED_TRACE("order " + std::to_string(id));
        for (const auto& item : order.items) {
            const std::string line =
                std::to_string(item.quantity) + " x PLU " + std::to_string(item.plu);
            // On paper once, at one of the two.
            EXPECT_NE(has(atBar, id, line), has(atKitchen, id, line)) << line;
            if (item.plu < 100 || item.plu >= 150)
                continue;
            // The moved PLUs: before the change at the kitchen, at the end at the bar.
            if (static_cast<std::size_t>(id) <= before) {
                EXPECT_TRUE(has(atKitchen, id, line)) << line;
            }
            // The last order has n = 29 and with it 3 of PLU 129, one of those that moved, so this
            // check does have something to look at. For orders between the change and the last one
            // the test leaves open which printer has the item, as long as exactly one does.
            if (id == orders.rbegin()->first) {
                EXPECT_TRUE(has(atBar, id, line)) << line;
            }
        }
    }
}

TEST_F(StationPrinters, StatusAndReprintAreTheStationsOwnAndABadFileIsRefused) {
    auto cozinha = startStation("cozinha");
    // n = 0, 1 and 2 become orders 1, 2 and 3. The kitchen has nothing in order 1, so it prints
    // two tickets.
    Terminals(base->port(), 1, 3, {}, mixedOrder).finish(); // drinks, food, both
    ASSERT_TRUE(kitchen.waitForTickets(2, kPatience));
    cozinha->signal(SIGTERM);
    ASSERT_TRUE(cozinha->waitExit(kPatience));

    const std::vector<std::string> where = {"--stations", stationsFile, "--journal", journal};
    const auto withWhere = [&](std::vector<std::string> args, const std::string& station) {
        args.insert(args.end(), where.begin(), where.end());
        // Stations file and journal are common to both; the station and its state file are added
        // for each call.
        args.insert(args.end(), {"--station", station, "--state", dir.file(station + ".sqlite3")});
        return args;
    };
    ProgramRun status =
        runProgram(ORDER_PRINTER, withWhere({"status", "--printer", kitchen.uri()}, "cozinha"));
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("station: cozinha"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("last order printed: 3"), std::string::npos) << status.out;
    // The bar's program never ran: its own state, its printer's own state.
    printer.power(false);
    status = runProgram(ORDER_PRINTER, withWhere({"status", "--printer", printer.uri()}, "bar"));
    // 4 because the bar's printer is off. That nothing was printed yet is told from the bar's own
    // state, although the kitchen has already printed up to order 3.
    EXPECT_EQ(status.status, 4) << status.err;
    EXPECT_NE(status.out.find("nothing printed yet"), std::string::npos) << status.out;
    printer.power(true);

    ProgramRun again = runProgram(
        ORDER_PRINTER,
        withWhere({"reprint", "--since", "00:00", "--printer", kitchen.uri()}, "cozinha"));
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("order 1 has nothing for cozinha"), std::string::npos) << again.out;
    // The 2 tickets of the run and 2 copies: order 1 is only mentioned in the output and does not
    // come out as an empty ticket.
    ASSERT_TRUE(kitchen.waitForTickets(4, kPatience));
    const auto tickets = kitchen.tickets();
    ASSERT_EQ(tickets.size(), 4u);
    EXPECT_EQ(tickets[2].mark(), "CÓPIA");
    EXPECT_EQ(tickets[2].lines[1].text, "cozinha");
    EXPECT_EQ(tickets[2].orderNumber(), 2);
    EXPECT_EQ(tickets[3].orderNumber(), 3);

    // A file with a fault, and a station the file does not name: refused.
    std::ofstream(stationsFile) << "bar = 1-99\ncozinha = 50-199\ndefault = cozinha\n";
    ProgramRun bad =
        runProgram(ORDER_PRINTER, withWhere({"run", "--printer", kitchen.uri()}, "bar"));
    EXPECT_EQ(bad.status, 3);
    EXPECT_NE(bad.err.find(stationsFile + ":2: "), std::string::npos) << bad.err;
    // The good file is put back, so that the next refusal can only come from the station's name.
    std::ofstream(stationsFile) << kStations;
    bad = runProgram(ORDER_PRINTER, withWhere({"run", "--printer", kitchen.uri()}, "grelha"));
    EXPECT_EQ(bad.status, 3);
    EXPECT_NE(bad.err.find("names no station 'grelha'"), std::string::npos) << bad.err;
}

} // namespace
