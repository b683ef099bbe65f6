/*
 * Computes the keys and proofs of pairings and connections with libsodium. A pairing runs from
 * newKeyPair() and agreedSecret() through pairingTranscript() to pairedSecret(), which mixes the
 * code's key with the agreed secret; later hello proofs and connection keys come from that secret
 * and both nonces. Proofs and derived keys are MACs whose message starts with a word of its own
 * from labelled(), so one made for one purpose does not pass for another. The functions keep no
 * state of their own, and both sides must join the same parts in the same order.
 */
#include "tools/web_terminal/server/phone_crypto.h"

#include <sodium.h>

#include <stdexcept>

#include "tools/web_terminal/server/web_limits.h"

namespace web_terminal {
namespace {

std::span<const uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Joins the parts with '.' behind the common prefix and the label: "paired" with T, 7 and ab gives
// the prefix, then "paired:T.7.ab". With no parts the text ends at the colon. Changing a label or
// the order of parts changes the MAC, so both sides must change together.
std::string labelled(std::string_view label, std::initializer_list<std::string_view> parts) {
    std::string text(kPhoneLabel);
    text += label;
    text += ':';
    bool first = true;
    for (std::string_view part : parts) {
        if (!first)
            text += '.';
        text += part;
        first = false;
    }
    return text;
}

} // namespace

KeyPair newKeyPair() {
    // A repeated call returns 1, not an error, so calling this for each key pair is fine; only a
    // negative result is a failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
    KeyPair pair{Bytes(crypto_scalarmult_BYTES), Bytes(crypto_scalarmult_SCALARBYTES)};
    randombytes_buf(pair.secretKey.data(), pair.secretKey.size());
    crypto_scalarmult_base(pair.publicKey.data(), pair.secretKey.data());
    return pair;
}

std::optional<Bytes> agreedSecret(const KeyPair& own, std::span<const uint8_t> peerPublic) {
    // crypto_scalarmult reads 32 bytes whatever the span's size, so the length must be checked
    // before the call.
    if (peerPublic.size() != crypto_scalarmult_BYTES)
        return std::nullopt;
    Bytes shared(crypto_scalarmult_BYTES);
    // Fails for the small-order points, whose result is all zero.
    if (crypto_scalarmult(shared.data(), own.secretKey.data(), peerPublic.data()) != 0)
        return std::nullopt;
    return shared;
}

Bytes mac(std::span<const uint8_t> key, std::span<const uint8_t> message) {
    crypto_auth_hmacsha256_state state;
    // The init call takes the key's length, because codeKey() uses the code's own text as the key
    // and that need not be 32 bytes.
    crypto_auth_hmacsha256_init(&state, key.data(), key.size());
    crypto_auth_hmacsha256_update(&state, message.data(), message.size());
    Bytes out(crypto_auth_hmacsha256_BYTES);
    crypto_auth_hmacsha256_final(&state, out.data());
    return out;
}

Bytes mac(std::span<const uint8_t> key, std::string_view message) {
    return mac(key, bytesOf(message));
}

Bytes codeKey(std::string_view code) {
    return mac(bytesOf(code), labelled("code", {}));
}

std::string pairingTranscript(std::string_view nonce, std::string_view serverKey,
                              std::string_view phoneKey) {
    std::string text(nonce);
    text += '.';
    text += serverKey;
    text += '.';
    text += phoneKey;
    return text;
}

Bytes pairProof(std::span<const uint8_t> codeKey, std::string_view transcript) {
    return mac(codeKey, labelled("pair", {transcript}));
}

Bytes pairedSecret(std::span<const uint8_t> codeKey, std::span<const uint8_t> agreed,
                   std::string_view transcript) {
    const std::string label = labelled("secret", {});
    // The agreed secret is raw bytes, so the message is built as Bytes and not through labelled().
    // It needs no separator before the transcript because agreedSecret() gives exactly 32 bytes.
    Bytes message(label.begin(), label.end());
    message.insert(message.end(), agreed.begin(), agreed.end());
    message.insert(message.end(), transcript.begin(), transcript.end());
    return mac(codeKey, message);
}

Bytes pairedProof(std::span<const uint8_t> secret, std::string_view transcript, int32_t terminal,
                  std::string_view phone) {
    return mac(secret, labelled("paired", {transcript, std::to_string(terminal), phone}));
}

Bytes helloProof(std::span<const uint8_t> secret, std::string_view serverNonce,
                 std::string_view phoneNonce, int32_t terminal, std::string_view phone) {
    return mac(secret,
               labelled("hello", {serverNonce, phoneNonce, std::to_string(terminal), phone}));
}

ConnectionKeys connectionKeys(std::span<const uint8_t> secret, std::string_view serverNonce,
                              std::string_view phoneNonce) {
    // Filled in the order of the struct's fields, phoneToServer first. The nonces are the same for
    // both, so the label alone makes the two keys differ.
    return {mac(secret, labelled("phone to server", {serverNonce, phoneNonce})),
            mac(secret, labelled("server to phone", {serverNonce, phoneNonce}))};
}

Bytes boardPairProof(std::span<const uint8_t> codeKey, std::string_view transcript) {
    return mac(codeKey, labelled("board pair", {transcript}));
}

Bytes boardPairedProof(std::span<const uint8_t> secret, std::string_view transcript,
                       std::string_view screen) {
    return mac(secret, labelled("board paired", {transcript, screen}));
}

Bytes boardHelloProof(std::span<const uint8_t> secret, std::string_view serverNonce,
                      std::string_view screenNonce, std::string_view screen,
                      std::string_view view) {
    return mac(secret, labelled("board hello", {serverNonce, screenNonce, screen, view}));
}

ConnectionKeys boardConnectionKeys(std::span<const uint8_t> secret, std::string_view serverNonce,
                                   std::string_view screenNonce) {
    return {mac(secret, labelled("screen to server", {serverNonce, screenNonce})),
            mac(secret, labelled("server to screen", {serverNonce, screenNonce}))};
}

} // namespace web_terminal
