// This release's programs started on the state release 1.0's programs left
// behind (tests/fixtures/release-1.0, its README says how it was made): a
// journal of layout 1 with terminal 3's two orders taken and terminal 4's
// two waiting, with phone 5's first order waiting too; the web terminal's
// state with phone 5 paired and its next two orders queued, never
// acknowledged; the key file of terminals 3, 4 and 5.
//
// Nothing may be lost and nothing taken twice: the base takes terminal 4's
// two orders and the phone's three, once each, and none of terminal 3's;
// the tools read the old files and the upgraded journal alike.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QWebSocket>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/journal/order_log.h"
#include "link/sqlite/sqlite.h"
#include "tests/link/standin/crash/child_process.h"
#include "tests/link/standin/station/wait_until.h"
#include "tests/support/free_port.h"
#include "tests/support/phone_protocol.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tools/web_terminal/server/secrets.h"

namespace {

namespace fs = std::filesystem;
using crash_test::ChildProcess;
using namespace std::chrono_literals;

constexpr auto kTimeout = 30000ms;

// A loopback TCP port that nothing listened on a moment ago.
uint16_t freeTcpPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool hasLine(const std::vector<std::string>& lines, const std::string& wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

long countLines(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

class Upgrade : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"orders.sqlite3", "terminals.keys"})
            fs::copy_file(fs::path(RELEASE_1_0_FIXTURES) / name, folder.file(name));
        fs::create_directory(folder.file("web-terminal"));
        for (const char* name : {"web-terminal.sqlite3", "web-terminal.sqlite3-wal"})
            fs::copy_file(fs::path(RELEASE_1_0_FIXTURES) / name,
                          folder.file(std::string("web-terminal/") + name));
        // Git keeps no modes; the programs refuse a key file others may read.
        ::chmod(keys.c_str(), 0600);
        ::chmod(folder.file("web-terminal").c_str(), 0700);
        environment = {{"MESNET_BASE", std::to_string(port)},
                       {"MESNET_JOURNAL", journal},
                       {"MESNET_KEYS", keys}};
    }

    std::unique_ptr<ChildProcess> startBase() {
        auto base =
            std::make_unique<ChildProcess>(LINK_DRIVER, std::vector<std::string>{}, environment);
        EXPECT_TRUE(
            base->out().waitFor([](const auto& l) { return hasLine(l, "ready"); }, kTimeout))
            << base->err().text();
        return base;
    }

    ProgramRun run(const std::string& program, const std::vector<std::string>& args) {
        std::map<std::string, std::optional<std::string>> variables;
        for (const auto& [name, value] : environment)
            variables[name] = value;
        return runProgram(program, args, variables);
    }

    test_support::TempDir folder;
    uint16_t port = mesnet::net::freeLoopbackPort();
    std::string journal = folder.file("orders.sqlite3");
    std::string keys = folder.file("terminals.keys");
    std::map<std::string, std::string> environment;
};

TEST_F(Upgrade, ToolsReadTheOldFiles) {
    const ProgramRun waiting = run(ORDER_JOURNAL, {"waiting", "--journal", journal});
    EXPECT_EQ(waiting.status, 0) << waiting.err;
    EXPECT_NE(waiting.out.find("terminal 4"), std::string::npos) << waiting.out;
    EXPECT_NE(waiting.out.find("terminal 5"), std::string::npos) << waiting.out;
    EXPECT_EQ(waiting.out.find("terminal 3"), std::string::npos) << waiting.out;

    const ProgramRun keyList = run(TERMINAL_KEYS, {"list"});
    EXPECT_EQ(keyList.status, 0) << keyList.err;
    EXPECT_EQ(keyList.out, "3\n4\n5\n");

    const ProgramRun phones = run(WEB_TERMINAL, {"list", "--state", folder.file("web-terminal")});
    EXPECT_EQ(phones.status, 0) << phones.err;
    EXPECT_NE(phones.out.find("terminal 5"), std::string::npos) << phones.out << phones.err;
}

