// The order board's logic without a network: the served marks (latest undone
// first, one set per view, kept across a reopen), the board screens' codes
// and tokens, the follower of the journal (the horizon, new orders once each,
// a journal that fails and comes back), the cards' names and the screens'
// messages.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "link/journal/journal.h"
#include "tests/support/temp_dir.h"
#include "tools/stations/journal_newest.h"
#include "tools/stations/stations_file.h"
#include "tools/stations/stations_history.h"
#include "tools/web_terminal/server/board_marks.h"
#include "tools/web_terminal/server/board_messages.h"
#include "tools/web_terminal/server/board_screens.h"
#include "tools/web_terminal/server/board_view.h"
#include "tools/web_terminal/server/journal_follower.h"
#include "tools/web_terminal/server/phone_crypto.h"
#include "tools/web_terminal/server/state_database.h"
#include "tools/web_terminal/server/web_limits.h"

namespace {

using namespace web_terminal;
using mesnet::journal::JournalOrder;

// Times are milliseconds since the epoch, passed in by the tests themselves; no result here
// depends on when the tests are run.
constexpr int64_t kNow = 1'700'000'000'000;
constexpr int64_t kHour = 3'600'000;

// ---- marks ----

class BoardMarksTest : public testing::Test {
protected:
    // Declared before the marks, which are built on it: members are made in this order and
    // destroyed in the reverse one.
    mesnet::sqlite::Database db = openMemoryStateDatabase();
    BoardMarks marks{db};
};

// Undo goes by when an order was last marked. Order 1 is marked at +0 and again at +2, so it comes
// back before order 2 at +1. The second mark replaces the first instead of adding to it, which is
// why the third undo finds nothing.
TEST_F(BoardMarksTest, UndoTakesBackTheLatestMarkFirstAndAMarkAgainIsTheLatest) {
    marks.serve("", 1, kNow);
    marks.serve("", 2, kNow + 1);
    marks.serve("", 1, kNow + 2); // served again: now the latest
    EXPECT_EQ(marks.served(""), (std::set<int64_t>{1, 2}));
    EXPECT_EQ(marks.undo(""), 1);
    EXPECT_EQ(marks.undo(""), 2);
    EXPECT_EQ(marks.undo(""), std::nullopt);
    EXPECT_TRUE(marks.served("").empty());
}

TEST_F(BoardMarksTest, EachViewHasItsOwnMarks) {
    marks.serve("plu=100-199", 7, kNow);
    marks.serve("", 8, kNow);
    EXPECT_EQ(marks.served("plu=100-199"), std::set<int64_t>{7});
    EXPECT_EQ(marks.served(""), std::set<int64_t>{8});
    // A view without marks has nothing to undo, and asking must not fall back on another view's
    // marks.
    EXPECT_EQ(marks.undo("terminals=1-5"), std::nullopt);
    EXPECT_EQ(marks.undo("plu=100-199"), 7);
    EXPECT_EQ(marks.served(""), std::set<int64_t>{8});
}

TEST_F(BoardMarksTest, RecallListsTheLatestMarksAndAnyOfThemIsTakenBack) {
    for (int64_t order = 1; order <= 4; ++order)
        marks.serve("", order, kNow + order);
    // A mark in another view, there to show that neither the list nor unserve for the empty view
    // can reach it.
    marks.serve("plu=1", 9, kNow);
    // Four orders are marked but three asked for, so the list is 4, 3, 2 and the oldest, order 1,
    // is cut off.
    const auto latest = marks.latest("", 3);
    ASSERT_EQ(latest.size(), 3U);
    EXPECT_EQ(latest[0].order, 4);
    EXPECT_EQ(latest[0].servedMs, kNow + 4);
    EXPECT_EQ(latest[2].order, 2);
    EXPECT_TRUE(marks.unserve("", 2)); // from the middle: undo keeps its order
    EXPECT_FALSE(marks.unserve("", 2));
    EXPECT_FALSE(marks.unserve("", 9)) << "another view's mark";
    // Taking order 2 out of the middle leaves 4 as the latest mark, so this undo returns 4, and 1
    // and 3 remain.
    EXPECT_EQ(marks.undo(""), 4);
    EXPECT_EQ(marks.served(""), (std::set<int64_t>{1, 3}));
}

TEST_F(BoardMarksTest, OldMarksAreForgotten) {
    // Thirty hours old against a limit of twenty-four, so this mark goes and the one made at kNow
    // stays.
    marks.serve("", 1, kNow - 30 * kHour);
    marks.serve("", 2, kNow);
    marks.forgetBefore(kNow - 24 * kHour);
    EXPECT_EQ(marks.served(""), std::set<int64_t>{2});
}

// The inner block closes the first database before the second is opened on the same folder, so the
// mark can only have come from disk.
TEST(BoardMarksOnDisk, SurviveReopeningTheStateDatabase) {
    test_support::TempDir folder;
    {
        auto db = openStateDatabase(folder.path().string());
        BoardMarks(db).serve("", 5, kNow);
    }
    auto db = openStateDatabase(folder.path().string());
    EXPECT_EQ(BoardMarks(db).served(""), std::set<int64_t>{5});
}

// ---- screens ----

class BoardScreensTest : public testing::Test {
protected:
    mesnet::sqlite::Database db = openMemoryStateDatabase();
    BoardScreens screens{db};

