/*
 * Keeps the order board's one-time pairing codes and its paired screens in two database tables.
 * makeCode() stores a code's key, pair() exchanges a proved code for a new screen within one
 * transaction, and known() and isActive() look that screen up later. Revoking only sets a flag, so
 * the row and its secret remain. The caller supplies the time in milliseconds, and the prepared
 * statements are members used again by each call.
 */
#include "tools/web_terminal/server/board_screens.h"

#include <chrono>

#include "tools/web_terminal/server/code_claim.h"
#include "tools/web_terminal/server/phone_crypto.h"
#include "tools/web_terminal/server/web_limits.h"

namespace web_terminal {

using mesnet::sqlite::Statement;
using mesnet::sqlite::Transaction;

const char* const BoardScreens::kTables = R"sql(
CREATE TABLE IF NOT EXISTS board_codes(
    hash BLOB PRIMARY KEY,       -- the code's key (codeKey), never the code
    expires_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS board_screens(
    screen TEXT PRIMARY KEY,     -- the screen's id, 16 random bytes in base64url
    secret BLOB NOT NULL,        -- derived by the pairing's key agreement
    paired_ms INTEGER NOT NULL,
    revoked INTEGER NOT NULL DEFAULT 0);
)sql";

BoardScreens::BoardScreens(mesnet::sqlite::Database& db)
    : db_(db)
    , dropExpired_(db, "DELETE FROM board_codes WHERE expires_ms <= ?1")
    , addCode_(db, "INSERT INTO board_codes(hash, expires_ms) VALUES (?1, ?2)")
    , codes_(db, "SELECT hash, expires_ms FROM board_codes")
    , dropCode_(db, "DELETE FROM board_codes WHERE hash = ?1")
    , addScreen_(db, "INSERT INTO board_screens(screen, secret, paired_ms) VALUES (?1, ?2, ?3)")
    , find_(db, "SELECT secret, paired_ms, revoked FROM board_screens WHERE screen = ?1")
    , revokeAll_(db, "UPDATE board_screens SET revoked = 1 WHERE revoked = 0") {}

std::string BoardScreens::makeCode(int64_t nowMs) {
    const std::string code = randomToken(kCodeBytes);
    // With a life of 900000 ms, a code made at 1000 is stored with 901000. At exactly 901000 it
    // counts as expired, both for the delete here and in claimCode().
    const int64_t lifeMs = std::chrono::milliseconds(kPairingCodeLife).count();
    Transaction transaction(db_);
    dropExpired_.bind(1, nowMs).run();
    addCode_.bind(1, codeKey(code)).bind(2, nowMs + lifeMs).run();
    transaction.commit();
    return code;
}

std::variant<BoardScreen, Refusal> BoardScreens::pair(const PairingAttempt& attempt,
                                                      int64_t nowMs) {
    Transaction transaction(db_);
    std::variant<Bytes, Refusal> claimed =
        claimCode(codes_, dropCode_, boardPairProof, attempt, nowMs);
    if (const auto* refused = std::get_if<Refusal>(&claimed)) {
        // A refusal is committed as well: claimCode() has already deleted an expired code, and
        // that must last.
        transaction.commit();
        return *refused;
    }
    const Bytes& key = std::get<Bytes>(claimed);
    // The secret is derived from the code's key, the agreed value and the transcript together, so
    // a screen that differs in one of them ends up with another secret.
    BoardScreen screen{randomToken(kPhoneIdBytes),
                       pairedSecret(key, attempt.agreed, attempt.transcript), nowMs, false};
    addScreen_.bind(1, screen.id).bind(2, screen.secret).bind(3, nowMs).run();
    transaction.commit();
    return screen;
}

// Goes through codeKey() as makeCode() does, since the table is searched by key. A code that is
// not waiting deletes nothing.
void BoardScreens::voidCode(std::string_view code) {
    dropCode_.bind(1, codeKey(code)).run();
}

std::optional<BoardScreen> BoardScreens::known(std::string_view screen) {
    if (!find_.bind(1, screen).step())
        return std::nullopt;
    // The columns are read before reset(), which lets go of the row.
    BoardScreen found{std::string(screen), find_.blob(0), find_.integer(1), find_.integer(2) != 0};
    find_.reset();
    return found;
}

// Unknown and revoked screens both give false; a caller that must tell them apart uses known().
bool BoardScreens::isActive(std::string_view screen) {
    const std::optional<BoardScreen> found = known(screen);
    return found && !found->revoked;
}

int BoardScreens::revokeAll() {
    // Only rows not yet revoked are touched, so the count is of newly revoked screens and a second
    // call gives 0.
    revokeAll_.run();
    return db_.changes();
}

} // namespace web_terminal
