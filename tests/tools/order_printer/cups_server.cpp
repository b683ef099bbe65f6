/*
 * Runs a private cupsd for one test and hands it raw queues. The constructor lays out a folder
 * tree, writes both configuration files into it, starts the daemon as a child process and polls it
 * with lpadmin until it answers. Queues can be added from then on, each by a separate lpadmin run
 * against the same address. Both kinds of failure throw with the server's error log attached.
 */
#include "tests/tools/order_printer/cups_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/run_program.h"

namespace printer_test {
namespace {

// A loopback TCP port nothing listened on a moment ago.
uint16_t freeTcpPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed port makes bind pick a free one, which getsockname then reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Anyone on loopback may do anything: the server lives only for the test.
constexpr const char* kServerConf = R"(LogLevel warn
ErrorPolicy retry-job
JobRetryInterval 1
Browsing No
<Location />
  Order allow,deny
  Allow from 127.0.0.1
</Location>
<Location /admin>
  Order allow,deny
  Allow from 127.0.0.1
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow from 127.0.0.1
  </Limit>
</Policy>
)";

} // namespace

CupsServer::CupsServer(const std::string& cupsd, const std::string& lpadmin)
    : lpadmin_(lpadmin) {
    const std::filesystem::path root = dir_.path();
    for (const char* folder : {"spool/tmp", "cache", "state", "log"})
        std::filesystem::create_directories(root / folder);
    // Settled before the configuration is written, since the Listen line and each lpadmin call
    // must name the same port.
    address_ = "127.0.0.1:" + std::to_string(freeTcpPort());
    std::ofstream(root / "cupsd.conf") << "Listen " << address_ << "\n" << kServerConf;
    std::ofstream(root / "cups-files.conf")
        << "ServerRoot " << root.string() << "\nRequestRoot " << (root / "spool").string()
        << "\nTempDir " << (root / "spool/tmp").string() << "\nCacheDir "
        << (root / "cache").string() << "\nStateDir " << (root / "state").string() << "\nErrorLog "
        << (root / "log/error_log").string() << "\nAccessLog " << (root / "log/access_log").string()
        << "\nPageLog " << (root / "log/page_log").string() << "\nSandboxing Relaxed\n";
    // With -f cupsd does not fork away, so the child held here is the server itself and its exit
    // can be noticed.
    cupsd_ = std::make_unique<crash_test::ChildProcess>(
        cupsd,
        std::vector<std::string>{"-f", "-c", (root / "cupsd.conf").string(), "-s",
                                 (root / "cups-files.conf").string()},
        std::map<std::string, std::string>{});
    // Up once lpstat can ask it something.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        // Deleting a queue that does not exist fails even on a working server, so the exit status
        // says nothing. The error text decides: a complaint about connecting means not up yet.
        const ProgramRun asked = runProgram(lpadmin_, {"-h", address_, "-x", "no-such-queue"}, {});
        if (asked.err.find("connect") == std::string::npos &&
            asked.err.find("not running") == std::string::npos)
            break;
        // A cupsd that has already exited ends the wait without using up the 20 seconds.
        if (std::chrono::steady_clock::now() > deadline || cupsd_->waitExit({}).has_value())
            throw std::runtime_error("cupsd did not start: " + cupsd_->err().text() + log());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void CupsServer::addRawQueue(const std::string& name, const std::string& deviceUri) {
    // -E has to follow -p, where it enables the queue; placed before it, lpadmin takes it as a
    // demand for encryption.
    const ProgramRun added =
        runProgram(lpadmin_, {"-h", address_, "-p", name, "-E", "-v", deviceUri}, {});
    if (added.status != 0)
        throw std::runtime_error("lpadmin: " + added.err + log());
}

std::string CupsServer::log() const {
    // A log not yet created reads as an empty string, so error messages can be built at any point.
    std::ifstream in(dir_.path() / "log/error_log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace printer_test
