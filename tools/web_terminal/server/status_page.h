// The manager's status page: who is paired, what waits, today's orders.
#pragma once

#include <QByteArray>
#include <QHostAddress>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "link/journal/order_log.h"
#include "tools/web_terminal/server/pairing_store.h"
#include "tools/web_terminal/server/service_speed.h"

namespace web_terminal {

struct StatusFacts {
    std::vector<Pairing> pairings;
    std::map<int32_t, const char*> links; // by terminal
    std::map<int32_t, int64_t> waiting;   // orders queued, not acknowledged, by terminal
    std::vector<mesnet::journal::JournalOrder> today;
    std::string journalProblem;          // why today's orders are missing, if they are
    std::vector<StationSpeed> speed;     // per station; none without stations
    std::vector<std::string> hourLabels; // of speed's hours
};

QByteArray statusHtml(const StatusFacts& facts);

// Whether the status page is served to a request from `peer`: only to this
// machine's own (loopback) addresses, as its password, in HTTP Basic, would
// cross the restaurant's Wi-Fi in the clear.
bool servesStatusTo(const QHostAddress& peer);

// The password of an "Authorization: Basic ..." header, or nothing.
std::optional<std::string> basicPassword(const QByteArray& header);

} // namespace web_terminal
