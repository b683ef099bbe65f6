// What a phone asks, answered: pairing with a code, the hello that proves
// the phone's secret (answered with the welcome and the ready notices the
// phone has not seen), orders (handed to the intake), pings, and notices seen. A socket that
// breaks the rules before a good hello is closed; after it, a bad order is
// refused and the socket stays.
#pragma once

#include <QString>

#include <functional>

#include "tools/web_terminal/server/phone_messages.h"

namespace web_terminal {

class OrderIntake;
class PairingStore;
class PhoneConnection;
class PhoneSessions;
class ReadyNotices;
class TerminalLinks;

class PhoneRequests {
public:
    // `pairingsChanged` is called after a pairing, which may have revoked an
    // earlier phone of the same terminal.
    PhoneRequests(PairingStore& pairings, PhoneSessions& phones, TerminalLinks& links,
                  OrderIntake& intake, ReadyNotices& notices,
                  std::function<void()> pairingsChanged);

    void handle(PhoneConnection& phone, const QString& text);

private:
    void pair(PhoneConnection& phone, const PairRequest& request);
    void hello(PhoneConnection& phone, const HelloRequest& request);

    PairingStore& pairings_;
    PhoneSessions& phones_;
    TerminalLinks& links_;
    OrderIntake& intake_;
    ReadyNotices& notices_;
    std::function<void()> pairingsChanged_;
};

} // namespace web_terminal
