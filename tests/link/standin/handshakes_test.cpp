// The handshakes of one terminal with the base: a table of scenarios, each a
// list of Registers and other frames with the answer each gets and the
// binding in use after it. Offer nonces come from a readable formula, so
// every offer can be named: session 10's offer in generation 0 is 10001, in
// generation 1 10002, and so on.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "link/protocol/protocol.h"
#include "link/standin/handshakes.h"

namespace {

namespace p = mesnet::protocol;
using mesnet::base::Handshakes;
using Answer = Handshakes::Answer;
using Binding = Handshakes::Binding;
using Outcome = Handshakes::Outcome;

constexpr int32_t kTerminal = 5;

constexpr uint64_t o(uint64_t session, uint64_t generation) {
    return session * 1000 + generation + 1;
}
// Terminal 5's offers follow o(); any other terminal's differ from them.
Handshakes::OfferNonce readableOffers() {
    return [](int32_t terminal, uint64_t session, uint64_t generation) {
        return o(session, generation) + (terminal == kTerminal ? 0 : 500);
    };
}

// The binding in use after a step.
struct InUse {
    uint64_t session = 0;
    uint64_t nonce = 0;
    uint32_t counter = 0;
};
const std::optional<InUse> kNone;

struct Step {
    enum Kind { Register, Other, Forget } kind;
    uint64_t session = 0;
    uint64_t nonce = 0;
    uint32_t counter = 0;
    std::optional<Answer> answer{}; // of a Register; none: dropped as a replay
    Binding binding{};              // of any other frame
    std::optional<InUse> after{};
};

// A Register of the terminal, the answer it gets and the binding after it.
Step registers(uint64_t session, uint64_t nonce, uint32_t counter, std::optional<Answer> answer,
               std::optional<InUse> after) {
    return {Step::Register, session, nonce, counter, answer, {}, after};
}
// Any other frame of the terminal, how it is bound and the binding after it.
Step sends(uint64_t session, uint64_t nonce, Binding binding, std::optional<InUse> after) {
    return {Step::Other, session, nonce, 0, {}, binding, after};
}
Step forgets(std::optional<InUse> after = kNone) {
    return {Step::Forget, 0, 0, 0, {}, {}, after};
}

std::optional<Answer> offered(uint64_t nonce) {
    return Answer{Outcome::Offered, nonce};
}
std::optional<Answer> confirmed(uint64_t nonce) {
    return Answer{Outcome::Confirmed, nonce};
}
std::optional<Answer> refreshed(uint64_t nonce) {
    return Answer{Outcome::Refreshed, nonce};
}
const std::optional<Answer> kDropped;

struct Scenario {
    std::string label;
    std::vector<Step> steps;
};

void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.label;
}

