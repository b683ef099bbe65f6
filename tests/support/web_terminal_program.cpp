#include "tests/support/web_terminal_program.h"

#include <QDeadlineTimer>
#include <QTcpServer>

namespace test_support {

quint16 freeTcpPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

void startServe(QProcess& server, const ServeSettings& settings, std::function<void()> beforeExec) {
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MESNET_JOURNAL", settings.journal);
    server.setProcessEnvironment(environment);
    if (beforeExec)
        server.setChildProcessModifier(std::move(beforeExec));
    server.start(settings.program,
                 QStringList{"serve", "--listen",
                             QStringLiteral("127.0.0.1:%1").arg(settings.webPort), "--base",
                             QStringLiteral("127.0.0.1:%1").arg(settings.basePort), "--keys",
                             settings.keys, "--state", settings.state} +
                     settings.arguments);
}

bool waitUntilListening(QProcess& server, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    if (!server.waitForStarted(timeoutMs))
        return false;
    QByteArray out;
    while (!(out += server.readAllStandardOutput()).contains("listening")) {
        if (server.state() != QProcess::Running || deadline.hasExpired())
            return false;
        server.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    }
    return true;
}

QString pairingCodeIn(const QString& output) {
    const qsizetype at = output.indexOf("#code=");
    return at < 0 ? QString() : output.mid(at + 6).section('\n', 0, 0);
}

} // namespace test_support
