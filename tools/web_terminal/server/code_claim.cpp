/*
 * Finds the waiting code behind a pairing attempt by making the proof anew under each stored key,
 * and deletes that code before judging its expiry.
 */
#include "tools/web_terminal/server/code_claim.h"

#include <optional>

namespace web_terminal {

std::variant<Bytes, Refusal>
claimCode(mesnet::sqlite::Statement& codes, mesnet::sqlite::Statement& dropCode, CodeProof proof,
          const PairingAttempt& attempt, int64_t nowMs,
          const std::function<void(mesnet::sqlite::Statement&)>& readRow) {
    std::optional<Bytes> key;
    bool expired = false;
    codes.reset();
    // `!key` is tested first, so the statement stays on the matching row and does not step past
    // it.
    while (!key && codes.step()) {
        Bytes candidate = codes.blob(0);
        if (sameAsText(proof(candidate, attempt.transcript), attempt.proof)) {
            key = std::move(candidate);
            expired = codes.integer(1) <= nowMs;
            if (readRow)
                readRow(codes);
        }
    }
    // Ends the read before the delete below changes the codes.
    codes.reset();
    if (!key)
        return Refusal{refusal::kPairingUsed, "unknown or already used pairing code"};
    dropCode.bind(1, *key).run();
    if (expired)
        return Refusal{refusal::kPairingExpired, "pairing code expired"};
    return *std::move(key);
}

} // namespace web_terminal