std::vector<Scenario> scenarios() {
    constexpr auto kCurrent = Binding::Current;
    constexpr auto kConfirmed = Binding::Confirmed;
    constexpr auto kStale = Binding::Stale;
    const uint64_t a = o(10, 0); // session 10's first offer
    return {
        {"AnOfferBindsNothing",
         {registers(10, 0, 1, offered(a), kNone), sends(10, 0, kStale, kNone),
          sends(10, a, kConfirmed, InUse{10, a, 1})}},
        {"FrameOfAnUnknownTerminalIsStale", {sends(10, a, kStale, kNone)}},

        // Every Register before the take-up gets the same offer, whatever
        // nonce it carries and however many are in flight: a second one
        // never replaces the offer the first one is taking up.
        {"EveryRegisterBeforeTheTakeUpGetsTheSameOffer",
         {registers(10, 0, 1, offered(a), kNone), registers(10, 0, 2, offered(a), kNone),
          registers(10, 77, 3, offered(a), kNone), registers(10, 0, 3, offered(a), kNone),
          registers(10, a, 4, confirmed(a), InUse{10, a, 4}),
          registers(10, 0, 2, kDropped, InUse{10, a, 4}),
          registers(10, 77, 3, kDropped, InUse{10, a, 4})}},
        // The base restarted and the terminal has two Registers in flight
        // with the nonce of the base before: one offer, one binding.
        {"TwoRegistersInFlightAfterARestartBindOnce",
         {registers(10, 77, 5, offered(a), kNone), registers(10, 77, 6, offered(a), kNone),
          registers(10, a, 7, confirmed(a), InUse{10, a, 7}),
          registers(10, 77, 6, kDropped, InUse{10, a, 7}),
          registers(10, a, 8, refreshed(a), InUse{10, a, 8})}},

        {"ConfirmedByRegisterThenRefreshed",
         {registers(10, 0, 1, offered(a), kNone),
          registers(10, a, 2, confirmed(a), InUse{10, a, 2}),
          registers(10, a, 3, refreshed(a), InUse{10, a, 3}),
          sends(10, a, kCurrent, InUse{10, a, 3})}},
        {"ConfirmedByAnotherFrame",
         {registers(10, 0, 1, offered(a), kNone), sends(10, a, kConfirmed, InUse{10, a, 1}),
          sends(10, a, kCurrent, InUse{10, a, 1}),
          registers(10, a, 2, refreshed(a), InUse{10, a, 2})}},
        // An order took the offer up: the Registers that drew it, sent again
        // byte for byte, are spent and draw no new offer.
        {"RegistersBeforeAnOrdersTakeUpAreSpent",
         {registers(10, 0, 1, offered(a), kNone), registers(10, 0, 2, offered(a), kNone),
          sends(10, a, kConfirmed, InUse{10, a, 2}), registers(10, 0, 1, kDropped, InUse{10, a, 2}),
          registers(10, 0, 2, kDropped, InUse{10, a, 2}),
          registers(10, a, 3, refreshed(a), InUse{10, a, 3})}},
        // The same while a restarted terminal's two sessions ask at once.
        {"RegistersOfTwoSessionsAreSpentEach",
         {registers(10, 0, 4, offered(a), kNone), registers(11, 0, 1, offered(o(11, 0)), kNone),
          sends(10, a, kConfirmed, InUse{10, a, 4}), registers(10, 0, 4, kDropped, InUse{10, a, 4}),
          registers(11, 0, 2, offered(o(11, 1)), InUse{10, a, 4}),
          sends(11, o(11, 1), kConfirmed, InUse{11, o(11, 1), 2}),
          registers(11, 0, 2, kDropped, InUse{11, o(11, 1), 2})}},

        {"ReplayedRegisterOfTheBindingGetsNothing",
         {registers(10, 0, 1, offered(a), kNone),
          registers(10, a, 2, confirmed(a), InUse{10, a, 2}),
          registers(10, a, 3, refreshed(a), InUse{10, a, 3}),
          registers(10, a, 3, kDropped, InUse{10, a, 3}),
          registers(10, a, 2, kDropped, InUse{10, a, 3}),
          registers(10, 0, 1, kDropped, InUse{10, a, 3}),
          registers(10, a, 4, refreshed(a), InUse{10, a, 4})}},
        // Someone replays Registers of an earlier session: they get an offer
        // nobody can take up without the key, and the binding in use stays.
        {"ReplayedOldSessionWhileBound",
         {registers(10, 0, 1, offered(a), kNone),
          registers(10, a, 2, confirmed(a), InUse{10, a, 2}),
          registers(9, 0, 1, offered(o(9, 1)), InUse{10, a, 2}),
          registers(9, 55, 7, offered(o(9, 1)), InUse{10, a, 2}),
          sends(10, a, kCurrent, InUse{10, a, 2}), sends(9, 0, kStale, InUse{10, a, 2}),
          sends(9, 55, kStale, InUse{10, a, 2}),
          registers(10, a, 3, refreshed(a), InUse{10, a, 3})}},
        // An offer taken up once is void: a replay of the take-up after the
        // terminal left binds nothing.
        {"AnOfferIsTakenUpOnce",
         {registers(10, 0, 1, offered(a), kNone),
          registers(10, a, 2, confirmed(a), InUse{10, a, 2}), forgets(),
          registers(10, a, 2, offered(o(10, 1)), kNone), sends(10, a, kStale, kNone)}},
        // A terminal that keeps its session across its own restart starts
        // again from nonce 0: a new offer, the binding kept until taken up.
        {"SameSessionNonceZeroGetsANewOffer",
         {registers(10, 0, 1, offered(a), kNone),
          registers(10, a, 2, confirmed(a), InUse{10, a, 2}),
          registers(10, 0, 9, offered(o(10, 1)), InUse{10, a, 2}),
          registers(10, o(10, 1), 10, confirmed(o(10, 1)), InUse{10, o(10, 1), 10}),
          sends(10, a, kStale, InUse{10, o(10, 1), 10})}},

        // The terminal restarted: its old binding serves until the new one
        // is taken up, then it is stale.
        {"RestartedTerminalRebinds",
         {registers(10, 0, 1, offered(a), kNone),
          registers(10, a, 2, confirmed(a), InUse{10, a, 2}),
          registers(11, 0, 1, offered(o(11, 1)), InUse{10, a, 2}),
          sends(10, a, kCurrent, InUse{10, a, 2}),
          registers(11, o(11, 1), 2, confirmed(o(11, 1)), InUse{11, o(11, 1), 2}),
          sends(10, a, kStale, InUse{11, o(11, 1), 2}),
          registers(10, a, 3, offered(o(10, 2)), InUse{11, o(11, 1), 2})}},
        // Whichever session takes its offer up first binds; the other's
        // offer is void and its next Register gets a new one.
        {"FirstTakeUpWins",
         {registers(10, 0, 1, offered(a), kNone), registers(11, 0, 1, offered(o(11, 0)), kNone),
          sends(10, a, kConfirmed, InUse{10, a, 1}), sends(11, o(11, 0), kStale, InUse{10, a, 1}),
          registers(11, o(11, 0), 2, offered(o(11, 1)), InUse{10, a, 1})}},
        {"StalePairs",
         {registers(10, 0, 1, offered(a), kNone),
          registers(10, a, 2, confirmed(a), InUse{10, a, 2}),
          sends(10, 777, kStale, InUse{10, a, 2}), sends(11, a, kStale, InUse{10, a, 2}),
          sends(10, 0, kStale, InUse{10, a, 2}), sends(0, a, kStale, InUse{10, a, 2})}},
    };
}

