// The messages the server sends a phone, as compact JSON text.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <deque>
#include <string>

#include "tools/web_terminal/server/ready_notices.h"
#include "tools/web_terminal/server/refusal.h"
#include "tools/web_terminal/server/terminal_view.h"

namespace web_terminal {

// "2024-05-01T12:00:00.250Z": the ISO 8601 time in UTC.
QString isoTime(int64_t ms);

namespace reply {
QByteArray challenge(const std::string& nonce, const std::string& key);
QByteArray paired(int32_t terminal, const std::string& phone, const std::string& proof);
QByteArray welcome(int32_t terminal, const char* link, const Menu& menu,
                   const std::deque<BarMessage>& messages);
QByteArray queued(const std::string& id);
QByteArray acked(const std::string& id, int64_t atMs);
// `id` names the order refused; empty for anything else.
QByteArray error(const Refusal& refusal, const std::string& id = {});
QByteArray pong();
QByteArray link(const char* state);
QByteArray message(const BarMessage& message);
QByteArray clear();
// How far the menu's upload has come: `received` of `total` parts.
QByteArray download(uint32_t received, uint32_t total);
QByteArray menu(const Menu& menu);
// A station has the phone's order ready: shown until the waiter saw it.
QByteArray ready(const ReadyNotice& notice);
} // namespace reply

} // namespace web_terminal
