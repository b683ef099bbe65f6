// web-terminal serve over TLS, as a restaurant with a certificate runs it: a
// real server process with a throwaway certificate made by openssl at run
// time, a base station in this process, and a phone over wss:// that pairs,
// says hello and orders. Plain HTTP on that port gets no answer, and a wrong
// certificate or key stops the server at its start, saying why.
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>
#include <QWebSocket>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "link/standin/base_station.h"
#include "tests/support/free_port.h"
#include "tests/support/phone_protocol.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"
#include "tests/support/web_terminal_program.h"
#include "tests/tools/web_terminal/server_fixture.h"

namespace {

constexpr int kWaitMs = 20000; // generous: sanitizers and a loaded machine

// A phone's socket to the server over wss://, trusting only `certificate`.
class TlsPhone {
public:
    // The signal handler is connected before open(), so no message can arrive unheard. A message
    // the protocol does not accept is dropped without a trace here; a test notices it only when a
    // later waitFor() runs out of time.
    TlsPhone(quint16 port, const QSslCertificate& certificate) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // This replaces the whole list of authorities, the system's included. The server's
        // certificate is self-signed, so it stands as its own issuer and the handshake needs no
        // errors ignored.
        tls.setCaCertificates({certificate});
        socket.setSslConfiguration(tls);
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            if (const auto in = protocol.incoming(text)) {
                // The protocol takes in the challenge in the same step that records it, so once
                // waitFor("challenge") has returned, pair() and hello() can build on it. Calling
                // them earlier would leave them without the server's challenge.
                if (in->message["type"] == "challenge")
                    protocol.challenged(in->message);
                received.append(in->message);
            }
        });
        socket.open(QUrl(QStringLiteral("wss://127.0.0.1:%1/ws").arg(port)));
    }
    void send(const QJsonObject& message) { socket.sendTextMessage(protocol.outgoing(message)); }
    // Returns the first message of the type since the socket opened, and leaves it in `received`.
    // A second wait for the same type therefore returns the same message at once, not a newer one.
    // After a timeout the result is an empty object.
    QJsonObject waitFor(const QString& type) {
        QJsonObject found;
        const auto seen = [&] {
            for (const QJsonObject& message : received)
                if (message["type"] == type) {
                    found = message;
                    return true;
                }
            return false;
        };
        // On failure the QTRY macro does a bare return, which would not compile in a function that
        // returns a value; the lambda takes that return. The test is then marked as failed, but
        // the caller goes on with an empty object.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(seen(), kWaitMs); }();
        return found;
    }

    test_support::PhoneProtocol protocol;
    QWebSocket socket;
    QList<QJsonObject> received;
};

} // namespace

// One server process and one base serve all the tests of this class, so orders taken in one test
// stay counted in the next. QObject has to remain the first base, as moc requires.
class WebTerminalTlsTest : public QObject, private ServerFixture {
    Q_OBJECT

private:
    // Only the paths are set here; initTestCase() creates the files. file() needs `folder`, which
    // comes with the fixture, and a base is constructed before the members, so the initialisers
    // may call it.
    QString certificate = file("server.crt");
    QString key = file("server.key");
    QProcess server;

    QString file(const char* name) { return QString::fromStdString(folder.file(name)); }

