// The phones' orders on disk, from the moment the server answers "queued"
// until the base acknowledged them, and each terminal's link session with
// the base. An order gets its sequence in its terminal's session and is
// committed before it is first sent, so after a restart it goes again with
// the same session and sequence, and the base takes it once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "link/sqlite/sqlite.h"
#include "tools/web_terminal/server/phone_messages.h"

namespace web_terminal {

struct StoredOrder {
    std::string id;
    int32_t terminal = 0;
    int32_t table = 0;
    std::vector<OrderItem> items;
    uint32_t sequence = 0;
    std::optional<int64_t> ackedMs; // none while it waits for the base
    int64_t queuedMs = 0;
};

struct LinkSession {
    uint64_t session = 0;
    uint32_t lastSequence = 0; // the last one given to an order
    uint32_t lastRegister = 0; // a Register counter the session has reached
};

class OrderStore {
public:
    // Its tables, as the state file's layout makes them (state_database.cpp).
    static const char* const kTables;

    explicit OrderStore(mesnet::sqlite::Database& db);

    // The terminal's session, made (random, never 0) on first use.
    LinkSession linkSession(int32_t terminal);

    struct Admission {
        enum class Kind { New, Known, OtherTerminal } kind = Kind::New;
        StoredOrder order; // New, Known: the order as stored
    };
    // Stores a new order with the next sequence of its terminal, or finds the
    // order of that id again (sent again after a reconnect).
    Admission admit(int32_t terminal, const OrderRequest& order, int64_t nowMs);
    void markAcked(const std::string& id, int64_t nowMs);

    // What arrived together: orders to admit, in the order they came, and
    // orders the base acknowledged.
    struct Batch {
        struct Order {
            int32_t terminal = 0;
            OrderRequest request;
        };
        std::vector<Order> orders;
        std::vector<std::string> acked;
    };
    // Admits and marks the whole batch in one transaction: one wait for the
    // disk however many orders came at once. Returns the admissions, in the
    // batch's order. Throws, and stores nothing, when the database fails.
    std::vector<Admission> store(const Batch& batch, int64_t nowMs);
    // Records how far the session's Register counter has gone.
    void saveLastRegister(int32_t terminal, uint32_t counter);

    // The terminal's orders the base has not acknowledged, by sequence.
    std::vector<StoredOrder> waiting(int32_t terminal);
    // Orders waiting, by terminal.
    std::map<int32_t, int64_t> waitingCounts();

private:
    std::optional<StoredOrder> find(const std::string& id);
    // Both inside a transaction of the caller's.
    Admission admitOne(int32_t terminal, const OrderRequest& order, int64_t nowMs);
    void markOne(const std::string& id, int64_t nowMs);
    mesnet::sqlite::Database& db_;
    mesnet::sqlite::Statement findLink_;
    mesnet::sqlite::Statement addLink_;
    mesnet::sqlite::Statement find_;
    mesnet::sqlite::Statement nextSequence_;
    mesnet::sqlite::Statement addOrder_;
    mesnet::sqlite::Statement markAcked_;
    mesnet::sqlite::Statement saveRegister_;
    mesnet::sqlite::Statement waiting_;
    mesnet::sqlite::Statement waitingCounts_;
};

} // namespace web_terminal
