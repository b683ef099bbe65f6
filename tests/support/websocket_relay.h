// A man in the middle for the web terminal's WebSockets, as someone on the
// restaurant's Wi-Fi who spoofed the server's address would be: a relay
// between clients and the real server that records every message each way,
// and lets a test drop, alter, hold back and reorder them, send recorded ones
// again, or inject its own.
#pragma once

#include <QObject>
#include <QString>
#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace test_support {

class WebSocketRelay : public QObject {
public:
    enum class Way { ToServer, ToClient };
    // What becomes of a message on its way: passed as returned, or dropped
    // (nothing). The default passes everything unchanged.
    using Tamper =
        std::function<std::optional<QString>(int connection, Way way, const QString& text)>;

    // Listens on a free loopback port; each client's socket is relayed to
    // the same path on the server's port.
    explicit WebSocketRelay(quint16 serverPort);
    ~WebSocketRelay() override;
    quint16 port() const { return listener_.serverPort(); }

    void setTamper(Tamper tamper) { tamper_ = std::move(tamper); }
    int connections() const { return static_cast<int>(links_.size()); }
    // Every message of a connection each way, as it came (before tampering).
    std::vector<QString> recorded(int connection, Way way) const;
    // Sends a text of the relay's own down a connection.
    void inject(int connection, Way way, const QString& text);

private:
    struct Link {
        QWebSocket* client = nullptr; // from the listener, deleted with the relay

        std::unique_ptr<QWebSocket> server;
        std::vector<QString> toServer;
        std::vector<QString> toClient;
        std::vector<QString> waiting; // for the server, before its socket opened
    };
    void accept();
    void relay(int connection, Way way, const QString& text);

    quint16 serverPort_;
    QWebSocketServer listener_;
    Tamper tamper_;
    std::vector<std::unique_ptr<Link>> links_;
};

} // namespace test_support
