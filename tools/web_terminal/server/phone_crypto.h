// The keys of a phone's pairing and of each of its connections
// (docs/web-terminal.md, "Pairing" and "Sealed messages"). Pairing is an
// X25519 key agreement whose transcript the phone proves with a key made from
// the one-time code, so neither the code nor the phone's secret crosses the
// network; each connection then derives one key per direction from the
// secret and both sides' nonces. Every MAC is HMAC-SHA-256. The server and
// the tests' clients both use these, so both sides compute the same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tools/web_terminal/server/secrets.h"

namespace web_terminal {

// An X25519 key pair made for one connection and forgotten with it.
struct KeyPair {
    Bytes publicKey;
    Bytes secretKey;
};
KeyPair newKeyPair();
// The shared secret with the peer's public key; nothing when the key is not
// 32 bytes or is one of the points that would give a known secret.
std::optional<Bytes> agreedSecret(const KeyPair& own, std::span<const uint8_t> peerPublic);

// HMAC-SHA-256 of `message` under `key`.
Bytes mac(std::span<const uint8_t> key, std::span<const uint8_t> message);
Bytes mac(std::span<const uint8_t> key, std::string_view message);

// The key a pairing code stands for: what the server keeps of it, and what
// the phone proves the pairing with.
Bytes codeKey(std::string_view code);
// The pairing's transcript: the challenge's nonce, the server's public key
// and the phone's public key, as base64url texts joined by '.'.
std::string pairingTranscript(std::string_view nonce, std::string_view serverKey,
                              std::string_view phoneKey);
// The phone's proof that it holds the code, over the transcript.
Bytes pairProof(std::span<const uint8_t> codeKey, std::string_view transcript);
// The phone's secret both sides derive from the agreed secret.
Bytes pairedSecret(std::span<const uint8_t> codeKey, std::span<const uint8_t> agreed,
                   std::string_view transcript);
// The server's proof that it derived the same secret.
Bytes pairedProof(std::span<const uint8_t> secret, std::string_view transcript, int32_t terminal,
                  std::string_view phone);

// The hello's proof over both nonces, the terminal and the phone's id.
Bytes helloProof(std::span<const uint8_t> secret, std::string_view serverNonce,
                 std::string_view phoneNonce, int32_t terminal, std::string_view phone);

// The keys of one connection's sealed messages.
struct ConnectionKeys {
    Bytes phoneToServer;
    Bytes serverToPhone;
};
ConnectionKeys connectionKeys(std::span<const uint8_t> secret, std::string_view serverNonce,
                              std::string_view phoneNonce);

// An order board's screen pairs and says hello by the same agreement and
// the same secret, under words of its own, so that nothing a phone proves
// passes as a screen's, nor the reverse. The screen's id stands in the
// place of the terminal and the phone's id, and its hello also binds the
// view it asks for.
Bytes boardPairProof(std::span<const uint8_t> codeKey, std::string_view transcript);
Bytes boardPairedProof(std::span<const uint8_t> secret, std::string_view transcript,
                       std::string_view screen);
Bytes boardHelloProof(std::span<const uint8_t> secret, std::string_view serverNonce,
                      std::string_view screenNonce, std::string_view screen, std::string_view view);
// phoneToServer is the screen's direction, serverToPhone the server's.
ConnectionKeys boardConnectionKeys(std::span<const uint8_t> secret, std::string_view serverNonce,
                                   std::string_view screenNonce);

} // namespace web_terminal
