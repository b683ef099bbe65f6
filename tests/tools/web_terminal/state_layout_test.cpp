// The state file's layout: a file of the builds before the layout had a
// version (tests/fixtures/web-terminal-before-layouts.sql) opens under this
// code with its pairings, waiting orders, link sessions, menus, messages and
// board marks intact, and its token-paired board screens gone (they pair
// again); a file of a newer layout is refused with the reason, untouched.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"
#include "tools/web_terminal/server/board_marks.h"
#include "tools/web_terminal/server/board_screens.h"
#include "tools/web_terminal/server/order_store.h"
#include "tools/web_terminal/server/pairing_store.h"
#include "tools/web_terminal/server/state_database.h"
#include "tools/web_terminal/server/view_store.h"

namespace {

using namespace web_terminal;
using mesnet::sqlite::Database;
using mesnet::sqlite::Statement;

// Writes a state file from SQL text, opens it with openStateDatabase and reads the result back
// through the stores and by plain queries. The layout number is SQLite's user_version, which
// layoutOf reads. An older file must come out at kStateLayout with its contents kept, a second
// opening must alter nothing, and a newer file must be refused without a write. Each test has a
// folder of its own, and the file must be written there before it is opened.
int64_t layoutOf(Database& db) {
    Statement version(db, "PRAGMA user_version");
    version.step();
    return version.integer(0);
}

// The table name is joined into the SQL as it stands, so a caller may add a WHERE clause to it, as
// the last test does. Pass only fixed text.
int64_t countOf(Database& db, const std::string& table) {
    Statement count(db, "SELECT count(*) FROM " + table);
    count.step();
    return count.integer(0);
}

class StateLayout : public testing::Test {
protected:
    // The state file made from `sql`, in the folder the server would use.
    void writeState(const std::string& sql) {
        // The connection is local, so it is gone before the test opens the same file through
        // openStateDatabase.
        Database db(folder.file(kStateFileName), Database::Mode::ReadWrite);
        db.exec(sql);
    }
    static std::string fixture() {
        // If the fixture can't be read the text is empty and the database gets no rows; the tests
        // that use it then fail on their counts.
        std::ifstream file(STATE_BEFORE_LAYOUTS);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    test_support::TempDir folder;
};

TEST_F(StateLayout, AFileFromBeforeLayoutsKeepsWhatItHeld) {
    writeState(fixture());
    Database db = openStateDatabase(folder.path().string());
    EXPECT_EQ(layoutOf(db), kStateLayout);

    PairingStore pairings(db);
    const auto active = pairings.allActive();
    ASSERT_EQ(active.size(), 2U);
    EXPECT_EQ(active[0].phone, "phone-3");
    EXPECT_TRUE(active[0].agreed);
    EXPECT_EQ(active[0].heardMs, 1700000005000);
    EXPECT_EQ(active[0].secret, Bytes(32, 3));
    EXPECT_EQ(active[1].phone, "phone-4");
    EXPECT_FALSE(active[1].agreed) << "paired under the earlier contract: asked to pair again";
    // A revoked phone is missing from allActive but can still be looked up with known.
    EXPECT_TRUE(pairings.known("phone-5")->revoked);
    EXPECT_TRUE(pairings.hasManagerSecret());
    EXPECT_EQ(countOf(db, "pairing_codes"), 1);

    OrderStore orders(db);
    const LinkSession session = orders.linkSession(3);
    EXPECT_EQ(session.session, 77U);
    // The last sequence must survive along with the waiting orders: the next order is numbered
    // from it, and a lost value would give out a number twice.
    EXPECT_EQ(session.lastSequence, 3U);
    EXPECT_EQ(session.lastRegister, 9U);
    const auto waiting = orders.waiting(3);
    ASSERT_EQ(waiting.size(), 2U);
    EXPECT_EQ(waiting[0].id, "order-2");
    EXPECT_EQ(waiting[0].sequence, 2U);
    EXPECT_EQ(waiting[1].id, "order-3");
    ASSERT_EQ(waiting[1].items.size(), 1U);
    EXPECT_EQ(waiting[1].items[0].plu, 42);

    const TerminalView view = ViewStore(db).load(3);
    EXPECT_EQ(view.menu().entries.size(), 2U);
    ASSERT_EQ(view.messages().size(), 1U);
    EXPECT_EQ(view.messages()[0].text, QString("Acabou o prego"));

    BoardMarks marks(db);
    // Marks are kept apart by view, so 41 and 42 each appear only under the view they were made
    // in.
    EXPECT_EQ(marks.served(""), std::set<int64_t>{41});
    EXPECT_EQ(marks.served("plu=100-199"), std::set<int64_t>{42});
    // Their tokens crossed the network in every hello: those screens pair again.
    EXPECT_EQ(countOf(db, "board_screens"), 0);
    EXPECT_EQ(countOf(db, "board_codes"), 0);
}

TEST_F(StateLayout, OpeningAgainChangesNothing) {
    writeState(fixture());
    // The returned database is dropped at once, so the next line opens a file already brought to
    // the current layout. Upgrade steps run a second time could lose or double what the stores
    // hold.
    openStateDatabase(folder.path().string());
    Database db = openStateDatabase(folder.path().string());
    EXPECT_EQ(layoutOf(db), kStateLayout);
    EXPECT_EQ(OrderStore(db).waiting(3).size(), 2U);
    EXPECT_EQ(BoardMarks(db).served(""), std::set<int64_t>{41});
}

TEST_F(StateLayout, ANewerLayoutIsRefusedAndLeftAsItIs) {
    writeState("CREATE TABLE future(x); PRAGMA user_version = " + std::to_string(kStateLayout + 1) +
               ";");
    // Caught by hand because the message is checked too. FAIL returns from the test and throws
    // nothing, so it can't land in the catch below.
    try {
        openStateDatabase(folder.path().string());
        FAIL() << "a newer layout was opened";
    } catch (const std::runtime_error& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("layout " + std::to_string(kStateLayout + 1) + " is newer"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(kStateFileName), std::string::npos) << text;
    }
    // Opened read-only so that this check can't itself change the file it inspects.
    Database db(folder.file(kStateFileName), Database::Mode::ReadOnly);
    EXPECT_EQ(layoutOf(db), kStateLayout + 1);
    // The refusal must come before any table is created: a pairings table here would mean the
    // newer file had been written to.
    EXPECT_EQ(countOf(db, "sqlite_master WHERE name = 'pairings'"), 0);
}

} // namespace
