// The pairing, order and view stores on a database of their own: codes used
// once and expiring, pairing by key agreement, revocation, orders that keep their sequence, and
// the menus and messages a restarted server shows again.
#include <gtest/gtest.h>

#include <chrono>

#include "tools/web_terminal/server/order_store.h"
#include "tools/web_terminal/server/pairing_store.h"
#include "tools/web_terminal/server/phone_crypto.h"
#include "tools/web_terminal/server/secrets.h"
#include "tools/web_terminal/server/state_database.h"
#include "tools/web_terminal/server/view_store.h"
#include "tools/web_terminal/server/web_limits.h"

namespace {

using namespace web_terminal;

// Exercises the pairing, order and view stores over one in-memory database made new for each test.
// Pairing tests play the phone's side of the key agreement and hand the store the finished
// attempt; order tests follow sequence numbers, repeats and acknowledgements; view tests save and
// load menus and messages. Time is always an argument, so expiry is tested by passing a later kNow
// instead of waiting.
constexpr int64_t kNow = 1'700'000'000'000;
// The first moment at which a code made at time 0 is too old; a code is refused at exactly this
// age, not only after it.
const int64_t kCodeLifeMs = std::chrono::milliseconds(kPairingCodeLife).count();

class Stores : public testing::Test {
protected:
    // Declared before the stores because members are built in order and each store is given this
    // database; it is also destroyed after them.
    mesnet::sqlite::Database db = openMemoryStateDatabase();
    PairingStore pairings{db};
    OrderStore orders{db};
    ViewStore views{db};

    // A phone's pairing with the code over a fresh key agreement: what it
    // sends, and the secret it derives on its side.
    struct PhoneSide {
        PairingAttempt attempt;
        Bytes secret;
    };
    // Plays both ends of the exchange with new keys and a new nonce. The transcript ties the nonce
    // and both public keys together, and the proof over it uses a key made from the code. The
    // attempt carries the transcript, the proof and the server's agreed secret, but not the code,
    // so the store has to find which waiting code fits the proof.
    static PhoneSide phoneWith(const std::string& code) {
        const KeyPair server = newKeyPair();
        const KeyPair phone = newKeyPair();
        const std::string transcript = pairingTranscript(
            randomToken(kNonceBytes), toBase64Url(server.publicKey), toBase64Url(phone.publicKey));
        const Bytes key = codeKey(code);
        return {{transcript, toBase64Url(pairProof(key, transcript)),
                 *agreedSecret(server, phone.publicKey)},
                pairedSecret(key, *agreedSecret(phone, server.publicKey), transcript)};
    }
    // Each call makes a new exchange, so when a second try with one code is refused, the cause is
    // the code and not a repeated transcript.
    std::variant<NewPairing, Refusal> pair(const std::string& code, int64_t nowMs) {
        return pairings.pair(phoneWith(code).attempt, nowMs);
    }
    // For tests that need a paired phone and not the pairing itself: std::get throws if the code
    // was refused.
    NewPairing pairAs(int32_t terminal) {
        auto result = pair(pairings.makeCode(terminal, kNow), kNow + 1);
        return std::get<NewPairing>(result);
    }
    static OrderRequest order(const std::string& id, int32_t table = 4) {
        return {id, table, {{15, 2}, {1, 1}}};
    }
};

// Both sides derive the same secret, which never travelled; the hello's
// proof under it holds only for the nonces, terminal and phone it names.
TEST_F(Stores, AGoodCodePairsAPhoneThatDerivedTheSameSecret) {
    pairings.makeCode(4, kNow); // another code waiting is not the one proven
    const std::string code = pairings.makeCode(3, kNow);
    const PhoneSide phone = phoneWith(code);
    const auto result = pairings.pair(phone.attempt, kNow + 1);
    ASSERT_TRUE(std::holds_alternative<NewPairing>(result));
    const NewPairing& pairing = std::get<NewPairing>(result);
    // The attempt names no terminal; 3 comes from the code that was proven, not from the code
    // waiting for terminal 4.
    EXPECT_EQ(pairing.terminal, 3);
    EXPECT_EQ(pairing.secret, phone.secret);
    const auto stored = pairings.active(pairing.phone);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->secret, phone.secret);
    EXPECT_TRUE(stored->agreed);