    // A screen's pairing attempt with `code`, as the page makes it.
    static PairingAttempt attemptWith(const std::string& code) {
        // Both sides' keys are made here, new for each attempt. The proof binds the code to a
        // transcript of the nonce and both public keys, and the agreed secret is worked out from
        // the server's pair and the screen's public key, so two attempts with one code still
        // differ in transcript and secret.
        const KeyPair server = newKeyPair();
        const KeyPair screen = newKeyPair();
        const std::string transcript = pairingTranscript("nonce", toBase64Url(server.publicKey),
                                                         toBase64Url(screen.publicKey));
        return {transcript, toBase64Url(boardPairProof(codeKey(code), transcript)),
                *agreedSecret(server, screen.publicKey)};
    }
};

TEST_F(BoardScreensTest, ACodePairsOneScreenOnceWhichIsKnownUntilRevoked) {
    const std::string code = screens.makeCode(kNow);
    const auto paired = screens.pair(attemptWith(code), kNow + 1);
    ASSERT_TRUE(std::holds_alternative<BoardScreen>(paired));
    // Refers into `paired`, which must stay alive and unchanged for as long as the screen is used
    // below.
    const BoardScreen& screen = std::get<BoardScreen>(paired);
    EXPECT_TRUE(screens.isActive(screen.id));
    EXPECT_EQ(screens.known(screen.id)->secret, screen.secret);
    // A new attempt with new keys and a correct proof, made one millisecond later, so only the
    // earlier use of the code can be the reason for the refusal.
    const auto again = screens.pair(attemptWith(code), kNow + 2);
    ASSERT_TRUE(std::holds_alternative<Refusal>(again)) << "a code works once";
    EXPECT_EQ(std::get<Refusal>(again).code, refusal::kPairingUsed);
    EXPECT_FALSE(screens.isActive("made-up"));
    // Returns how many screens were revoked. Revoking marks the screen rather than deleting it:
    // isActive turns false while known still finds it.
    EXPECT_EQ(screens.revokeAll(), 1);
    EXPECT_FALSE(screens.isActive(screen.id));
    // Kept, so that its next hello can be told so, sealed.
    EXPECT_TRUE(screens.known(screen.id)->revoked);
}

TEST_F(BoardScreensTest, APhonesProofOrACodeVoidedPairsNoScreen) {
    const std::string code = screens.makeCode(kNow);
    PairingAttempt asPhone = attemptWith(code);
    // The code and transcript are right, but the proof is made with the phones' function instead
    // of the boards'. It has to be refused, so that a proof made for pairing a phone cannot be
    // used to pair a screen.
    asPhone.proof = toBase64Url(pairProof(codeKey(code), asPhone.transcript));
    const auto refused = screens.pair(asPhone, kNow);
    ASSERT_TRUE(std::holds_alternative<Refusal>(refused));
    EXPECT_EQ(std::get<Refusal>(refused).code, refusal::kPairingUsed);
    screens.voidCode(code); // it crossed the network in the clear
    // This attempt has the boards' own kind of proof and comes at the very time the code was made,
    // so neither a wrong proof nor expiry explains the refusal.
    EXPECT_TRUE(std::holds_alternative<Refusal>(screens.pair(attemptWith(code), kNow)));
}

// The end of a code's life is exclusive: at exactly kNow + life it has already expired. The second
// attempt is dated back to kNow, well within the life, and is still refused as used, so the late
// attempt consumed the code.
TEST_F(BoardScreensTest, AnExpiredCodePairsNothingAndIsUsedUp) {
    const int64_t life = std::chrono::milliseconds(kPairingCodeLife).count();
    const std::string code = screens.makeCode(kNow);
    const auto expired = screens.pair(attemptWith(code), kNow + life);
    ASSERT_TRUE(std::holds_alternative<Refusal>(expired));
    EXPECT_EQ(std::get<Refusal>(expired).code, refusal::kPairingExpired);
    // std::get throws if the attempt paired after all, which fails the test just as a wrong code
    // would.
    EXPECT_EQ(std::get<Refusal>(screens.pair(attemptWith(code), kNow)).code, refusal::kPairingUsed);
}

// ---- following the journal ----

JournalOrder orderOf(int64_t id, int64_t receivedMs, int32_t table = 4) {
    // An order as read back from the journal, built by hand for the tests of cards that need no
    // database. Its one item has no name, which is what std::nullopt stands for.
    JournalOrder order;
    order.id = id;
    order.terminal = 3;
    order.receivedMs = receivedMs;
    order.body.parts[mesnet::protocol::kTableNumber] = table;
    order.body.items = {{15, 2}};
    order.itemNames = {std::nullopt};
    return order;
}

// A journal the base writes in the test, and the board's follower of it in
// simulated steady time.
class FollowerTest : public testing::Test {
protected:
    // Makes the journal at `path`, or opens the one already there. When the files are to be
    // replaced, moveAway must come first, since it also lets go of the earlier writer.
    void open() {
        mesnet::journal::JournalOptions options{path};
        options.sync = mesnet::journal::Sync::Normal;
        writer = std::make_unique<mesnet::journal::Journal>(options);
    }
    // An order of table `table` received at `receivedMs`.
    void accept(int32_t table, int64_t receivedMs) {
        // Each call takes the next sequence number, so no two orders of this peer share one. The
        // journal gives the ids the tests compare: after a journal is made anew the sequence runs
        // on while the ids start again at 1.
        mesnet::journal::AcceptedOrder order;
        order.peer = {3, 100};
        order.sequence = ++sequence;
        order.body.parts[mesnet::protocol::kTableNumber] = table;
        order.body.items = {{15, 2}};
        order.body.parts[mesnet::protocol::kItemCount] = 1;
        writer->accept(std::vector{order},
                       mesnet::journal::Clock::time_point{std::chrono::milliseconds(receivedMs)});
    }
    // The journal's files moved away, the base stopped first.
    void moveAway(const std::string& to) {
        // The writer has to be closed before its files are renamed. SQLite's -wal and -shm files
        // belong to the database beside them and are not always there, so they are moved with it
        // when they exist; left behind, they would lie next to the next database made at this
        // path.
        writer.reset();
        for (const char* suffix : {"", "-wal", "-shm"})
            if (std::filesystem::exists(path + suffix))
                std::filesystem::rename(path + suffix, to + suffix);
    }
    // Wall time is given by each test, while the steady time stays at its starting value
    // throughout, so no poll waits on real time.
    JournalFollower::Step poll(int64_t nowMs) { return follower.poll(nowMs, steady); }

