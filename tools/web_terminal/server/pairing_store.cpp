#include "tools/web_terminal/server/pairing_store.h"

#include <chrono>

#include "tools/web_terminal/server/phone_crypto.h"
#include "tools/web_terminal/server/web_limits.h"

namespace web_terminal {
namespace {

using mesnet::sqlite::Statement;
using mesnet::sqlite::Transaction;

Pairing pairingOf(const Statement& row) {
    Pairing pairing{static_cast<int32_t>(row.integer(0)), row.text(1), row.blob(2), row.integer(3),
                    std::nullopt};
    if (!row.isNull(4))
        pairing.heardMs = row.integer(4);
    pairing.agreed = row.integer(5) >= kProtocolVersion;
    pairing.revoked = row.integer(6) != 0;
    return pairing;
}

constexpr std::string_view kPairingColumns =
    "terminal, phone, secret, paired_ms, heard_ms, version, revoked";

} // namespace

std::string PairingStore::makeCode(int32_t terminal, int64_t nowMs) {
    const std::string code = randomToken(kCodeBytes);
    const int64_t lifeMs = std::chrono::milliseconds(kPairingCodeLife).count();
    Transaction transaction(db_);
    // Codes nobody used are of no use once expired.
    Statement(db_, "DELETE FROM pairing_codes WHERE expires_ms <= ?1").bind(1, nowMs).run();
    Statement(db_, "INSERT INTO pairing_codes(hash, terminal, expires_ms) VALUES (?1, ?2, ?3)")
        .bind(1, codeKey(code))
        .bind(2, terminal)
        .bind(3, nowMs + lifeMs)
        .run();
    transaction.commit();
    return code;
}

std::variant<NewPairing, Refusal> PairingStore::pair(const PairingAttempt& attempt, int64_t nowMs) {
    Transaction transaction(db_);
    // The code never travels: the one whose key proves the transcript is the
    // phone's. Few codes are ever waiting, so each is tried.
    std::optional<Bytes> key;
    int32_t terminal = 0;
    bool expired = false;
    {
        Statement codes(db_, "SELECT hash, terminal, expires_ms FROM pairing_codes");
        while (!key && codes.step()) {
            const Bytes candidate = codes.blob(0);
            if (sameAsText(pairProof(candidate, attempt.transcript), attempt.proof)) {
                key = candidate;
                terminal = static_cast<int32_t>(codes.integer(1));
                expired = codes.integer(2) <= nowMs;
            }
        }
    }
    if (!key)
        return Refusal{refusal::kPairingUsed, "unknown or already used pairing code"};
    Statement(db_, "DELETE FROM pairing_codes WHERE hash = ?1").bind(1, *key).run();
    if (expired) {
        transaction.commit();
        return Refusal{refusal::kPairingExpired, "pairing code expired"};
    }
    NewPairing pairing{terminal, randomToken(kPhoneIdBytes),
                       pairedSecret(*key, attempt.agreed, attempt.transcript)};
    Statement(db_, "UPDATE pairings SET revoked = 1 WHERE terminal = ?1").bind(1, terminal).run();
    Statement(db_, "INSERT INTO pairings(phone, terminal, secret, paired_ms, version) "
                   "VALUES (?1, ?2, ?3, ?4, ?5)")
        .bind(1, pairing.phone)
        .bind(2, terminal)
        .bind(3, pairing.secret)
        .bind(4, nowMs)
        .bind(5, kProtocolVersion)
        .run();
    transaction.commit();
    return pairing;
}

void PairingStore::voidCode(std::string_view code) {
    Statement(db_, "DELETE FROM pairing_codes WHERE hash = ?1").bind(1, codeKey(code)).run();
}

std::optional<Pairing> PairingStore::active(std::string_view phone) {
    Statement find(db_, "SELECT " + std::string(kPairingColumns) +
                            " FROM pairings WHERE phone = ?1 AND revoked = 0");
    if (!find.bind(1, phone).step())
        return std::nullopt;
    return pairingOf(find);
}

std::optional<Pairing> PairingStore::known(std::string_view phone) {
    Statement find(db_,
                   "SELECT " + std::string(kPairingColumns) + " FROM pairings WHERE phone = ?1");
    if (!find.bind(1, phone).step())
        return std::nullopt;
    return pairingOf(find);
}

std::vector<Pairing> PairingStore::allActive() {
    Statement all(db_, "SELECT " + std::string(kPairingColumns) +
                           " FROM pairings WHERE revoked = 0 ORDER BY terminal");
    std::vector<Pairing> pairings;
    while (all.step())
        pairings.push_back(pairingOf(all));
    return pairings;
}

bool PairingStore::revoke(int32_t terminal) {
    Statement(db_, "UPDATE pairings SET revoked = 1 WHERE terminal = ?1 AND revoked = 0")
        .bind(1, terminal)
        .run();
    return db_.changes() > 0;
}

void PairingStore::heard(std::string_view phone, int64_t nowMs) {
    Statement(db_, "UPDATE pairings SET heard_ms = ?2 WHERE phone = ?1")
        .bind(1, phone)
        .bind(2, nowMs)
        .run();
}

std::string PairingStore::newManagerSecret() {
    const std::string secret = randomToken(kSecretBytes);
    Statement(db_, "INSERT OR REPLACE INTO manager(id, secret_hash) VALUES (1, ?1)")
        .bind(1, hashToken(secret))
        .run();
    return secret;
}

bool PairingStore::isManagerSecret(std::string_view secret) {
    Statement find(db_, "SELECT secret_hash FROM manager WHERE id = 1");
    return find.step() && sameBytes(find.blob(0), hashToken(secret));
}

bool PairingStore::hasManagerSecret() {
    Statement find(db_, "SELECT 1 FROM manager WHERE id = 1");
    return find.step();
}

} // namespace web_terminal
