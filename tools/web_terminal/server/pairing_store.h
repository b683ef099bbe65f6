// Which phone acts as which terminal: one-time pairing codes (kept as the
// keys they stand for, codeKey), the phones' secrets, revocations, and the
// manager's secret for the status page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "link/sqlite/sqlite.h"
#include "tools/web_terminal/server/refusal.h"
#include "tools/web_terminal/server/secrets.h"

namespace web_terminal {

struct Pairing {
    int32_t terminal = 0;
    std::string phone;
    Bytes secret;
    int64_t pairedMs = 0;
    std::optional<int64_t> heardMs;
    // Made by the key agreement; a pairing of the earlier contract, whose
    // secret crossed the network, must be made again.
    bool agreed = true;
    bool revoked = false;
};

// A phone's pairing as it asks for it: the transcript it proves, its proof,
// and the secret the key agreement gave the server, from which the phone's
// secret is derived under the code's key.
struct PairingAttempt {
    std::string transcript;
    std::string proof;
    Bytes agreed;
};
// What pairing a phone gives: its terminal, its id, and the secret both sides
// derived (never sent).
struct NewPairing {
    int32_t terminal = 0;
    std::string phone;
    Bytes secret;
};

class PairingStore {
public:
    // Its tables, as the state file's layout makes them (state_database.cpp).
    static const char* const kTables;

    explicit PairingStore(mesnet::sqlite::Database& db);

    // A new one-time code for the terminal, valid kPairingCodeLife from now.
    std::string makeCode(int32_t terminal, int64_t nowMs);
    // Finds the code whose key proves the attempt, uses it up and pairs a
    // new phone as its terminal, revoking any phone paired as that terminal
    // before; or says why not.
    std::variant<NewPairing, Refusal> pair(const PairingAttempt& attempt, int64_t nowMs);
    // Uses a code up that crossed the network in the clear.
    void voidCode(std::string_view code);

    // The phone's pairing unless it is unknown or revoked.
    std::optional<Pairing> active(std::string_view phone);
    // The phone's pairing, revoked or not, unless it is unknown.
    std::optional<Pairing> known(std::string_view phone);
    std::vector<Pairing> allActive(); // by terminal
    // Whether a phone paired as the terminal was revoked now.
    bool revoke(int32_t terminal);
    void heard(std::string_view phone, int64_t nowMs);

    // A new manager's secret, replacing any earlier one; only its hash is kept.
    std::string newManagerSecret();
    bool isManagerSecret(std::string_view secret);
    bool hasManagerSecret();

private:
    std::optional<Pairing> first(mesnet::sqlite::Statement& found);

    mesnet::sqlite::Database& db_;
    mesnet::sqlite::Statement dropExpired_;
    mesnet::sqlite::Statement addCode_;
    mesnet::sqlite::Statement codes_;
    mesnet::sqlite::Statement dropCode_;
    mesnet::sqlite::Statement revokeTerminal_;
    mesnet::sqlite::Statement addPairing_;
    mesnet::sqlite::Statement active_;
    mesnet::sqlite::Statement known_;
    mesnet::sqlite::Statement allActive_;
    mesnet::sqlite::Statement revokeActive_;
    mesnet::sqlite::Statement heard_;
    mesnet::sqlite::Statement setManager_;
    mesnet::sqlite::Statement manager_;
};

} // namespace web_terminal
