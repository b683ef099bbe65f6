#include "tools/web_terminal/server/phone_requests.h"

#include "tools/web_terminal/server/keep_on_disk.h"
#include "tools/web_terminal/server/order_intake.h"
#include "tools/web_terminal/server/pairing_store.h"
#include "tools/web_terminal/server/phone_sessions.h"
#include "tools/web_terminal/server/server_messages.h"
#include "tools/web_terminal/server/terminal_links.h"

namespace web_terminal {

PhoneRequests::PhoneRequests(PairingStore& pairings, PhoneSessions& phones, TerminalLinks& links,
                             OrderIntake& intake, std::function<void()> pairingsChanged)
    : pairings_(pairings)
    , phones_(phones)
    , links_(links)
    , intake_(intake)
    , pairingsChanged_(std::move(pairingsChanged)) {}

void PhoneRequests::handle(PhoneConnection& phone, const QString& text) {
    // Any message from a proven phone is a sign of life for the status page.
    if (phone.identity())
        keepOnDisk("when a phone was heard",
                   [&] { pairings_.heard(phone.identity()->phone, nowMs()); });
    const QByteArray bytes = text.toUtf8();
    const ParsedMessage parsed = parsePhoneMessage(bytes);
    if (!parsed.message) {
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
    auto result = pairings_.pair(request.code, nowMs());
    if (auto* refused = std::get_if<Refusal>(&result)) {
        phone.refuse(*refused);
        return;
    }
    const NewPairing& pairing = std::get<NewPairing>(result);
    phone.send(reply::paired(pairing.terminal, pairing.phone, pairing.secret));
    pairingsChanged_();
}

void PhoneRequests::hello(PhoneConnection& phone, const HelloRequest& request) {
    if (phone.identity()) {
        phone.refuse({refusal::kHelloTwice, "hello said twice"});
        return;
    }
    const std::optional<Pairing> pairing = pairings_.active(request.phone);
    if (!pairing || pairing->terminal != request.terminal ||
        !proofMatches(pairing->secret, phone.nonce(), request.proof)) {
        phone.refuse({refusal::kNotPaired, "unknown phone, revoked, or wrong proof"});
        return;
    }
    phones_.admit(phone, {request.terminal, request.phone});
    keepOnDisk("when a phone was heard", [&] { pairings_.heard(request.phone, nowMs()); });
    links_.start(request.terminal);
    phone.send(reply::welcome(request.terminal, linkStateName(links_.link(request.terminal)),
                              links_.view(request.terminal).menu(),
                              links_.view(request.terminal).messages()));
}

} // namespace web_terminal
