/*
 * Turns one-time codes into phone pairings and keeps both in SQLite, along with the hash of the
 * manager's secret. makeCode() stores a code's key with its terminal and expiry; pair() later
 * claims a code by the attempt's proof, derives the phone's secret from that code's key, and
 * replaces the terminal's earlier pairing in the same transaction. Revoked pairings stay as rows
 * with a flag, which is why active() and known() can answer differently for the same phone.
 */
#include "tools/web_terminal/server/pairing_store.h"

#include <chrono>

#include "tools/web_terminal/server/code_claim.h"
#include "tools/web_terminal/server/phone_crypto.h"
#include "tools/web_terminal/server/web_limits.h"

namespace web_terminal {

// The CHECK on manager allows only the row with id 1, so there is at most one manager's secret. A
// pairing row whose version is not given counts as version 1.
const char* const PairingStore::kTables = R"sql(
CREATE TABLE IF NOT EXISTS pairings(
    phone TEXT PRIMARY KEY,
    terminal INTEGER NOT NULL,
    secret BLOB NOT NULL,
    paired_ms INTEGER NOT NULL,
    heard_ms INTEGER,
    revoked INTEGER NOT NULL DEFAULT 0,
    version INTEGER NOT NULL DEFAULT 1); -- the contract it was paired under
CREATE TABLE IF NOT EXISTS pairing_codes(
    hash BLOB PRIMARY KEY,               -- the code's key (codeKey), never the code
    terminal INTEGER NOT NULL,
    expires_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS manager(
    id INTEGER PRIMARY KEY CHECK (id = 1),
    secret_hash BLOB NOT NULL);
)sql";
namespace {

using mesnet::sqlite::Statement;
using mesnet::sqlite::Transaction;

// Reads the columns by their position in kSelectPairings, which every pairing query starts with.
// heard_ms is null until the phone is first heard, and heardMs then stays empty.
Pairing pairingOf(const Statement& row) {
    Pairing pairing{static_cast<int32_t>(row.integer(0)), row.text(1), row.blob(2), row.integer(3),
                    std::nullopt};
    if (!row.isNull(4))
        pairing.heardMs = row.integer(4);
    // Told from the stored version alone: a row below the current kProtocolVersion counts as not
    // agreed, so raising that constant turns every existing pairing into one of an earlier
    // contract.
    pairing.agreed = row.integer(5) >= kProtocolVersion;
    pairing.revoked = row.integer(6) != 0;
    return pairing;
}

constexpr const char* kSelectPairings =
    "SELECT terminal, phone, secret, paired_ms, heard_ms, version, revoked FROM pairings";

} // namespace

PairingStore::PairingStore(mesnet::sqlite::Database& db)
    : db_(db)
    , dropExpired_(db, "DELETE FROM pairing_codes WHERE expires_ms <= ?1")
    , addCode_(db, "INSERT INTO pairing_codes(hash, terminal, expires_ms) VALUES (?1, ?2, ?3)")
    , codes_(db, "SELECT hash, expires_ms, terminal FROM pairing_codes")
    , dropCode_(db, "DELETE FROM pairing_codes WHERE hash = ?1")
    , revokeTerminal_(db, "UPDATE pairings SET revoked = 1 WHERE terminal = ?1")
    , addPairing_(db, "INSERT INTO pairings(phone, terminal, secret, paired_ms, version) "
                      "VALUES (?1, ?2, ?3, ?4, ?5)")
    , active_(db, std::string(kSelectPairings) + " WHERE phone = ?1 AND revoked = 0")
    , known_(db, std::string(kSelectPairings) + " WHERE phone = ?1")
    , allActive_(db, std::string(kSelectPairings) + " WHERE revoked = 0 ORDER BY terminal")
    , revokeActive_(db, "UPDATE pairings SET revoked = 1 WHERE terminal = ?1 AND revoked = 0")
    , heard_(db, "UPDATE pairings SET heard_ms = ?2 WHERE phone = ?1")
    , setManager_(db, "INSERT OR REPLACE INTO manager(id, secret_hash) VALUES (1, ?1)")
    , manager_(db, "SELECT secret_hash FROM manager WHERE id = 1") {}

std::string PairingStore::makeCode(int32_t terminal, int64_t nowMs) {
    // The plain code exists only in the value returned; the table gets its key, so a lost code
    // cannot be read back and a new one must be made.
    const std::string code = randomToken(kCodeBytes);
    const int64_t lifeMs = std::chrono::milliseconds(kPairingCodeLife).count();
    Transaction transaction(db_);
    // Codes nobody used are of no use once expired.
    dropExpired_.bind(1, nowMs).run();
    addCode_.bind(1, codeKey(code)).bind(2, terminal).bind(3, nowMs + lifeMs).run();
    transaction.commit();
    return code;
}

std::variant<NewPairing, Refusal> PairingStore::pair(const PairingAttempt& attempt, int64_t nowMs) {
    Transaction transaction(db_);
    int32_t terminal = 0;
    // The callback takes the terminal from the third column of the codes query, so it is the code
    // that decides which terminal the phone becomes, not anything the phone says.
    std::variant<Bytes, Refusal> claimed =
        claimCode(codes_, dropCode_, pairProof, attempt, nowMs,
                  [&](Statement& row) { terminal = static_cast<int32_t>(row.integer(2)); });
    if (const auto* refused = std::get_if<Refusal>(&claimed)) {
        // A refusal commits as well, so that anything claimCode deleted on the way stays deleted.
        transaction.commit();
        return *refused;
    }
    const Bytes& key = std::get<Bytes>(claimed);
    NewPairing pairing{terminal, randomToken(kPhoneIdBytes),
                       pairedSecret(key, attempt.agreed, attempt.transcript)};
    // This must come before the insert: it revokes every row of the terminal, and run afterwards
    // it would revoke the new pairing too. Both are in one transaction with the claimed code, so a
    // failure in between cannot leave the terminal without its old phone and the code used up.
    revokeTerminal_.bind(1, terminal).run();
    addPairing_.bind(1, pairing.phone)
        .bind(2, terminal)
        .bind(3, pairing.secret)
        .bind(4, nowMs)
        .bind(5, kProtocolVersion)
        .run();
    transaction.commit();
    return pairing;
}

void PairingStore::voidCode(std::string_view code) {
    // Codes are stored under their key, so the code is turned into its key to find the row; a code
    // that is not there deletes nothing.
    dropCode_.bind(1, codeKey(code)).run();
}

std::optional<Pairing> PairingStore::first(Statement& found) {
    // Takes a statement already bound by active() or known(). The phone is the primary key, so
    // there is one row at most, and it is copied out before the reset.
    if (!found.step())
        return std::nullopt;
    Pairing pairing = pairingOf(found);
    found.reset();
    return pairing;
}

std::optional<Pairing> PairingStore::active(std::string_view phone) {
    return first(active_.bind(1, phone));
}

std::optional<Pairing> PairingStore::known(std::string_view phone) {
    return first(known_.bind(1, phone));
}

std::vector<Pairing> PairingStore::allActive() {
    std::vector<Pairing> pairings;
    allActive_.reset();
    while (allActive_.step())
        pairings.push_back(pairingOf(allActive_));
    return pairings;
}

bool PairingStore::revoke(int32_t terminal) {
    // The statement skips rows already revoked, so changes() counts only a pairing that was active
    // until now; a second call for the same terminal returns false.
    revokeActive_.bind(1, terminal).run();
    return db_.changes() > 0;
}

void PairingStore::heard(std::string_view phone, int64_t nowMs) {
    heard_.bind(1, phone).bind(2, nowMs).run();
}

std::string PairingStore::newManagerSecret() {
    const std::string secret = randomToken(kSecretBytes);
    // Replaces the single row, so the earlier secret stops matching at once. The secret itself is
    // only in the value returned.
    setManager_.bind(1, hashToken(secret)).run();
    return secret;
}

bool PairingStore::isManagerSecret(std::string_view secret) {
    manager_.reset();
    // With no secret set, step() finds no row and the answer is false before anything is compared.
    // The result is kept in a variable so that the statement can be reset before returning.
    const bool good = manager_.step() && sameBytes(manager_.blob(0), hashToken(secret));
    manager_.reset();
    return good;
}

bool PairingStore::hasManagerSecret() {
    manager_.reset();
    const bool has = manager_.step();
    manager_.reset();
    return has;
}

} // namespace web_terminal
