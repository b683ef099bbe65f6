#include "tools/order_journal/journal_reader.h"

namespace order_journal {

JournalReader::JournalReader(const std::string& path)
    : log_(path) {}

std::vector<StoredOrder> JournalReader::orders(const Selection& selection) {
    mesnet::journal::OrderFilter filter;
    if (selection.received) {
        filter.receivedFromMs = selection.received->fromMs;
        filter.receivedBeforeMs = selection.received->beforeMs;
    }
    filter.terminals = selection.terminals;
    filter.table = selection.table;
    if (selection.waitingOnly)
        filter.state = mesnet::journal::OrderFilter::State::Waiting;
    return log_.orders(filter);
}

} // namespace order_journal
