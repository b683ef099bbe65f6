#include "tools/web_terminal/server/phone_requests.h"

#include <iostream>

#include "tools/web_terminal/server/keep_on_disk.h"
#include "tools/web_terminal/server/order_intake.h"
#include "tools/web_terminal/server/pairing_store.h"
#include "tools/web_terminal/server/phone_crypto.h"
#include "tools/web_terminal/server/phone_sessions.h"
#include "tools/web_terminal/server/ready_notices.h"
#include "tools/web_terminal/server/server_messages.h"
#include "tools/web_terminal/server/terminal_links.h"

namespace web_terminal {

PhoneRequests::PhoneRequests(PairingStore& pairings, PhoneSessions& phones, TerminalLinks& links,
                             OrderIntake& intake, ReadyNotices& notices,
                             std::function<void()> pairingsChanged)
    : pairings_(pairings)
    , phones_(phones)
    , links_(links)
    , intake_(intake)
    , notices_(notices)
    , pairingsChanged_(std::move(pairingsChanged)) {}

void PhoneRequests::handle(PhoneConnection& phone, const QString& text) {
    // After the hello every message is sealed: one forged, altered, replayed,
    // reordered or after a dropped one ends the socket, and the phone
    // connects again and sends what it still holds.
    const std::optional<QByteArray> bytes = phone.open(text);
    if (!bytes) {
        phone.refuse({refusal::kNotAuthentic, "a message failed its authentication"});
        return;
    }
    // Any message from a proven phone is a sign of life for the status page.
    if (phone.identity())
        keepOnDisk("when a phone was heard",
                   [&] { pairings_.heard(phone.identity()->phone, nowMs()); });
    const ParsedMessage parsed = parsePhoneMessage(*bytes);
    if (!parsed.message) {
        // A page of the earlier contract sent its code in the clear: whoever
        // listened has it, so it pairs nobody.
        if (!parsed.codeInTheClear.empty())
            keepOnDisk("a pairing code sent in the clear",
                       [&] { pairings_.voidCode(parsed.codeInTheClear); });
        // Before a good hello nothing is forgiven; after it, a refused order
        // is answered and the socket stays.
        if (!phone.identity())
            phone.refuse(parsed.error);
        else
            phone.send(reply::error(parsed.error, parsed.orderId));
        return;
    }
    std::visit(
        [&](const auto& message) {
            using T = std::decay_t<decltype(message)>;
            if constexpr (std::is_same_v<T, PairRequest>) {
                pair(phone, message);
            } else if constexpr (std::is_same_v<T, HelloRequest>) {
                hello(phone, message);
            } else if (!phone.identity()) {
                phone.refuse({refusal::kHelloFirst, "say hello first"});
            } else if constexpr (std::is_same_v<T, OrderRequest>) {
                intake_.take(phone, message);
            } else if constexpr (std::is_same_v<T, SeenRequest>) {
                keepOnDisk("a notice seen", [&] {
                    notices_.seen(phone.identity()->phone, message.notice, nowMs());
                });
            } else {
                phone.send(reply::pong());
            }
        },
        *parsed.message);
}

void PhoneRequests::pair(PhoneConnection& phone, const PairRequest& request) {
    if (phone.identity()) {
        phone.refuse({refusal::kAlreadyPaired, "this connection is already paired"});
        return;
    }
    const std::optional<Bytes> phoneKey = fromBase64Url(request.key);
    const std::optional<Bytes> agreed =
        phoneKey ? agreedSecret(phone.keys(), *phoneKey) : std::nullopt;
    if (!agreed) {
        phone.refuse({refusal::kBadField, "\"key\" must be an X25519 public key"});
        return;
    }
    const std::string transcript = pairingTranscript(phone.nonce(), phone.publicKey(), request.key);
    auto result = pairings_.pair({transcript, request.proof, *agreed}, nowMs());
    if (auto* refused = std::get_if<Refusal>(&result)) {
        phone.refuse(*refused);
        return;
    }
    const NewPairing& pairing = std::get<NewPairing>(result);
    phone.send(reply::paired(
        pairing.terminal, pairing.phone,
        toBase64Url(pairedProof(pairing.secret, transcript, pairing.terminal, pairing.phone))));
    pairingsChanged_();
}

void PhoneRequests::hello(PhoneConnection& phone, const HelloRequest& request) {
    if (phone.identity()) {
        phone.refuse({refusal::kHelloTwice, "hello said twice"});
        return;
    }
    const std::optional<Pairing> pairing = pairings_.known(request.phone);
    const bool proven = pairing && pairing->terminal == request.terminal &&
                        sameAsText(helloProof(pairing->secret, phone.nonce(), request.nonce,
                                              request.terminal, request.phone),
                                   request.proof);
    if (!proven) {
        // Unsealed: without a proof nothing tells the phone from someone on
        // the way, who must not be able to end a genuine phone's pairing.
        phone.refuse({refusal::kNotPaired, "unknown phone, revoked, or wrong proof"});
        return;
    }
    // The phone proved its secret: from here on both sides seal, the
    // refusals of this hello included, so the phone can trust them.
    phone.seal(connectionKeys(pairing->secret, phone.nonce(), request.nonce));
    if (pairing->revoked) {
        phone.refuse({refusal::kNotPaired, "this phone was revoked"});
        return;
    }
    if (!pairing->agreed) {
        phone.refuse({refusal::kPairAgain,
                      "this phone was paired before pairing was made safe: pair it again"});
        return;
    }
    phones_.admit(phone, {request.terminal, request.phone});
    keepOnDisk("when a phone was heard", [&] { pairings_.heard(request.phone, nowMs()); });
    links_.start(request.terminal);
    phone.send(reply::welcome(request.terminal, linkStateName(links_.link(request.terminal)),
                              links_.view(request.terminal).menu(),
                              links_.view(request.terminal).messages()));
    // What the stations made ready while the phone was away, or that it has
    // not said it saw: again on every hello, until it says so.
    try {
        for (const ReadyNotice& notice : notices_.unseen(request.phone))
            phone.send(reply::ready(notice));
    } catch (const std::exception& error) {
        std::cerr << "web-terminal: cannot read the ready notices: " << error.what() << '\n';
    }
}

} // namespace web_terminal
