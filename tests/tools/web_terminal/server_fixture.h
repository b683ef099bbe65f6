// What the tests of the web-terminal program share: a folder of their own
// with the terminals' keys, the server's state folder and the journal, two
// free ports, a real base station, and the program's commands run on that
// state. WEB_TERMINAL names the program.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

#include "link/net/base_address.h"
#include "link/standin/base_station.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"
#include "tests/support/web_terminal_program.h"

class ServerFixture {
protected:
    static constexpr int kCommandWaitMs = 20000; // generous: sanitizers and a loaded machine

    test_support::TempDir folder;
    QString keys =
        QString::fromStdString(test_support::writeTestKeys(folder.file("terminals.keys")));
    QString state = QString::fromStdString(folder.file("state"));
    QString journal = QString::fromStdString(folder.file("orders.sqlite3"));
    quint16 basePort = mesnet::net::freeLoopbackPort();
    quint16 webPort = test_support::freeTcpPort();
    std::unique_ptr<mesnet::base::BaseStation> base;
    std::map<int, int> taken; // orders the bar took, by table

    // Runs a web-terminal command on the test's state: what it wrote to
    // either stream, and its exit status when asked.
    QString run(const QStringList& arguments, int* exitCode = nullptr) {
        QProcess process;
        process.start(WEB_TERMINAL, arguments + QStringList{"--state", state});
        process.waitForFinished(kCommandWaitMs);
        if (exitCode)
            *exitCode = process.exitCode();
        return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    }

    // The one-time code `pair` gives for the terminal, and `pair-board` for
    // a screen.
    QString pairingCode(int terminal) {
        return test_support::pairingCodeIn(
            run({"pair", QString::number(terminal), "--keys", keys, "--listen", "127.0.0.1:8080"}));
    }
    QString boardPairingCode() {
        return test_support::pairingCodeIn(run({"pair-board", "--listen", "127.0.0.1:8080"}));
    }

    // The base on `port` (0: any free one), with the test's keys and journal.
    void startBase(quint16 port) {
        mesnet::base::BaseOptions options;
        options.port = port;
        options.keyFile = keys.toStdString();
        options.journal.path = journal.toStdString();
        base = std::make_unique<mesnet::base::BaseStation>(options);
    }
    void startBase() { startBase(basePort); }

    // How many orders for the table the bar has taken so far.
    int takenFor(int table) {
        mesnet::protocol::OrderBody order;
        while (base->takeOrder(order) == mesnet::base::BaseStation::Take::Taken)
            ++taken[order.parts[mesnet::protocol::kTableNumber]];
        return taken[table];
    }
};
