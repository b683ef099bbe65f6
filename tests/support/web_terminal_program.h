// The web-terminal program as the tests and benchmarks run it: a TCP port
// for it to listen on, a server started and ready, and the code `pair`
// printed.
#ifndef TEST_SUPPORT_WEB_TERMINAL_PROGRAM_H
#define TEST_SUPPORT_WEB_TERMINAL_PROGRAM_H

#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>

namespace test_support {

// Where a `web-terminal serve` of a test listens and what it uses.
struct ServeSettings {
    QString program; // the web-terminal binary
    quint16 webPort = 0;
    quint16 basePort = 0;
    QString keys;
    QString state;
    QString journal;         // MESNET_JOURNAL, for the order board
    QStringList arguments{}; // more arguments to serve (--tls-cert FILE, ...)
};

// Starts `web-terminal serve` on loopback with those settings, its standard
// error passed through to the test's; waitUntilListening() says when it is
// ready. `beforeExec` runs in the child before the program (a signal to
// ignore, say).
void startServe(QProcess& server, const ServeSettings& settings,
                std::function<void()> beforeExec = {});

// A loopback TCP port that nothing listened on a moment ago.
quint16 freeTcpPort();

// Waits until a started `web-terminal serve` says it listens; false when it
// ended or the time ran out first.
bool waitUntilListening(QProcess& server, int timeoutMs);

// The code in the link `web-terminal pair` printed (".../pair#code=CODE"),
// empty when it printed none.
QString pairingCodeIn(const QString& output);

} // namespace test_support

#endif
