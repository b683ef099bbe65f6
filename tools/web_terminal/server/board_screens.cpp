#include "tools/web_terminal/server/board_screens.h"

#include <chrono>

#include "tools/web_terminal/server/secrets.h"
#include "tools/web_terminal/server/web_limits.h"

namespace web_terminal {

using mesnet::sqlite::Statement;
using mesnet::sqlite::Transaction;

std::string BoardScreens::makeCode(int64_t nowMs) {
    const std::string code = randomToken(kCodeBytes);
    const int64_t lifeMs = std::chrono::milliseconds(kPairingCodeLife).count();
    Transaction transaction(db_);
    Statement(db_, "DELETE FROM board_codes WHERE expires_ms <= ?1").bind(1, nowMs).run();
    Statement(db_, "INSERT INTO board_codes(hash, expires_ms) VALUES (?1, ?2)")
        .bind(1, hashToken(code))
        .bind(2, nowMs + lifeMs)
        .run();
    transaction.commit();
    return code;
}

std::optional<std::string> BoardScreens::pairWithCode(std::string_view code, int64_t nowMs) {
    const Bytes hash = hashToken(code);
    Transaction transaction(db_);
    Statement find(db_, "SELECT expires_ms FROM board_codes WHERE hash = ?1");
    if (!find.bind(1, hash).step())
        return std::nullopt;
    const bool expired = find.integer(0) <= nowMs;
    find.reset();
    Statement(db_, "DELETE FROM board_codes WHERE hash = ?1").bind(1, hash).run();
    std::optional<std::string> token;
    if (!expired)
        token = pairScreen(nowMs);
    transaction.commit();
    return token;
}

std::string BoardScreens::pairScreen(int64_t nowMs) {
    const std::string token = randomToken(kSecretBytes);
    Statement(db_, "INSERT INTO board_screens(token_hash, paired_ms) VALUES (?1, ?2)")
        .bind(1, hashToken(token))
        .bind(2, nowMs)
        .run();
    return token;
}

bool BoardScreens::isScreen(std::string_view token) {
    Statement find(db_, "SELECT 1 FROM board_screens WHERE token_hash = ?1");
    return find.bind(1, hashToken(token)).step();
}

int BoardScreens::revokeAll() {
    Statement(db_, "DELETE FROM board_screens").run();
    return db_.changes();
}

} // namespace web_terminal
