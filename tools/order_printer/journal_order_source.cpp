// The orders from the radio link's journal, read-only. The whole reading of
// the journal is in this file.
#include <sqlite3.h>
#include <sys/stat.h>

#include "journal.h"
#include "order_source.h"
#include "schema.h"
#include "sqlite.h"

namespace order_printer {
namespace {

using mesnet::journal::Database;
using mesnet::journal::kSchemaVersion;
using mesnet::journal::SqliteError;
using mesnet::journal::Statement;
namespace protocol = mesnet::protocol;

class JournalOrders : public OrderSource {
public:
    explicit JournalOrders(std::string path)
        : path_(std::move(path)) {}

    std::vector<PrintableOrder> after(int64_t id, std::size_t limit) override {
        return reading([&] {
            Statement query(*db_, R"sql(
SELECT id, terminal, received_ms, table_number, items FROM orders
WHERE id > ?1 ORDER BY id LIMIT ?2)sql");
            query.bind(1, id).bind(2, static_cast<int64_t>(limit));
            std::vector<PrintableOrder> orders;
            while (query.step()) {
                PrintableOrder order;
                order.id = query.integer(0);
                order.terminal = static_cast<int32_t>(query.integer(1));
                order.acceptedMs = query.integer(2);
                order.table = static_cast<int32_t>(query.integer(3));
                for (const protocol::Item& item : mesnet::journal::decodeItems(query.blob(4)))
                    order.items.push_back({item.plu, item.quantity, std::nullopt});
                orders.push_back(std::move(order));
            }
            return orders;
        });
    }

    int64_t latest() override {
        return reading([&] {
            Statement query(*db_, "SELECT coalesce(max(id), 0) FROM orders");
            query.step();
            return query.integer(0);
        });
    }

private:
    // Runs `read` on the open journal, opening it first; a failure closes
    // it, so the next call opens it afresh.
    template <typename Read> auto reading(Read read) -> decltype(read()) {
        try {
            open();
            return read();
        } catch (const SqliteError& e) {
            db_.reset();
            throw SourceError(path_ + ": " + e.what());
        } catch (const SourceError&) {
            db_.reset();
            throw;
        }
    }

    void open() {
        if (db_)
            return;
        struct stat info {};
        if (::stat(path_.c_str(), &info) != 0)
            throw SourceError(path_ + ": no journal yet", true);
        db_ = std::make_unique<Database>(path_, Database::Mode::ReadOnly);
        db_->exec("PRAGMA busy_timeout = 2000");
        Statement version(*db_, "PRAGMA user_version");
        version.step();
        const int64_t layout = version.integer(0);
        if (layout > kSchemaVersion)
            throw SourceError(path_ + ": journal layout version " + std::to_string(layout) +
                              " is newer than this program knows (" +
                              std::to_string(kSchemaVersion) + ")");
        if (layout < kSchemaVersion)
            throw SourceError(path_ + ": not an order journal of a layout this program reads");
    }

    std::string path_;
    std::unique_ptr<Database> db_;
};

} // namespace

std::unique_ptr<OrderSource> journalOrders(const std::string& path) {
    return std::make_unique<JournalOrders>(path);
}

} // namespace order_printer