    const Bytes proof = helloProof(phone.secret, "ns", "np", 3, pairing.phone);
    EXPECT_TRUE(sameAsText(proof, toBase64Url(proof)));
    // Each proof differs from the right one in a single input: server nonce, phone nonce, terminal
    // or secret. Any one of them must be enough to make it fail.
    for (const Bytes& other : {helloProof(phone.secret, "ns2", "np", 3, pairing.phone),
                               helloProof(phone.secret, "ns", "np2", 3, pairing.phone),
                               helloProof(phone.secret, "ns", "np", 4, pairing.phone),
                               helloProof(randomBytes(kSecretBytes), "ns", "np", 3, pairing.phone)})
        EXPECT_FALSE(sameAsText(other, toBase64Url(proof)));
    // Text that isn't base64 counts as a mismatch and must not throw.
    EXPECT_FALSE(sameAsText(proof, "not base64!"));
    const ConnectionKeys keys = connectionKeys(phone.secret, "ns", "np");
    // Each direction has its own key, and a change in either side's nonce should give new ones;
    // the next line changes one.
    EXPECT_NE(keys.phoneToServer, keys.serverToPhone);
    EXPECT_NE(connectionKeys(phone.secret, "ns", "np2").phoneToServer, keys.phoneToServer);
}

// Whoever lacks the code, or alters the exchange, pairs nobody, and the
// code stays good for its phone.
TEST_F(Stores, AnAttemptWithoutTheCodeOrAlteredPairsNobody) {
    const std::string code = pairings.makeCode(3, kNow);
    PhoneSide guess = phoneWith(randomToken(kCodeBytes));
    PhoneSide altered = phoneWith(code);
    // Changed after the proof was made, so the proof no longer fits the transcript although the
    // code is right.
    altered.attempt.transcript += "x"; // another key or nonce than the phone proved
    for (const PhoneSide* attempt : {&guess, &altered})
        EXPECT_EQ(std::get<Refusal>(pairings.pair(attempt->attempt, kNow)).code,
                  refusal::kPairingUsed);
    // The two failed attempts must not have used up the code.
    EXPECT_TRUE(std::holds_alternative<NewPairing>(pair(code, kNow)));
}

TEST_F(Stores, ACodeSentInTheClearIsVoid) {
    const std::string code = pairings.makeCode(3, kNow);
    // A voided code is refused with the same reason as a used one, even well within its life.
    pairings.voidCode(code);
    EXPECT_EQ(std::get<Refusal>(pair(code, kNow)).code, refusal::kPairingUsed);
}

TEST_F(Stores, ACodeWorksOnce) {
    const std::string code = pairings.makeCode(3, kNow);
    EXPECT_TRUE(std::holds_alternative<NewPairing>(pair(code, kNow)));
    const auto again = pair(code, kNow);
    ASSERT_TRUE(std::holds_alternative<Refusal>(again));
    EXPECT_EQ(std::get<Refusal>(again),
              (Refusal{refusal::kPairingUsed, "unknown or already used pairing code"}));
}

TEST_F(Stores, AnExpiredCodeIsRefusedAndGone) {
    const std::string code = pairings.makeCode(3, kNow);
    // Exactly at the end of its life the code is already expired.
    const auto late = pair(code, kNow + kCodeLifeMs);
    ASSERT_TRUE(std::holds_alternative<Refusal>(late));
    EXPECT_EQ(std::get<Refusal>(late), (Refusal{refusal::kPairingExpired, "pairing code expired"}));
    // Tried again at a time when it would still have been valid: the late attempt removed the
    // code, so a clock set back can't revive it.
    EXPECT_TRUE(std::holds_alternative<Refusal>(pair(code, kNow)));
    EXPECT_TRUE(pairings.allActive().empty());
}

// A terminal has at most one active phone. The new pairing revokes the earlier one by itself,
// without a call to revoke.
TEST_F(Stores, PairingATerminalAgainRevokesItsEarlierPhone) {
    const NewPairing first = pairAs(3);
    const NewPairing second = pairAs(3);
    EXPECT_FALSE(pairings.active(first.phone));
    EXPECT_TRUE(pairings.active(second.phone));
    ASSERT_EQ(pairings.allActive().size(), 1u);
}

TEST_F(Stores, ARevokedPhoneIsNoLongerActive) {
    const NewPairing phone = pairAs(3);
    const NewPairing other = pairAs(4);
    EXPECT_TRUE(pairings.revoke(3));
    EXPECT_FALSE(pairings.active(phone.phone));
    // Revoking keeps the record, so a phone that was paired once can be told apart from one never
    // seen.
    ASSERT_TRUE(pairings.known(phone.phone));
    EXPECT_TRUE(pairings.known(phone.phone)->revoked);
    EXPECT_TRUE(pairings.active(other.phone));
    EXPECT_FALSE(pairings.revoke(3)); // nothing left to revoke
}