TEST_F(Upgrade, EveryOrderReachesTheBarOnce) {
    auto base = startBase();
    // Terminal 4's two waiting orders and the phone's first, as the journal
    // of 1.0 held them; none of terminal 3's, taken under 1.0.
    ASSERT_TRUE(
        base->out().waitFor([](const auto& l) { return countLines(l, "taken ") >= 3; }, kTimeout))
        << base->out().text() << base->err().text();

    // The web terminal sends the phone's two orders it had queued.
    ChildProcess server(WEB_TERMINAL,
                        {"serve", "--listen", "127.0.0.1:" + std::to_string(freeTcpPort()),
                         "--base", "127.0.0.1:" + std::to_string(port), "--keys", keys, "--state",
                         folder.file("web-terminal")},
                        environment);
    ASSERT_TRUE(
        base->out().waitFor([](const auto& l) { return countLines(l, "taken 5 ") >= 3; }, kTimeout))
        << base->out().text() << server.err().text();

    // A terminal of this release orders with the key 1.0 gave it.
    const ProgramRun order = run(TERMINAL_SIM, {"order", "--terminal", "3", "--table", "30",
                                                "--item", "4x1", "--part7", "3"});
    EXPECT_EQ(order.status, 0) << order.out << order.err;
    ASSERT_TRUE(
        base->out().waitFor([](const auto& l) { return hasLine(l, "taken 3 3"); }, kTimeout))
        << base->out().text();

    mesnet::journal::OrderLog log(journal);
    EXPECT_TRUE(station_test::waitUntil([&] { return log.waiting().empty(); }, kTimeout));
    server.signal(SIGTERM);
    EXPECT_TRUE(server.waitExit(kTimeout));
    base->write("quit");
    ASSERT_TRUE(base->waitExit(kTimeout));
    base->out().waitClosed(kTimeout);

    const auto lines = base->out().lines();
    EXPECT_EQ(countLines(lines, "taken 3 1"), 0) << "taken under 1.0, taken again";
    EXPECT_EQ(countLines(lines, "taken 3 2"), 0) << "taken under 1.0, taken again";
    EXPECT_EQ(countLines(lines, "taken 4 1"), 1);
    EXPECT_EQ(countLines(lines, "taken 4 2"), 1);
    EXPECT_EQ(countLines(lines, "taken 5 "), 3) << "the phone's three orders, once each";
    EXPECT_EQ(countLines(lines, "taken "), 6) << base->out().text();

    // The journal holds every order: 1.0's five, the two queued on the web
    // terminal and the new one, all taken.
    const auto orders = log.orders();
    EXPECT_EQ(orders.size(), 8u);
    for (const auto& o : orders)
        EXPECT_TRUE(o.takenMs) << "order " << o.id << " of terminal " << o.terminal;

    // The printer starts its record after the newest order: it prints none
    // of the old ones again.
    const ProgramRun printer = run(ORDER_PRINTER, {"status", "--journal", journal, "--state",
                                                   folder.file("order-printer.sqlite3")});
    EXPECT_EQ(printer.status, 0) << printer.err;
    EXPECT_EQ(printer.out, "no state yet: nothing printed yet\n");
}

// Phone 5, paired under 1.0 (its secret crossed the network then), calls
// the upgraded server as the page of this release does with what it kept: a
// hello of this contract under the old secret. The server tells it once,
// sealed under that secret so the page can trust it, to pair again (the page
// then says so in Portuguese and stops calling), and welcomes it to nothing.
TEST_F(Upgrade, APhonePairedUnder1_0IsToldOnceToPairAgain) {
    std::string phoneId;
    std::string secret;
    {
        mesnet::sqlite::Database state(folder.file("web-terminal/web-terminal.sqlite3"),
                                       mesnet::sqlite::Database::Mode::ReadWrite);
        mesnet::sqlite::Statement phone(state,
                                        "SELECT phone, secret FROM pairings WHERE terminal = 5");
        ASSERT_TRUE(phone.step());
        phoneId = phone.text(0);
        secret = web_terminal::toBase64Url(phone.blob(1));
    }
    const uint16_t webPort = freeTcpPort();
    ChildProcess server(WEB_TERMINAL,
                        {"serve", "--listen", "127.0.0.1:" + std::to_string(webPort), "--base",
                         "127.0.0.1:" + std::to_string(port), "--keys", keys, "--state",
                         folder.file("web-terminal")},
                        environment);
    ASSERT_TRUE(server.out().waitFor(
        [](const auto& l) { return countLines(l, "listening on ") >= 1; }, kTimeout))
        << server.err().text();

    int argc = 0;
    QCoreApplication app(argc, nullptr);
    test_support::PhoneProtocol protocol;
    QWebSocket socket;
    std::vector<test_support::PhoneProtocol::Incoming> heard;
    int failed = 0;
    bool closed = false;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& text) {
        const auto in = protocol.incoming(text);
        if (!in) {
            ++failed;
            return;
        }
        heard.push_back(*in);
        if (in->message["type"] == QLatin1String("challenge")) {
            protocol.challenged(in->message);
            socket.sendTextMessage(protocol.outgoing(protocol.hello(
                5, QString::fromStdString(phoneId), QString::fromStdString(secret))));
        }
    });
    QObject::connect(&socket, &QWebSocket::disconnected, [&] { closed = true; });
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(webPort)));
    QElapsedTimer waited;
    waited.start();
    while (!closed && waited.elapsed() < kTimeout.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    ASSERT_TRUE(closed) << server.err().text();
    EXPECT_EQ(failed, 0);
    ASSERT_EQ(heard.size(), 2u) << "the challenge, then one refusal and nothing more";
    EXPECT_EQ(heard[1].message["type"].toString().toStdString(), "error");
    EXPECT_EQ(heard[1].message["code"].toString().toStdString(), "pair-again");
    EXPECT_TRUE(heard[1].authentic) << "sealed under the phone's secret";
    EXPECT_EQ(socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    server.signal(SIGTERM);
    EXPECT_TRUE(server.waitExit(kTimeout));
}

} // namespace