    static std::vector<int64_t> ids(const std::vector<BoardCard>& cards) {
        std::vector<int64_t> out;
        for (const BoardCard& card : cards)
            out.push_back(card.id);
        return out;
    }
    static std::vector<int32_t> tables(const std::vector<BoardCard>& cards) {
        std::vector<int32_t> out;
        for (const BoardCard& card : cards)
            out.push_back(card.table);
        return out;
    }

    // The order of these members matters: the path needs the folder, the reader needs the path and
    // the follower needs the reader. In reverse, the journal is closed before the folder goes. No
    // journal exists yet when the follower is made; a test calls open() for that.
    test_support::TempDir folder;
    const std::string path = folder.file("orders.sqlite3");
    std::unique_ptr<mesnet::journal::Journal> writer;
    uint32_t sequence = 0;
    mesnet::journal::JournalFollower journal{path};
    JournalFollower follower{journal, 12 * kHour};
    JournalFollower::Clock::time_point steady{};
};

// With a horizon of twelve hours, order 1 at thirteen hours old is left out of the first poll and
// order 2 at one hour is taken. Later polls give only what was added since, while cards() keeps
// everything still on the board.
TEST_F(FollowerTest, StartsWithTheHorizonThenTakesEachNewOrderOnce) {
    open();
    accept(1, kNow - 13 * kHour);
    accept(2, kNow - kHour);
    EXPECT_EQ(ids(poll(kNow).added), std::vector<int64_t>{2});
    EXPECT_TRUE(poll(kNow + 150).added.empty());
    accept(3, kNow + 200);
    EXPECT_TRUE(journal.due(steady)) << "the commit wakes it";
    EXPECT_EQ(ids(poll(kNow + 300).added), std::vector<int64_t>{3});
    EXPECT_EQ(ids(follower.cards()), (std::vector<int64_t>{2, 3}));
    // Must hold before the next check means anything: it shows that findCard does find a card that
    // is there.
    ASSERT_NE(findCard(follower.cards(), 3), nullptr);
    EXPECT_EQ(findCard(follower.cards(), 1), nullptr);
}

// Nothing is written between the two polls. Order 1 is eleven hours old at the first and thirteen
// at the second, so the passing of time alone takes it off and has to be reported as a change of
// the cards.
TEST_F(FollowerTest, OrdersPastTheHorizonLeaveTheBoard) {
    open();
    accept(1, kNow - 11 * kHour);
    accept(2, kNow);
    poll(kNow);
    EXPECT_TRUE(poll(kNow + 2 * kHour).cardsChanged);
    EXPECT_EQ(ids(follower.cards()), std::vector<int64_t>{2});
}

TEST_F(FollowerTest, AJournalThatFailsIsToldOnceAndFollowedAgainWithNothingLost) {
    open();
    accept(1, kNow);
    poll(kNow);
    moveAway(folder.file("away"));
    // The failed poll reports a change of the problem, whose text is then read from the follower
    // itself. A second failure for the same reason reports no change, so a caller that tells of
    // changes does not repeat itself.
    const auto failed = poll(kNow + 150);
    EXPECT_TRUE(failed.problemChanged);
    EXPECT_NE(follower.problem().find("no journal"), std::string::npos) << follower.problem();
    EXPECT_FALSE(poll(kNow + 450).problemChanged) << "the same reason is told once";
    // Puts the very same files back, so what the follower meets next is the journal it already
    // knew and not a new one.
    for (const char* suffix : {"", "-wal", "-shm"})
        if (std::filesystem::exists(folder.file("away") + suffix))
            std::filesystem::rename(folder.file("away") + suffix, path + suffix);
    open();
    accept(2, kNow + 400);
    const auto back = poll(kNow + 600);
    EXPECT_TRUE(back.problemChanged);
    // Because it is the same journal, the follower goes on from its old place: order 1 stays on
    // the board without being added again, and only order 2, accepted after the return, is new.
    EXPECT_FALSE(back.fresh);
    EXPECT_TRUE(follower.problem().empty());
    EXPECT_EQ(ids(back.added), std::vector<int64_t>{2});
    EXPECT_EQ(ids(follower.cards()), (std::vector<int64_t>{1, 2}));
}

// The board parts an order as the printers do: by the stations the shared
// history holds for it, even when the file changed before the board read it.
TEST_F(FollowerTest, ItemsTakeTheStationsTheHistoryHoldsForTheirOrder) {
    // Each version of the stations file is written under another name and renamed into place, so a
    // reader sees either the old file or the new one and never half of one.
    const std::string stationsFile = folder.file("stations.conf");
    const auto write = [&](const char* text) {
        std::ofstream(stationsFile + ".new") << text;
        std::filesystem::rename(stationsFile + ".new", stationsFile);
    };
    write("bar = 1-99\ncozinha = 100-199\ndefault = cozinha\n");
    // The table as it stood at the start. The board keeps it to fall back on when the history
    // cannot be read, as the end of this test needs.
    const auto house =
        std::get<stations::StationTable>(stations::readStationsFile(stationsFile, false));
    open();
    const std::string historyFile = stations::historyPathBeside(path);
    stations::StationsHistory boardHistory(historyFile, stationsFile,
                                           stations::newestOrderIn(journal));
    JournalFollower board{journal, 12 * kHour, house, &boardHistory};
    // A printer: another program with its own reading of the journal.
    mesnet::journal::JournalFollower printerJournal{path};
    stations::StationsHistory printer(historyFile, stationsFile,
                                      stations::newestOrderIn(printerJournal));
    // Gives the text "no card" for an order not on the board, so a missing card shows up as a
    // readable mismatch instead of a null pointer being followed.
    const auto stationOf = [&](int64_t id) {
        const BoardCard* card = findCard(board.cards(), id);
        return card ? card->items.at(0).station : "no card";
    };
    // The history is asked by the journal's identity as plain bytes. Without an identity the key
    // is empty.
    const std::vector<uint8_t> key = [&] {
        const auto identity = printerJournal.end().journal;
        return identity ? std::vector<uint8_t>(identity->begin(), identity->end())
                        : std::vector<uint8_t>();
    }();

    // Every order of this fixture has the one item PLU 15, which the first file gives to bar
    // (1-99).
    accept(1, kNow);
    board.poll(kNow, steady);
    EXPECT_EQ(stationOf(1), "bar");
    accept(2, kNow + 1);
    write("bar = 1-9\ncozinha = 10-199\ndefault = cozinha\n"); // PLU 15 to the kitchen
    // The printer asks first, after the file has changed, so it is the one that meets the new
    // table. Order 2 was accepted before the change and must keep the old one, and the board,
    // polling later through its own history object, has to come to the same answer.
    ASSERT_NE(printer.tableFor(key, 2), nullptr);
    EXPECT_EQ(printer.tableFor(key, 2)->stationOf(15), "bar") << "order 2 was there";
    board.poll(kNow + 2, steady);
    EXPECT_EQ(stationOf(2), "bar") << "as the printer parted it";
    // The first order accepted after the change: PLU 15 now falls in 10-199, so it goes to
    // cozinha.
    accept(3, kNow + 3);
    board.poll(kNow + 4, steady);
    EXPECT_EQ(stationOf(3), "cozinha");

    // A history that cannot be read: the board still shows the order, by
    // the file as read at start, and says why on standard error.
    std::ofstream(historyFile, std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
    accept(4, kNow + 5);
    // Captures only what this one poll writes, so the message found below must come from it.
    testing::internal::CaptureStderr();
    board.poll(kNow + 6, steady);
    const std::string said = testing::internal::GetCapturedStderr();
    // PLU 15 is bar in the table read at the start and cozinha in the file as it stands now, so
    // "bar" shows which of the two was used.
    EXPECT_EQ(stationOf(4), "bar");
    EXPECT_NE(said.find(historyFile), std::string::npos) << said;
}

// The missing journal is reported as a problem, not thrown. Once it exists, the next poll reads it
// with the horizon as a first poll would, so an order already an hour old is still taken.
TEST_F(FollowerTest, AJournalMissingAtTheStartIsReadOnceItIsThere) {
    EXPECT_TRUE(poll(kNow).problemChanged);
    open();
    accept(1, kNow - kHour);
    EXPECT_EQ(ids(poll(kNow + 150).added), std::vector<int64_t>{1});
}

// The new journal's ids 1 to 5 overlap the old one's 1 to 3, so a follower that only looked for
// ids above 3 would miss three orders. The step is marked fresh to say that its cards replace the
// earlier ones, and the tables, 11 to 15 against 1 to 3, prove whose cards are on the board.
TEST_F(FollowerTest, AJournalMadeAnewReplacesTheCardsWithEachOfItsOrdersOnce) {
    open();
    for (int32_t table = 1; table <= 3; ++table)
        accept(table, kNow - kHour + table);
    EXPECT_EQ(poll(kNow).added.size(), 3u);
    moveAway(folder.file("damaged"));
    open();
    for (int32_t table = 11; table <= 15; ++table)
        accept(table, kNow + table);
    const auto step = poll(kNow + 100);
    EXPECT_TRUE(step.fresh);
    EXPECT_EQ(ids(step.added), (std::vector<int64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(tables(follower.cards()), (std::vector<int32_t>{11, 12, 13, 14, 15}));
    EXPECT_TRUE(poll(kNow + 200).added.empty()) << "once";
}

// ---- cards and messages ----

TEST(BoardCard, NamesAreCodePage1252MadeUtf8WithoutPaddingAndNoneWhereThePluHadNone) {
    // The name is twelve bytes in code page 1252, copied without a terminator over a field already
    // filled with spaces, so the rest stays as padding that the card must drop. Each accented
    // letter becomes two bytes in UTF-8.
    JournalOrder order = orderOf(9, kNow, 12);
    order.body.items = {{2, 3}, {99, 1}};
    mesnet::protocol::Name name;
    name.fill(' ');
    const std::string agua = "\xC1GUA COM G\xC1S"; // "ÁGUA COM GÁS" in code page 1252
    agua.copy(name.data(), name.size());
    order.itemNames = {name, std::nullopt};
    const BoardCard card = cardOf(order);
    EXPECT_EQ(card.table, 12);
    ASSERT_EQ(card.items.size(), 2u);
    EXPECT_EQ(card.items[0].name, "ÁGUA COM GÁS");
    EXPECT_EQ(card.items[0].quantity, 3);
    EXPECT_EQ(card.items[1].name, "");
    const QByteArray json = board_reply::added({card});
    EXPECT_TRUE(json.contains(R"("name":"ÁGUA COM GÁS")")) << json.toStdString();
    // Two items but one "name" key: an item without a name has the field left out of the JSON, not
    // sent empty.
    EXPECT_EQ(json.count("\"name\""), 1) << "no name where the PLU had none";
}

TEST(BoardCard, EachItemCarriesItsStationWhenTheBarHasStations) {
    const auto house = std::get<stations::StationTable>(
        stations::parseStations("bar = 1-99\ncozinha = 100-199\ndefault = cozinha\n"));
    JournalOrder order = orderOf(9, kNow, 12);
    // PLU 2 lies in 1-99 and 150 in 100-199, while 0 is in neither range and so goes to the
    // default station.
    order.body.items = {{2, 1}, {150, 2}, {0, 1}};
    const BoardCard card = cardOf(order, house);
    ASSERT_EQ(card.items.size(), 3u);
    EXPECT_EQ(card.items[0].station, "bar");
    EXPECT_EQ(card.items[1].station, "cozinha");
    EXPECT_EQ(card.items[2].station, "cozinha") << "a PLU no station claims";
    const QByteArray json = board_reply::added({card});
    EXPECT_TRUE(json.contains(R"("plu":2,"quantity":1,"station":"bar")")) << json.toStdString();
    // The same order made into a card without a station table, so the field has to be absent from
    // the message altogether.
    EXPECT_FALSE(board_reply::added({cardOf(order)}).contains("station"))
        << "no station where the bar has none";
}

struct BoardMessageCase {
    const char* text;
    const char* error; // empty: taken
};

class BoardMessageTest : public testing::TestWithParam<BoardMessageCase> {};

// An empty expected error means the text must parse into a request. Otherwise there must be no
// request, and the error's code, not its wording, is compared.
TEST_P(BoardMessageTest, IsTakenOrRefusedWithItsCode) {
    const ParsedBoardMessage parsed = parseBoardMessage(GetParam().text);
    const std::string expected = GetParam().error;
    if (expected.empty()) {
        EXPECT_TRUE(parsed.request) << parsed.error.reason;
        return;
    }
    ASSERT_FALSE(parsed.request) << GetParam().text;
    EXPECT_EQ(parsed.error.code, expected) << parsed.error.reason;
}

// A complete hello except for its closing brace. Adjacent literals are joined, so a case adds
// either "}" alone or one more field and the brace.
#define HELLO R"({"type":"hello","version":2,"screen":"s","nonce":"n","proof":"p")"
// The version is judged before the fields: a pair of version 1 with every field present gets
// pair-again, a hello of version 2 without its proof gets bad-field. Ids must be whole numbers
// from 1 up, so 0, 1.5, -7 and the string "7" are refused.
INSTANTIATE_TEST_SUITE_P(
    Board, BoardMessageTest,
    testing::Values(
        BoardMessageCase{HELLO R"(,"view":"plu=1-5"})", ""}, BoardMessageCase{HELLO "}", ""},
        BoardMessageCase{R"({"type":"pair","version":2,"key":"k","proof":"p"})", ""},
        // The earlier contract's hellos: a token, a code or the manager's secret in the clear.
        BoardMessageCase{R"({"type":"hello","token":"abc","view":"plu=1-5"})", "pair-again"},
        BoardMessageCase{R"({"type":"hello","code":"abc"})", "pair-again"},
        BoardMessageCase{R"({"type":"hello","manager":"s"})", "pair-again"},
        BoardMessageCase{R"({"type":"pair","version":1,"key":"k","proof":"p"})", "pair-again"},
        BoardMessageCase{R"({"type":"hello","version":2,"screen":"s","nonce":"n"})", "bad-field"},
        BoardMessageCase{R"({"type":"hello","version":2,"screen":"a b","nonce":"n","proof":"p"})",
                         "bad-field"},
        BoardMessageCase{HELLO R"(,"view":3})", "bad-field"},
        BoardMessageCase{HELLO R"(,"view":"terminals=abc"})", "bad-field"},
        BoardMessageCase{R"({"type":"serve","id":42})", ""},
        BoardMessageCase{R"({"type":"serve","id":1.5})", "bad-field"},
        BoardMessageCase{R"({"type":"serve","id":0})", "bad-field"},
        BoardMessageCase{R"({"type":"serve"})", "bad-field"},
        BoardMessageCase{R"({"type":"undo"})", ""}, BoardMessageCase{R"({"type":"recall"})", ""},
        BoardMessageCase{R"({"type":"restore","id":7})", ""},
        BoardMessageCase{R"({"type":"restore","id":"7"})", "bad-field"},
        BoardMessageCase{R"({"type":"ready","id":7})", ""},
        BoardMessageCase{R"({"type":"ready","id":-7})", "bad-field"},
        BoardMessageCase{R"({"type":"ping"})", ""},
        BoardMessageCase{R"({"type":"order"})", "unknown-type"},
        BoardMessageCase{R"([1,2])", "not-json"}, BoardMessageCase{"not json", "not-json"}));
#undef HELLO

// The code is handed out even though the message is refused, so that the caller can void it. An
// old token is not a code and gives an empty string.
TEST(BoardMessage, AnEarlierHelloGivesTheCodeItSentInTheClear) {
    EXPECT_EQ(parseBoardMessage(R"({"type":"hello","code":"abc"})").codeInTheClear, "abc");
    EXPECT_EQ(parseBoardMessage(R"({"type":"hello","token":"abc"})").codeInTheClear, "");
}

// ---- views ----

struct ViewCase {
    const char* text;
    const char* normal; // nullptr: not a view
};

class BoardViewTest : public testing::TestWithParam<ViewCase> {};

// Marks are kept by the text of the view, so two spellings of one view must come out the same or
// each would have its own marks.
TEST_P(BoardViewTest, IsWrittenOneWayOrRefused) {
    const auto normal = normalView(GetParam().text);
    // A null `normal` cannot be made into a string, hence the branch. The dereference in the
    // failure message runs only when the comparison fails, and then there is a value.
    if (!GetParam().normal)
        EXPECT_EQ(normal, std::nullopt) << *normal;
    else
        EXPECT_EQ(normal, std::optional<std::string>(GetParam().normal));
}

// Ranges are sorted, and those that overlap or touch are joined: 8,1-5,4-6 becomes 1-6,8. Fields
// come out with terminals before plu whatever order they were given in. Terminals start at 1, a
// PLU may be as large as 2147483647, and a backward range, an empty part, a space or a repeated
// field refuses the whole view.
INSTANTIATE_TEST_SUITE_P(
    Board, BoardViewTest,
    testing::Values(ViewCase{"", ""}, ViewCase{"terminals=1-3", "terminals=1-3"},
                    ViewCase{"terminals=1,2,3", "terminals=1-3"},
                    ViewCase{"terminals=3,1-2", "terminals=1-3"},
                    ViewCase{"terminals=8,1-5,4-6", "terminals=1-6,8"},
                    ViewCase{"terminals=5-5", "terminals=5"},
                    ViewCase{"plu=100-199&terminals=2", "terminals=2&plu=100-199"},
                    ViewCase{"plu=2147483647", "plu=2147483647"},
                    ViewCase{"terminals=abc", nullptr}, ViewCase{"plu=5-", nullptr},
                    ViewCase{"plu=-5", nullptr}, ViewCase{"terminals=", nullptr},
                    ViewCase{"terminals=1,,2", nullptr}, ViewCase{"terminals=5-1", nullptr},
                    ViewCase{"terminals=0", nullptr}, ViewCase{"plu=2147483648", nullptr},
                    ViewCase{"terminals= 1", nullptr}, ViewCase{"terminals=1&terminals=2", nullptr},
                    ViewCase{"terminal=1", nullptr}, ViewCase{"terminals", nullptr},
                    ViewCase{"terminals=1&", nullptr}));

// The station comes before the other fields in the written form. Capitals, spaces and a leading
// digit are refused in its name, and so is a second station.
INSTANTIATE_TEST_SUITE_P(Stations, BoardViewTest,
                         testing::Values(ViewCase{"station=cozinha", "station=cozinha"},
                                         ViewCase{"plu=5,1-4&station=bar&terminals=2",
                                                  "station=bar&terminals=2&plu=1-5"},
                                         ViewCase{"station=", nullptr},
                                         ViewCase{"station=Cozinha", nullptr},
                                         ViewCase{"station=coz inha", nullptr},
                                         ViewCase{"station=1bar", nullptr},
                                         ViewCase{"station=bar&station=bar", nullptr}));

// Views are given here in their written form. One without a station, the empty view included,
// gives an empty name.
TEST(BoardView, NamesItsStation) {
    EXPECT_EQ(viewStation("station=grelha-2&terminals=1"), "grelha-2");
    EXPECT_EQ(viewStation("station=bar"), "bar");
    EXPECT_EQ(viewStation("terminals=1&plu=5"), "");
    EXPECT_EQ(viewStation(""), "");
}

} // namespace