TEST_F(Stores, TheManagerSecretIsCheckedByItsHash) {
    EXPECT_FALSE(pairings.isManagerSecret(""));
    const std::string secret = pairings.newManagerSecret();
    EXPECT_TRUE(pairings.isManagerSecret(secret));
    EXPECT_FALSE(pairings.isManagerSecret(secret + "x"));
    const std::string replaced = pairings.newManagerSecret();
    // There is one manager secret at a time: making a new one ends the old one at once.
    EXPECT_FALSE(pairings.isManagerSecret(secret));
    EXPECT_TRUE(pairings.isManagerSecret(replaced));
}

// Sequences count from 1 for each terminal, so terminal 4's order doesn't move terminal 3's
// numbers. The session is made on first request, is never 0 here and stays the same while orders
// are admitted.
TEST_F(Stores, OrdersTakeTheNextSequenceOfTheirTerminalsSession) {
    const LinkSession link = orders.linkSession(3);
    EXPECT_NE(link.session, 0u);
    EXPECT_EQ(orders.admit(3, order("a"), kNow).order.sequence, 1u);
    EXPECT_EQ(orders.admit(4, order("b"), kNow).order.sequence, 1u);
    EXPECT_EQ(orders.admit(3, order("c"), kNow).order.sequence, 2u);
    EXPECT_EQ(orders.linkSession(3).session, link.session);
    EXPECT_EQ(orders.linkSession(3).lastSequence, 2u);
}

TEST_F(Stores, AnOrderSentAgainIsTheSameOrder) {
    orders.admit(3, order("a", 12), kNow);
    // The repeat names table 99, but the stored order wins: table 12 and sequence 1 come back and
    // no new number is used. A phone may therefore resend until it hears an answer.
    const auto again = orders.admit(3, order("a", 99), kNow + 5);
    EXPECT_EQ(again.kind, OrderStore::Admission::Kind::Known);
    EXPECT_EQ(again.order.table, 12);
    EXPECT_EQ(again.order.sequence, 1u);
    EXPECT_EQ(orders.linkSession(3).lastSequence, 1u);
    EXPECT_FALSE(again.order.ackedMs);
    orders.markAcked("a", kNow + 7);
    // The answer to a repeat carries the acknowledgement time, so a phone that missed the
    // acknowledgement still learns of it.
    EXPECT_EQ(orders.admit(3, order("a"), kNow).order.ackedMs, kNow + 7);
}

// Order ids are unique across terminals, not within one. The refused order takes no sequence
// number, so terminal 4 stays at 0.
TEST_F(Stores, AnIdOfAnotherTerminalIsRefused) {
    orders.admit(3, order("a"), kNow);
    EXPECT_EQ(orders.admit(4, order("a"), kNow).kind, OrderStore::Admission::Kind::OtherTerminal);
    EXPECT_EQ(orders.linkSession(4).lastSequence, 0u);
}

TEST_F(Stores, WaitingOrdersComeBackInSequenceWithTheirItems) {
    orders.admit(3, order("a"), kNow);
    orders.admit(3, order("b"), kNow);
    orders.admit(3, order("c"), kNow);
    orders.markAcked("b", kNow);
    const auto waiting = orders.waiting(3);
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(waiting[0].id, "a");
    EXPECT_EQ(waiting[1].id, "c");
    // The gap left by the acknowledged "b" is not closed: "c" keeps the number it was given.
    EXPECT_EQ(waiting[1].sequence, 3u);
    // Items come back as they were sent, PLU 15 before 1, not sorted.
    EXPECT_EQ(waiting[1].items, (std::vector<OrderItem>{{15, 2}, {1, 1}}));
    EXPECT_EQ(orders.waitingCounts().at(3), 2);
}

} // namespace

