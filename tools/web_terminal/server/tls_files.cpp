#include "tools/web_terminal/server/tls_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

#include <cerrno>
#include <cstring>
#include <optional>

#include "link/paths/private_file.h"
#include "tools/web_terminal/server/tls_handshake.h"

namespace web_terminal {
namespace {

// A certificate chain or a key is a few kilobytes; more is no such file.
constexpr off_t kLargestFile = 1 << 20;

struct FileText {
    QByteArray text;
    std::string problem; // empty when read
};

// The file's bytes; with `secret`, only when its mode keeps it private.
FileText readFile(const std::string& path, bool secret) {
    const auto failed = [&](const char* why) {
        return FileText{{}, "cannot read " + path + ": " + why};
    };
    // Non-blocking, so a FIFO put in its place cannot hang the start.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return failed(std::strerror(errno));
    FileText file;
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        file = failed(std::strerror(errno));
    else if (!S_ISREG(info.st_mode))
        file = failed("not a regular file");
    else if (info.st_size > kLargestFile)
        file = failed("larger than a certificate or a key can be");
    else if (std::string exposed = secret ? mesnet::paths::exposedReason(path, info.st_mode) : "";
             !exposed.empty())
        file.problem = "the TLS key " + exposed;
    else {
        file.text.resize(static_cast<qsizetype>(info.st_size));
        qsizetype size = 0;
        while (size < file.text.size()) {
            const ssize_t n = ::read(fd, file.text.data() + size,
                                     static_cast<std::size_t>(file.text.size() - size));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                file = failed(std::strerror(errno));
                break;
            }
            if (n == 0)
                break;
            size += n;
        }
        file.text.resize(size);
    }
    ::close(fd);
    return file;
}

std::string dayText(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODate).toStdString();
}

// Why the certificate cannot serve now; empty when it can.
std::string certificateProblem(const std::string& path, const QList<QSslCertificate>& chain,
                               const QDateTime& now) {
    if (chain.isEmpty())
        return path + " holds no certificate (PEM, \"-----BEGIN CERTIFICATE-----\")";
    const QSslCertificate& own = chain.front();
    if (own.expiryDate() < now)
        return "the certificate in " + path + " expired on " + dayText(own.expiryDate()) +
               ": make a new one";
    if (own.effectiveDate() > now)
        return "the certificate in " + path + " is valid only from " +
               dayText(own.effectiveDate()) + ": check this machine's clock";
    return {};
}

// The private key in PEM text, RSA or EC; a null key when it is neither.
QSslKey privateKey(const QByteArray& pem) {
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec}) {
        QSslKey key(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            return key;
    }
    return {};
}

} // namespace

std::variant<QSslConfiguration, std::string> loadTls(const TlsFiles& files, const QDateTime& now) {
    if (!QSslSocket::supportsSsl())
        return std::string("this system's Qt has no TLS library (OpenSSL 3)");
    const FileText certificate = readFile(files.certificate, false);
    if (!certificate.problem.empty())
        return certificate.problem;
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certificate.text, QSsl::Pem);
    if (std::string problem = certificateProblem(files.certificate, chain, now); !problem.empty())
        return problem;
    const FileText key = readFile(files.key, true);
    if (!key.problem.empty())
        return key.problem;
    // Never handed to the TLS library, which could ask for the passphrase on
    // a terminal that a service does not have.
    if (key.text.contains("ENCRYPTED"))
        return files.key +
               " is protected by a passphrase, which the server cannot ask for: "
               "write the key without one (openssl pkey -in " +
               files.key + " -out NEW_FILE)";
    const QSslKey privateOne = privateKey(key.text);
    if (privateOne.isNull())
        return files.key + " holds no RSA or EC private key (PEM, \"-----BEGIN PRIVATE KEY-----\")";

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(privateOne);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    if (const auto failure = selfHandshakeFailure(configuration))
        return "the certificate " + files.certificate + " and the key " + files.key +
               " cannot serve TLS together (is the key the certificate's?): " + *failure;
    return configuration;
}

} // namespace web_terminal
