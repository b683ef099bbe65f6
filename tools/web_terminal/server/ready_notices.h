// A station's part of an order marked ready on its board, and the notice of
// it owed to the phone that sent the order, in the server's state database:
// the notice waits there while the phone is away or the server restarts, and
// goes on every hello of that phone until the phone says it was seen.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "link/sqlite/sqlite.h"
#include "tools/web_terminal/server/speed_parts.h"

namespace web_terminal {

// What the waiter is told: "Mesa 12: cozinha — pronto".
struct ReadyNotice {
    int64_t id = 0;    // the notice's number, the one the phone's "seen" names
    int64_t order = 0; // the journal's order id
    std::string station;
    int32_t table = 0;
    int64_t readyMs = 0;
    std::string phone; // empty when no phone sent the order
};

class ReadyNotices {
public:
    // Its tables, as the state file's layout makes them (state_database.cpp).
    static const char* const kTables;

    explicit ReadyNotices(mesnet::sqlite::Database& db);

    // Marks `station`'s part of the journal's order `notice.order` ready;
    // `notice.phone` is the phone to tell, or empty. The mark as stored, with
    // its id; none when the part was marked ready before (it is told once).
    std::optional<ReadyNotice> markReady(const ReadyNotice& notice);
    // The stations whose part of each order is ready, by order.
    std::map<int64_t, std::vector<std::string>> readyParts();
    // The phone's notices it has not said it saw, the oldest first.
    std::vector<ReadyNotice> unseen(const std::string& phone);
    // The phone saw its notice `id`; a notice of another phone, or one
    // already seen, stays as it is.
    void seen(const std::string& phone, int64_t id, int64_t nowMs);
    // Every part marked ready at or after `ms`, for speed of service.
    std::vector<ReadyMark> since(int64_t ms);
    // Forgets marks made before `ms`, seen or not: their orders are off the board.
    void forgetBefore(int64_t ms);

private:
    mesnet::sqlite::Statement add_;
    mesnet::sqlite::Statement parts_;
    mesnet::sqlite::Statement unseen_;
    mesnet::sqlite::Statement seen_;
    mesnet::sqlite::Statement since_;
    mesnet::sqlite::Statement forget_;
};

} // namespace web_terminal