    // False covers a program that could not be started, one that outlasted the wait, a crash and a
    // non-zero exit code. openssl's own error text goes straight to the test's standard error,
    // where it explains a failed QVERIFY.
    static bool openssl(const QStringList& arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start("openssl", arguments);
        return process.waitForFinished(kWaitMs) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }
    // The mode of a file, replacing the one it has.
    static void setMode(const QString& path, std::filesystem::perms mode) {
        // Called without an error_code, this throws when the file does not exist, so set the mode
        // after the file is written.
        std::filesystem::permissions(path.toStdString(), mode);
    }
    // Mode 0600. Every key file that should fail for another reason gets it too, or the refusal
    // could be about its permissions instead.
    static constexpr auto kPrivate =
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    // A certificate of `keyFile` for 127.0.0.1, valid from 2020-01-01 to
    // 2020-01-02: signed by openssl's CA command, which alone sets past dates.
    bool expiredCertificate(const QString& keyFile, const QString& out) {
        const std::string ca = folder.file("ca");
        std::filesystem::create_directory(ca);
        // The temporary stream creates an empty file: `openssl ca` wants its database to exist,
        // even with no entries. Each of these streams closes at the end of its statement, so the
        // contents are on disk before openssl reads them.
        std::ofstream(ca + "/index.txt");
        std::ofstream(ca + "/serial") << "01\n";
        std::ofstream(ca + "/ca.conf")
            << "[ca]\ndefault_ca = c\n[c]\ndatabase = " << ca
            << "/index.txt\nnew_certs_dir = " << ca << "\nserial = " << ca
            << "/serial\npolicy = p\ndefault_md = sha256\n"
               "[p]\ncommonName = supplied\n";
        const QString request = file("expired.csr");
        // The request and the signature use the same key, so the certificate does match `keyFile`
        // and only its dates are wrong. The end, 20200102000000Z, is what the refusal reports as
        // 2020-01-02. With -batch openssl asks no questions, which nobody would answer here.
        return openssl(
                   {"req", "-new", "-key", keyFile, "-subj", "/CN=127.0.0.1", "-out", request}) &&
               openssl({"ca", "-batch", "-config", QString::fromStdString(ca + "/ca.conf"),
                        "-selfsign", "-keyfile", keyFile, "-in", request, "-out", out, "-startdate",
                        "20200101000000Z", "-enddate", "20200102000000Z", "-notext"});
    }
    // value(0) gives a null certificate when the file holds none, where indexing an empty list
    // would be an error.
    QSslCertificate serverCertificate() { return QSslCertificate::fromPath(certificate).value(0); }
    // `serve` with the certificate and key files given, as a phone's server.
    void startServer(QProcess& process, const QString& certificateFile, const QString& keyFile) {
        test_support::startServe(process, {WEB_TERMINAL,
                                           webPort,
                                           basePort,
                                           keys,
                                           state,
                                           journal,
                                           {"--tls-cert", certificateFile, "--tls-key", keyFile}});
    }

private slots:
    // The order matters: the server is given file paths, so the files and the key's mode come
    // first, and waiting until it listens keeps the first test from connecting too early. The
    // address stands in subjectAltName because clients connect to an IP, and -nodes leaves the key
    // without a passphrase, which serve would refuse.
    void initTestCase() {
        // A certificate for the address the phones use, as the README makes one.
        QVERIFY(openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                         "-nodes", "-keyout", key, "-out", certificate, "-days", "2", "-subj",
                         "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}));
        setMode(key, kPrivate);
        startBase();
        startServer(server, certificate, key);
        QVERIFY(test_support::waitUntilListening(server, kWaitMs));
    }
    void cleanupTestCase() {
        // kill() only asks for the end; the wait makes sure the process is gone before its
        // QProcess is destroyed.
        server.kill();
        server.waitForFinished(kWaitMs);
    }

    // The contract runs unchanged inside TLS: the pairing link names https,
    // and a phone that trusts the certificate pairs, says hello and orders,
    // which the bar takes once.
    void aPhoneOverWssPairsSaysHelloAndOrders() {
        const QString link = run({"pair", "3", "--keys", keys, "--tls", "--listen",
                                  QStringLiteral("127.0.0.1:%1").arg(webPort)});
        QVERIFY2(link.contains(QStringLiteral("https://127.0.0.1:%1/pair#code=").arg(webPort)),
                 qPrintable(link));
        QString id, secret;
        {
            // The block ends this socket once the phone is paired. Only the id and the secret
            // outlive it, as for a phone that comes back later.
            TlsPhone phone(webPort, serverCertificate());
            phone.waitFor("challenge");
            phone.send(phone.protocol.pair(test_support::pairingCodeIn(link)));
            const QJsonObject paired = phone.waitFor("paired");
            id = paired["phone"].toString();
            secret = phone.protocol.paired(paired).value_or(QString());
            QVERIFY(!secret.isEmpty());
        }
        // A new socket brings a new protocol object and a new challenge; the hello must answer
        // this one, not that of the pairing.
        TlsPhone phone(webPort, serverCertificate());
        phone.waitFor("challenge");
        phone.send(phone.protocol.hello(3, id, secret));
        // If no welcome came, the empty object yields terminal 0, which also fails against 3.
        QCOMPARE(phone.waitFor("welcome")["terminal"].toInt(), 3);
        phone.send({{"type", "order"},
                    {"id", "over-tls"},
                    {"table", 21},
                    {"items", QJsonArray{QJsonObject{{"plu", 15}, {"qty", 2}}}}});
        phone.waitFor("acked");
        QTRY_COMPARE_WITH_TIMEOUT(takenFor(21), 1, kWaitMs);
    }

    void thePageIsServedOverHttps() {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(webPort)));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates({serverCertificate()});
        request.setSslConfiguration(tls);
        // Declared after `network`, so the reply is deleted first. The manager is its parent and
        // would otherwise delete it too.
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kWaitMs);
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QVERIFY(reply->readAll().contains("<html"));
    }

    // Plain HTTP and ws:// on the TLS port: the connection ends, unanswered.
    void plainHttpOnTheTlsPortIsRefused() {
        // A bare TCP socket shows whatever bytes come back. The check looks for "HTTP/" rather
        // than for silence, since a TLS server may send an alert before it closes.
        QTcpSocket plain;
        plain.connectToHost(QHostAddress::LocalHost, webPort);
        QVERIFY(plain.waitForConnected(kWaitMs));
        plain.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray answer;
        QObject::connect(&plain, &QTcpSocket::readyRead, [&] { answer += plain.readAll(); });
        QTRY_COMPARE_WITH_TIMEOUT(plain.state(), QAbstractSocket::UnconnectedState, kWaitMs);
        QVERIFY2(!answer.contains("HTTP/"), answer.constData());

        QWebSocket socket;
        bool connected = false, ended = false;
        QObject::connect(&socket, &QWebSocket::connected, [&] { connected = true; });
        QObject::connect(&socket, &QWebSocket::disconnected, [&] { ended = true; });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(webPort)));
        // The end is awaited first: `connected` being false proves nothing while the attempt is
        // still under way.
        QTRY_VERIFY_WITH_TIMEOUT(ended, kWaitMs);
        QVERIFY(!connected);
    }

    // Each wrong file stops serve before it listens, exit status 1 (2 for a
    // command line missing half the pair), with the reason on standard error.
    void aWrongCertificateOrKeyIsRefusedAtStart_data() {
        QTest::addColumn<QString>("certificateFile");
        QTest::addColumn<QString>("keyFile");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");

        using std::filesystem::perms;
        // Each file below is wrong in one way only, so that its row meets the intended reason. The
        // data is built after initTestCase(), hence `key` and `certificate` already exist to be
        // copied or re-encoded.
        const QString missing = file("missing.pem");
        const QString garbage = file("garbage.pem");
        std::ofstream(garbage.toStdString()) << "not a certificate\n";
        // This file also stands in for a key in the row "not a key", so it needs the private mode
        // as well.
        setMode(garbage, kPrivate);
        const QString other = file("other.key");
        QVERIFY(openssl(
            {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", other}));
        setMode(other, kPrivate);
        const QString open = file("open.key");
        std::filesystem::copy_file(key.toStdString(), open.toStdString());
        // The right key with a wider mode: 0600 plus read for group and others gives the 0644
        // quoted in the expected message.
        setMode(open, kPrivate | perms::group_read | perms::others_read);
        const QString locked = file("locked.key");
        QVERIFY(
            openssl({"pkey", "-in", key, "-aes256", "-passout", "pass:secret", "-out", locked}));
        setMode(locked, kPrivate);
        const QString expired = file("expired.crt");
        QVERIFY(expiredCertificate(key, expired));
        const QString notThere = QStringLiteral("cannot read %1: No such file or directory");

        QTest::newRow("no certificate file") << missing << key << 1 << notThere.arg(missing);
        QTest::newRow("no key file") << certificate << missing << 1 << notThere.arg(missing);
        QTest::newRow("not a certificate") << garbage << key << 1 << "holds no certificate";
        QTest::newRow("not a key")
            << certificate << garbage << 1 << "holds no RSA or EC private key";
        QTest::newRow("another certificate's key")
            << certificate << other << 1 << "is the key the certificate's?";
        QTest::newRow("a key others may read")
            << certificate << open << 1 << "is readable by others (mode 0644); run: chmod 600";
        QTest::newRow("a key with a passphrase")
            << certificate << locked << 1 << "is protected by a passphrase";
        QTest::newRow("an expired certificate") << expired << key << 1 << "expired on 2020-01-02";
        QTest::newRow("a certificate without its key")
            << certificate << "" << 2 << "--tls-cert and --tls-key go together";
    }
    void aWrongCertificateOrKeyIsRefusedAtStart() {
        QFETCH(QString, certificateFile);
        QFETCH(QString, keyFile);
        QFETCH(int, status);
        QFETCH(QString, reason);
        QStringList tls{"--tls-cert", certificateFile};
        // An empty name means the option is left out altogether, which is the row that expects
        // status 2; passing an empty path would test something else.
        if (!keyFile.isEmpty())
            tls << "--tls-key" << keyFile;
        QProcess refused;
        // A port of its own, because the shared server holds webPort and a clash there could stop
        // this process for an unrelated reason.
        refused.start(WEB_TERMINAL,
                      QStringList{"serve", "--listen",
                                  QStringLiteral("127.0.0.1:%1").arg(test_support::freeTcpPort()),
                                  "--base", QStringLiteral("127.0.0.1:%1").arg(basePort), "--keys",
                                  keys, "--state", state} +
                          tls);
        // A serve that accepted the files would keep running, so the wait would time out and fail
        // the row here.
        QVERIFY(refused.waitForFinished(kWaitMs));
        const QString said = QString::fromUtf8(refused.readAllStandardError());
        QCOMPARE(refused.exitCode(), status);
        QVERIFY2(said.contains(reason), qPrintable(said));
        QVERIFY2(!refused.readAllStandardOutput().contains("listening"), qPrintable(said));
    }
};

// The guiless main runs a QCoreApplication: sockets and processes get their event loop without a
// display.
QTEST_GUILESS_MAIN(WebTerminalTlsTest)
#include "tst_web_terminal_tls.moc"
