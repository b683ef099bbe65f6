// The terminals' links as pairings come and go, against a base that never
// answers, so every link sits in a handshake's wait when it is stopped:
// stopping returns at once, and a terminal paired again meanwhile gets its
// new link only once the old one ended, never two at a time.
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"
#include "tools/web_terminal/server/order_store.h"
#include "tools/web_terminal/server/phone_sessions.h"
#include "tools/web_terminal/server/state_database.h"
#include "tools/web_terminal/server/terminal_links.h"
#include "tools/web_terminal/server/view_store.h"

namespace {
constexpr int kWaitMs = 20000; // generous: sanitizers and a loaded machine
}

class TerminalLinksTest : public QObject {
    Q_OBJECT

private:
    test_support::TempDir folder;
    mesnet::sqlite::Database db = web_terminal::openStateDatabase(folder.file("state"));
    web_terminal::OrderStore orders{db};
    web_terminal::ViewStore views{db};
    web_terminal::PhoneSessions phones{[](web_terminal::PhoneConnection&, const QString&) {}};
    // Takes the links' datagrams and answers none.
    QUdpSocket silentBase;

    web_terminal::LinkSettings settings() {
        return {{asio::ip::make_address_v4("127.0.0.1"), silentBase.localPort()},
                test_support::writeTestKeys(folder.file("terminals.keys"), 8)};
    }

private slots:
    void initTestCase() { QVERIFY(silentBase.bind(QHostAddress::LocalHost, 0)); }
    void init() {
        while (silentBase.hasPendingDatagrams())
            silentBase.receiveDatagram();
    }

    void aStoppedLinkEndsWithoutBeingWaitedFor() {
        web_terminal::TerminalLinks links(settings(), orders, views, phones, {});
        for (int32_t terminal = 1; terminal <= 8; ++terminal)
            links.start(terminal);
        // The Registers arrive: every link is in its handshake's wait.
        QTRY_VERIFY_WITH_TIMEOUT(silentBase.hasPendingDatagrams(), kWaitMs);
        links.keepOnly({});
        // Returned with the threads still ending, and none of them running.
        QCOMPARE(links.ending(), std::size_t(8));
        QVERIFY(!links.running(1));
        QTRY_COMPARE_WITH_TIMEOUT(links.ending(), std::size_t(0), kWaitMs);
    }

    void aTerminalPairedAgainGetsItsLinkOnceTheOldOneEnded() {
        web_terminal::TerminalLinks links(settings(), orders, views, phones, {});
        links.start(3);
        QVERIFY(links.running(3));
        QTRY_VERIFY_WITH_TIMEOUT(silentBase.hasPendingDatagrams(), kWaitMs);
        links.keepOnly({});
        links.start(3);
        QCOMPARE(links.ending(), std::size_t(1));
        QVERIFY(!links.running(3));
        QTRY_VERIFY_WITH_TIMEOUT(links.running(3), kWaitMs);
        QCOMPARE(links.ending(), std::size_t(0));
    }
};

QTEST_GUILESS_MAIN(TerminalLinksTest)
#include "tst_terminal_links.moc"