// What came in one pass of the server's loop is stored in one transaction,
// each order judged as if it came alone, in the order they came.
TEST_F(Stores, ABatchAdmitsItsOrdersInTurnAndMarksItsAcknowledgements) {
    // Takes sequence 1 of terminal 3, so that terminal's first order in the batch gets 2.
    orders.admit(3, order("acked-before"), kNow);
    OrderStore::Batch batch;
    batch.orders = {
        {3, order("a")}, {4, order("b")}, {3, order("c")}, {3, order("a")}, {4, order("a")}};
    // An acknowledgement for an id the store doesn't hold is passed over and must not undo the
    // rest of the batch.
    batch.acked = {"acked-before", "unknown-id"};
    const auto admissions = orders.store(batch, kNow + 9);
    using Kind = OrderStore::Admission::Kind;
    ASSERT_EQ(admissions.size(), 5u);
    // The second "a" is Known because the first came earlier in the same batch, and "c" has taken
    // 3 in between. Terminal 4's "a" is refused, and the 2 beside it is the sequence of the stored
    // order, not a new one.
    const std::vector<std::pair<Kind, uint32_t>> expected{
        {Kind::New, 2}, {Kind::New, 1}, {Kind::New, 3}, {Kind::Known, 2}, {Kind::OtherTerminal, 2}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(admissions[i].kind, expected[i].first) << "order " << i;
        EXPECT_EQ(admissions[i].order.sequence, expected[i].second) << "order " << i;
    }
    EXPECT_EQ(orders.admit(3, order("acked-before"), kNow).order.ackedMs, kNow + 9);
    EXPECT_EQ(orders.waiting(3).size(), 2u);
}

TEST_F(Stores, AMenuIsKeptPerTerminalUntilReplacedOrCleared) {
    // The range is 15 to 17 but PLU 16 has no entry: a menu may have gaps, and the range is stored
    // besides the entries.
    const Menu menu{
        15,
        17,
        {{15, QString::fromUtf8("Caf\xc3\xa9 com leite")}, {17, QStringLiteral("PREGO NO PAO")}}};
    views.saveMenu(3, menu);
    views.saveMenu(4, {1, 1, {{1, QStringLiteral("AGUA")}}});
    const Menu loaded = views.load(3).menu();
    EXPECT_EQ(loaded.first, 15);
    EXPECT_EQ(loaded.last, 17);
    ASSERT_EQ(loaded.entries.size(), 2u);
    EXPECT_EQ(loaded.entries[0].plu, 15);
    EXPECT_EQ(loaded.entries[0].name, menu.entries[0].name);
    EXPECT_EQ(loaded.entries[1].name, QStringLiteral("PREGO NO PAO"));

    views.saveMenu(
        3, {20, 20, {{20, QStringLiteral("BIFANA")}}}); // a new upload replaces the old menu
    ASSERT_EQ(views.load(3).menu().entries.size(), 1u);
    EXPECT_EQ(views.load(3).menu().entries[0].plu, 20);
    views.saveMenu(3, Menu{}); // the bar cleared it
    EXPECT_TRUE(views.load(3).menu().entries.empty());
    EXPECT_EQ(views.load(4).menu().entries.size(), 1u) << "another terminal's menu stays";
    EXPECT_TRUE(views.load(5).menu().entries.empty()) << "a terminal never uploaded to";
}

// An entry named with spaces only is trimmed to nothing: kept as an empty
// name, not refused as a missing one.
TEST_F(Stores, AnEntryWithoutANameIsKept) {
    // isEmpty is true for a null string and an empty one alike, so it is the count of two entries
    // that proves the nameless one was kept.
    views.saveMenu(3, {7, 8, {{7, QString()}, {8, QStringLiteral("CAFE")}}});
    const Menu loaded = views.load(3).menu();
    ASSERT_EQ(loaded.entries.size(), 2u);
    EXPECT_TRUE(loaded.entries[0].name.isEmpty());
    EXPECT_EQ(loaded.entries[1].name, QStringLiteral("CAFE"));
}

TEST_F(Stores, OnlyTheLatestMessagesAreKeptOldestFirst) {
    // Seven more than are kept, so texts "0" to "6" are dropped, "7" is the oldest left and sent -
    // 1 the newest.
    const int sent = static_cast<int>(kKeptMessages) + 7;
    for (int i = 0; i < sent; ++i)
        views.addMessage(3, {QString::number(i), kNow + i});
    // The limit is per terminal: this message neither pushes out one of terminal 3's nor is
    // dropped because of them.
    views.addMessage(4, {QStringLiteral("other"), kNow});
    const auto kept = views.load(3).messages();
    ASSERT_EQ(kept.size(), kKeptMessages);
    EXPECT_EQ(kept.front().text, QString::number(sent - static_cast<int>(kKeptMessages)));
    EXPECT_EQ(kept.back().text, QString::number(sent - 1));
    EXPECT_EQ(kept.back().atMs, kNow + sent - 1);
    EXPECT_EQ(views.load(4).messages().size(), 1u);
}
