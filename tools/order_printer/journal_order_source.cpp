// The orders from the radio link's journal, through the journal's own read
// API: read-only, never locked, never migrated.
#include <sys/stat.h>

#include <optional>

#include "link/journal/order_log.h"
#include "tools/order_printer/order_source.h"

namespace order_printer {

namespace journal = mesnet::journal;

PrintableOrder printable(const journal::JournalOrder& order) {
    PrintableOrder out;
    out.id = order.id;
    out.terminal = order.terminal;
    out.table = order.body.parts[mesnet::protocol::kTableNumber];
    out.acceptedMs = order.receivedMs;
    for (std::size_t i = 0; i < order.body.items.size(); ++i) {
        const auto& item = order.body.items[i];
        std::optional<std::string> name;
        // Names belong to items by index, but the list may be shorter or have gaps: with three
        // items and two names, the third goes out with its plu and quantity and no name.
        if (i < order.itemNames.size() && order.itemNames[i])
            name = std::string(order.itemNames[i]->begin(), order.itemNames[i]->end());
        out.items.push_back({item.plu, item.quantity, std::move(name)});
    }
    return out;
}

namespace {

// Keeps one log open between calls. Each query goes through reading(), so opening, closing after a
// failure and translating errors happen in one place.
class JournalOrders : public OrderSource {
public:
    explicit JournalOrders(std::string path)
        : path_(std::move(path)) {}

    std::vector<PrintableOrder> after(int64_t id, std::size_t limit) override {
        return reading([&] {
            std::vector<PrintableOrder> orders;
            for (const journal::JournalOrder& order : log_->after(id, limit))
                orders.push_back(printable(order));
            return orders;
        });
    }

    int64_t latest() override {
        return reading([&] { return log_->lastId(); });
    }

    std::optional<journal::JournalId> identity() override {
        return reading([&] { return log_->identity(); });
    }

private:
    // Runs `read` on the open journal, opening it first; a failure closes
    // it, so the next call opens it afresh.
    template <typename Read> auto reading(Read read) -> decltype(read()) {
        try {
            open();
            return read();
        } catch (const SourceError&) {
            // The error open() throws is passed on unchanged, which keeps the flag it was made
            // with; the handler below builds a new SourceError from the text alone.
            log_.reset();
            throw;
        } catch (const std::exception& e) {
            log_.reset();
            throw SourceError(e.what());
        }
    }

    void open() {
        if (log_)
            return;
        struct stat info {};
        // Checked before the log is constructed, so that an absent file gets its own message and
        // the flag set to true. Once log_ is set, the path is not checked again.
        if (::stat(path_.c_str(), &info) != 0)
            throw SourceError(path_ + ": no journal yet", true);
        // If the constructor throws, log_ stays empty and reading() translates the exception.
        log_.emplace(path_);
    }

    std::string path_;
    std::optional<journal::OrderLog> log_;
};

} // namespace

// Touches no file: an absent journal shows up at the first query, not here.
std::unique_ptr<OrderSource> journalOrders(const std::string& path) {
    return std::make_unique<JournalOrders>(path);
}

} // namespace order_printer