class HandshakeScenarios : public testing::TestWithParam<Scenario> {};

TEST_P(HandshakeScenarios, AnswerAndBindEachFrame) {
    Handshakes handshakes(readableOffers());
    const auto& steps = GetParam().steps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        const p::Peer peer{kTerminal, step.session};
        switch (step.kind) {
        case Step::Register: {
            const auto answer = handshakes.registered({peer, step.nonce, step.counter});
            ASSERT_EQ(answer.has_value(), step.answer.has_value());
            if (answer) {
                EXPECT_EQ(answer->outcome, step.answer->outcome);
                EXPECT_EQ(answer->nonce, step.answer->nonce);
            }
            break;
        }
        case Step::Other:
            EXPECT_EQ(handshakes.bound(peer, step.nonce), step.binding);
            break;
        case Step::Forget:
            handshakes.forget(kTerminal);
            break;
        }
        const Handshakes::Pair* current = handshakes.current(kTerminal);
        ASSERT_EQ(current != nullptr, step.after.has_value());
        if (current) {
            EXPECT_EQ(current->session, step.after->session);
            EXPECT_EQ(current->nonce, step.after->nonce);
            EXPECT_EQ(current->counter, step.after->counter);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, HandshakeScenarios, testing::ValuesIn(scenarios()),
                         [](const auto& info) { return info.param.label; });

TEST(Handshakes, KeepEachTerminalApart) {
    Handshakes handshakes(readableOffers());
    const uint64_t first = handshakes.registered({{kTerminal, 10}, 0, 1})->nonce;
    const uint64_t second = handshakes.registered({{2, 10}, 0, 1})->nonce;
    ASSERT_NE(first, second);
    EXPECT_EQ(handshakes.bound({2, 10}, first), Binding::Stale) << "terminal 5's offer taken by 2";
    EXPECT_EQ(handshakes.bound({kTerminal, 10}, first), Binding::Confirmed);
    EXPECT_EQ(handshakes.current(2), nullptr);
    EXPECT_EQ(handshakes.registered({{2, 10}, second, 2})->outcome, Outcome::Confirmed);

    handshakes.forget(kTerminal);
    EXPECT_EQ(handshakes.current(kTerminal), nullptr);
    ASSERT_NE(handshakes.current(2), nullptr);
    EXPECT_EQ(handshakes.bound({2, 10}, second), Binding::Current);
}

// Without an injected formula the offers are a keyed hash: never 0, which a
// Register uses for "none yet", the same for every Register of a session
// until taken up, different for every session and generation, and
// different in another base (another key).
TEST(Handshakes, OfferKeyedNoncesByDefault) {
    Handshakes handshakes;
    std::set<uint64_t> seen;
    for (uint64_t session = 1; session <= 200; ++session) {
        const auto answer = handshakes.registered({{1, session}, 0, 1});
        ASSERT_TRUE(answer);
        EXPECT_NE(answer->nonce, 0u);
        EXPECT_EQ(handshakes.registered({{1, session}, 0, 2})->nonce, answer->nonce);
        seen.insert(answer->nonce);
    }
    EXPECT_EQ(seen.size(), 200u);

    const uint64_t first = handshakes.registered({{1, 7}, 0, 3})->nonce;
    ASSERT_EQ(handshakes.registered({{1, 7}, first, 4})->outcome, Outcome::Confirmed);
    EXPECT_NE(handshakes.registered({{1, 7}, 0, 5})->nonce, first) << "the generation moved on";

    Handshakes restarted;
    EXPECT_NE(restarted.registered({{1, 7}, 0, 1})->nonce, first);
}

} // namespace
