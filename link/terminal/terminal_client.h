// An order terminal's side of the wire protocol: makes the handshake with the
// base, keeps alive, sends orders until the base acknowledges them, and takes
// the base's reliable frames exactly once, acknowledging each. Every frame
// is authenticated with the terminal's key.
//
// The client is driven by its caller's thread: sendOrder and serve* run the
// network until their condition or deadline, and events are handed to the
// callback from inside them. One client is one terminal; run several on
// several threads.
#ifndef MESNET_TERMINAL_CLIENT_H
#define MESNET_TERMINAL_CLIENT_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "link/keys/secret_key.h"
#include "link/net/udp_endpoint.h"
#include "link/protocol/protocol.h"

namespace mesnet::terminal {

// A whole PLU upload: every chunk arrived, entries in slot order.
struct Upload {
    int32_t first = 0;
    int32_t last = 0;
    std::vector<protocol::PluEntry> entries;
};
struct Message {
    int32_t kind = 0;
    std::string text;
};
struct ClearDownload {};
struct OffAir {};
using Event = std::variant<Upload, Message, ClearDownload, OffAir>;

// How far an upload of several chunks has come: `received` of its `count`
// chunks, reported after each chunk but the last (the last makes the Upload).
struct UploadProgress {
    int32_t first = 0;
    int32_t last = 0;
    uint32_t received = 0;
    uint32_t count = 0;
};

struct ClientOptions {
    net::Endpoint base{asio::ip::make_address_v4("127.0.0.1"), protocol::kDefaultPort};
    int32_t terminal = 1;
    keys::SecretKey key;  // the terminal's, as the base has it
    uint64_t session = 0; // 0: a new random one, as a terminal starting up picks
    // The last order sequence used in `session`: a terminal that keeps its
    // session across restarts continues its sequences after this one.
    uint32_t lastSequence = 0;
    // The last Register counter used in `session`: such a terminal continues
    // its counter after this one too, or the base takes its Registers for
    // copies of earlier ones.
    uint32_t lastRegister = 0;
    std::chrono::milliseconds retryInitial{20}; // first order retransmission
    std::chrono::milliseconds retryMax{500};    // retransmission interval cap
    std::chrono::milliseconds keepAlive{5000};  // registration repeated this often
};

// What the client has seen; for tests and the simulator's report.
struct ClientCounters {
    uint64_t ordersSent = 0; // first sends and retransmissions
    uint64_t ordersRetransmitted = 0;
    uint64_t downlinkTaken = 0;
    uint64_t downlinkDuplicates = 0; // acknowledged again, not taken again
    uint64_t rejected = 0;           // datagrams that were not authentic frames for us
    uint64_t stale = 0;              // authentic, but of an earlier handshake
};

class TerminalClient {
public:
    using Clock = std::chrono::steady_clock;
    using EventHandler = std::function<void(const Event&)>;
    using ProgressHandler = std::function<void(const UploadProgress&)>;

    // Binds a UDP socket on a free port; throws std::system_error when it
    // cannot.
    TerminalClient(const ClientOptions& options, EventHandler onEvent = {},
                   ProgressHandler onProgress = {});
    // Tells the base the terminal leaves.
    ~TerminalClient();
    TerminalClient(const TerminalClient&) = delete;
    TerminalClient& operator=(const TerminalClient&) = delete;

    // Makes the handshake, repeating until the base answers; false on
    // timeout.
    bool registerWith(Clock::duration timeout);

    // Sends the order with the next sequence number and retransmits it until
    // the base acknowledges it; false on timeout (the sequence is then used
    // up, so a later order is never mistaken for this one). Makes the
    // handshake first when there is none yet, and again alongside the
    // retransmissions, so a base that restarted meanwhile takes the order
    // too. Downlink frames that arrive meanwhile are taken as in serve.
    bool sendOrder(const protocol::OrderBody& order, Clock::duration timeout);

    // Serves the downlink and keeps alive until the deadline, or until `done`
    // returns true (checked after each event). Returns whether `done` did.
    bool serveUntil(Clock::time_point deadline, const std::function<bool()>& done = {});

    // The one call safe from any thread: makes a serveUntil running on the
    // client's thread check `done` now rather than at its next event.
    void wake();

    int32_t terminal() const;
    uint64_t session() const;
    uint64_t baseNonce() const; // of the handshake in use, 0 before any
    uint32_t lastSequence() const;
    uint32_t lastRegister() const; // the counter of the latest Register sent
    uint16_t localPort() const;
    ClientCounters counters() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace mesnet::terminal

#endif
