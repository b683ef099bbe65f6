#include "tools/web_terminal/server/pairing_store.h"

#include <chrono>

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
    return pairing;
}

constexpr std::string_view kPairingColumns = "terminal, phone, secret, paired_ms, heard_ms";

} // namespace

std::string PairingStore::makeCode(int32_t terminal, int64_t nowMs) {
    const std::string code = randomToken(kCodeBytes);
    const int64_t lifeMs = std::chrono::milliseconds(kPairingCodeLife).count();
    Transaction transaction(db_);
    // Codes nobody used are of no use once expired.
    Statement(db_, "DELETE FROM pairing_codes WHERE expires_ms <= ?1").bind(1, nowMs).run();
    Statement(db_, "INSERT INTO pairing_codes(hash, terminal, expires_ms) VALUES (?1, ?2, ?3)")
        .bind(1, hashToken(code))
        .bind(2, terminal)
        .bind(3, nowMs + lifeMs)
        .run();
    transaction.commit();
    return code;
}

std::variant<NewPairing, Refusal> PairingStore::pair(std::string_view code, int64_t nowMs) {
    const Bytes hash = hashToken(code);
    Transaction transaction(db_);
    Statement find(db_, "SELECT terminal, expires_ms FROM pairing_codes WHERE hash = ?1");
    if (!find.bind(1, hash).step())
        return Refusal{refusal::kPairingUsed, "unknown or already used pairing code"};
    const auto terminal = static_cast<int32_t>(find.integer(0));
    const bool expired = find.integer(1) <= nowMs;
    find.reset();
    Statement(db_, "DELETE FROM pairing_codes WHERE hash = ?1").bind(1, hash).run();
    if (expired) {
        transaction.commit();
        return Refusal{refusal::kPairingExpired, "pairing code expired"};
    }
    NewPairing pairing{terminal, randomToken(kPhoneIdBytes), {}};
    const Bytes secret = randomBytes(kSecretBytes);
    pairing.secret = toBase64Url(secret);
    Statement(db_, "UPDATE pairings SET revoked = 1 WHERE terminal = ?1").bind(1, terminal).run();
    Statement(db_, "INSERT INTO pairings(phone, terminal, secret, paired_ms) "
                   "VALUES (?1, ?2, ?3, ?4)")
        .bind(1, pairing.phone)
        .bind(2, terminal)
        .bind(3, secret)
        .bind(4, nowMs)
        .run();
    transaction.commit();
    return pairing;
}

std::optional<Pairing> PairingStore::active(std::string_view phone) {
    Statement find(db_, "SELECT " + std::string(kPairingColumns) +
                            " FROM pairings WHERE phone = ?1 AND revoked = 0");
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
