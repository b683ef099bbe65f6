// The phones' open WebSockets: takes each socket the HTTP server upgraded,
// knows which phone each speaks for once its hello was good (one socket per
// phone: the newest), and closes them. The messages themselves go to the
// handler given; nothing here reads them.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "tools/web_terminal/server/phone_connection.h"

class QHttpServer;

namespace web_terminal {

class PhoneSessions : public QObject {
public:
    using TextHandler = std::function<void(PhoneConnection& phone, const QString& text)>;
    // `onText` is called for every text message of every socket, on the Qt
    // thread.
    explicit PhoneSessions(TextHandler onText);
    ~PhoneSessions() override;

    // Takes the sockets the server upgraded from now on; those asked for at
    // a path handed over go to its taker, those at any other path than /ws
    // are refused.
    void takeFrom(QHttpServer& http);
    using Taker = std::function<void(std::unique_ptr<QWebSocket> socket)>;
    void handOver(const QString& path, Taker taker);

    // The phone proved who it is; an older socket of the same phone is
    // closed, as the phone connected again.
    void admit(PhoneConnection& phone, PhoneConnection::Identity identity);
    // Sends to every socket that speaks for the terminal.
    void sendToTerminal(int32_t terminal, const QByteArray& text);
    // Sends to the phone's socket, when it has one open.
    void sendToPhone(const std::string& phone, const QByteArray& text);
    // Closes, with the reason, every admitted socket whose phone `keep`
    // does not keep.
    void closeUnless(const std::function<bool(const std::string& phone)>& keep,
                     const Refusal& refusal);

private:
    void takePending(QHttpServer& http);
    void onClosed(PhoneConnection* phone);

    TextHandler onText_;
    std::map<QString, Taker> takers_; // by path
    std::map<PhoneConnection*, std::unique_ptr<PhoneConnection>> connections_;
    std::map<std::string, PhoneConnection*> phones_; // the socket of each admitted phone
};

} // namespace web_terminal
