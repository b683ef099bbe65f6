/*
 * Compares three accounts of the same orders: what the terminals sent, what the driver runs
 * printed and what the journal holds. Printed text first becomes Taken values, and lines of
 * another form are dropped. The check then indexes the sent orders by terminal and running number,
 * walks the printed ones in order, and walks the journal against both indexes, so those must be
 * complete by then. Last it looks the other way, for orders missing from the journal.
 */
#include "tests/link/standin/crash/delivery_check.h"

#include <cstdio>
#include <map>
#include <utility>

namespace crash_test {
namespace {

using OrderKey = std::pair<int32_t, int32_t>; // terminal, running number

class Faults {
public:
    explicit Faults(Delivery& delivery)
        : delivery_(delivery) {}
    void add(const std::string& fault) {
        // Only the sentences are capped: 25 faults leave 20 of them and a faultCount of 25.
        if (delivery_.faults.size() < kShown)
            delivery_.faults.push_back(fault);
        ++delivery_.faultCount;
    }

private:
    static constexpr std::size_t kShown = 20;
    Delivery& delivery_;
};

std::string orderName(const OrderKey& key) {
    return "terminal " + std::to_string(key.first) + " order " + std::to_string(key.second);
}

} // namespace

std::optional<Taken> parseTaken(const std::string& line) {
    Taken taken;
    char end = 0;
    // The %c must find nothing: "taken 8 4322" converts two fields and passes, "taken 8 4322x"
    // converts three and "taken 8" one, so both are refused.
    if (std::sscanf(line.c_str(), "taken %d %d%c", &taken.terminal, &taken.number, &end) != 2)
        return std::nullopt;
    return taken;
}

std::vector<Taken> takenLines(const std::vector<std::string>& lines) {
    std::vector<Taken> out;
    for (const std::string& line : lines)
        if (const auto taken = parseTaken(line))
            out.push_back(*taken);
    return out;
}

Delivery checkDelivery(const std::vector<SentOrder>& sent, const std::vector<Taken>& printed,
                       const std::vector<mesnet::journal::JournalOrder>& journal) {
    Delivery delivery;
    Faults faults(delivery);

    std::map<OrderKey, const SentOrder*> sentOrders;
    // The map points into `sent`, which must stay unchanged while the check runs.
    for (const SentOrder& order : sent)
        sentOrders[{order.terminal, order.number}] = &order;

    std::map<OrderKey, int> timesPrinted;
    std::map<int32_t, int32_t> lastPrinted; // per terminal
    for (const Taken& taken : printed) {
        const OrderKey key{taken.terminal, taken.number};
        if (!sentOrders.contains(key))
            faults.add(orderName(key) + " was taken but never sent");
        // Equality reports a repeated order once, however many more times it was printed.
        if (++timesPrinted[key] == 2)
            faults.add(orderName(key) + " was taken twice");
        // An equal number is left to the check above. The last number is replaced even after a
        // fault, so 5, 3, 4 gives one fault, for 3.
        if (const auto last = lastPrinted.find(taken.terminal);
            last != lastPrinted.end() && last->second > taken.number)
            faults.add(orderName(key) + " was taken after order " + std::to_string(last->second));
        lastPrinted[taken.terminal] = taken.number;
    }

    std::map<OrderKey, const mesnet::journal::JournalOrder*> inJournal;
    for (const mesnet::journal::JournalOrder& row : journal) {
        const OrderKey key{row.terminal, row.body.parts[mesnet::protocol::kPart7]};
        const bool taken = row.takenMs.has_value();
        const auto sentAs = sentOrders.find(key);
        if (sentAs == sentOrders.end() || sentAs->second->session != row.session ||
            sentAs->second->sequence != row.sequence)
            faults.add("the journal holds " + orderName(key) + " (session " +
                       std::to_string(row.session) + ", sequence " + std::to_string(row.sequence) +
                       "), never sent so");
        if (!inJournal.emplace(key, &row).second)
            faults.add("the journal holds " + orderName(key) + " twice");
        if (!taken)
            faults.add(orderName(key) + " still waits in the journal");
        // Counted apart from the faults, since a kill can cause it; the caller sets the limit.
        if (taken && !timesPrinted.contains(key))
            ++delivery.takenNotPrinted;
    }

    // Keys never sent were already reported in the printed loop.
    for (const auto& [key, times] : timesPrinted)
        if (sentOrders.contains(key) && !inJournal.contains(key))
            faults.add(orderName(key) + " was taken but is not in the journal");
    // An unacknowledged order may be missing from the journal without fault.
    for (const SentOrder& order : sent)
        if (order.acknowledged && !inJournal.contains({order.terminal, order.number}))
            faults.add(orderName({order.terminal, order.number}) + " was acknowledged, then lost");
    return delivery;
}

} // namespace crash_test
