#include "tools/web_terminal/server/tls_handshake.h"

#include <QEventLoop>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>

namespace web_terminal {

std::optional<std::string> selfHandshakeFailure(const QSslConfiguration& configuration) {
    QSslServer server;
    server.setSslConfiguration(configuration);
    if (!server.listen(QHostAddress::LocalHost, 0))
        return "cannot try it on loopback: " + server.errorString().toStdString();
    QEventLoop loop;
    std::optional<std::string> failure;
    const auto fail = [&](const QString& why) {
        if (!failure)
            failure = why.toStdString();
        loop.quit();
    };
    // The server's side says why; the client only sees the socket close.
    QObject::connect(
        &server, &QSslServer::errorOccurred, &loop,
        [&](QSslSocket* socket, QAbstractSocket::SocketError) { fail(socket->errorString()); });
    // A connection becomes pending once its handshake is complete.
    QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, [&] { fail("no handshake within 10 seconds"); });
    QSslSocket client;
    client.setPeerVerifyMode(QSslSocket::VerifyNone);
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.serverPort());
    loop.exec();
    return failure;
}

} // namespace web_terminal
