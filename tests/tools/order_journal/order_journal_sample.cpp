/*
 * Fills a journal with four fixed orders through its own calls, so that tests can compare a
 * reader's output with known text. The names are set before the orders are accepted, and ids 1 to
 * 4 count on an empty journal. fillSample leaves the journal open for its caller, while
 * writeSample closes it when its only owner goes.
 */
#include "tests/tools/order_journal/order_journal_sample.h"

#include <chrono>
#include <string>
#include <vector>

namespace order_journal_test {
namespace {

namespace p = mesnet::protocol;
using namespace std::chrono;
using mesnet::journal::AcceptedOrder;
using mesnet::journal::Journal;

AcceptedOrder orderOf(int32_t terminal, uint64_t session, uint32_t sequence, int32_t table,
                      std::vector<p::Item> items) {
    AcceptedOrder order;
    order.peer = {terminal, session};
    order.sequence = sequence;
    order.body.parts[p::kTerminal] = terminal;
    order.body.parts[p::kTableNumber] = table;
    // Derived from the list, so the count in the record and the items cannot disagree.
    order.body.parts[p::kItemCount] = static_cast<int32_t>(items.size());
    order.body.items = std::move(items);
    return order;
}

int64_t acceptOne(Journal& journal, const AcceptedOrder& order,
                  mesnet::journal::Clock::time_point at) {
    return journal.accept(std::vector{order}, at).front();
}

mesnet::protocol::Name nameOf(const std::string& text) {
    mesnet::protocol::Name name;
    name.fill(' ');
    text.copy(name.data(), name.size());
    return name;
}

} // namespace

std::unique_ptr<Journal> openJournal(const std::string& path) {
    mesnet::journal::JournalOptions options{path};
    // 876000 hours, about a hundred years, so that orders dated 2024 do not age out.
    options.retention = hours(24 * 365 * 100);
    return std::make_unique<Journal>(options);
}

void fillSample(Journal& journal) {
    const sys_days may1 = year{2024} / May / 1;
    // Slots are PLU numbers plus 32; names in code page 1252.
    journal.setName(47, nameOf("Caf\xE9"));
    // 250 + 32 = 282.
    journal.setName(282, nameOf("\xC1gua, com g\xE1s"));
    journal.setName(31, nameOf("Vinho \"casa\"|1"));

    const int64_t first = acceptOne(journal, orderOf(3, 100, 1, 12, {{15, 2}, {1, 1}}),
                                    may1 + 11h + 59min + 59s + 250ms);
    journal.markTaken(first, may1 + 12h + 1s);

    AcceptedOrder full = orderOf(4, 0xFFFF'FFFF'FFFF'FFFFu, 0xFFFF'FFFFu, 5, {{250, 4}});
    // The parts get differing values, so two swapped CSV columns would show.
    full.body.parts[p::kFunctionCode] = 7;
    full.body.parts[p::kCommand] = 1;
    full.body.parts[p::kMessage] = 9;
    full.body.parts[p::kPart7] = -3;
    full.body.parts[p::kAuxData] = 77;
    full.body.parts[p::kPart9] = 8;
    full.body.parts[p::kPart10] = INT32_MIN;
    acceptOne(journal, full, may1 + 24h - 1ms);

    acceptOne(journal, orderOf(3, 100, 2, 12, {}), may1 + 24h);

    const int64_t last =
        acceptOne(journal, orderOf(7, 5, 1, 12, {{-1, INT32_MAX}}), may1 + 24h + 18h + 30min);
    journal.markTaken(last, may1 + 24h + 18h + 31min);
}

// The temporary owner dies at the end of the statement, which closes the journal.
void writeSample(const std::string& path) {
    fillSample(*openJournal(path));
}

} // namespace order_journal_test
