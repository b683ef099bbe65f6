// The certificate and private key the server serves HTTPS and WSS with,
// read and checked before it listens, so that a wrong file shows when the
// server starts rather than as phones that cannot connect.
#pragma once

#include <QDateTime>
#include <QSslConfiguration>

#include <string>
#include <variant>

namespace web_terminal {

struct TlsFiles {
    // PEM: the server's certificate first, then any intermediate CA
    // certificates that lead to the CA the phones trust.
    std::string certificate;
    // PEM: the certificate's private key (RSA or EC), not protected by a
    // passphrase, and private to its owner (mode 0600 or stricter).
    std::string key;
};

// The server's TLS settings (TLS 1.2 or later, no client certificates), or
// why the files cannot serve: a file missing or unreadable, no certificate
// in it, a certificate not valid at `now`, a key file others may read, a
// key protected by a passphrase or none at all, a key that is not the
// certificate's (found by a handshake with itself on loopback, which needs
// a running QCoreApplication).
std::variant<QSslConfiguration, std::string> loadTls(const TlsFiles& files, const QDateTime& now);

} // namespace web_terminal
