// A TLS handshake of the server's settings with itself on loopback, before
// the server listens: OpenSSL checks that the key is the certificate's only
// when a connection begins, where a failure would reach no person.
#pragma once

#include <QSslConfiguration>

#include <optional>
#include <string>

namespace web_terminal {

// Why a client cannot complete a handshake with a server of
// `configuration` (the TLS library's own words); nothing when it can.
// Runs a local event loop for up to 10 seconds.
std::optional<std::string> selfHandshakeFailure(const QSslConfiguration& configuration);

} // namespace web_terminal
