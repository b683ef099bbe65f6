// One paired terminal's link to the base: a thread of its own drives a
// TerminalClient (whose calls block), sends the orders it is given one at a
// time in sequence order, and hands what the base sends back to the Qt
// thread through queued calls on this object.
//
// Stopping never waits for the thread: a send or a handshake under way may
// take up to a second to give up, and the Qt thread serves every phone.
// stop() asks the thread to end and says when it has; only then is the
// bridge deleted without a wait.
#pragma once

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "link/terminal/terminal_client.h"
#include "tools/web_terminal/server/link_state.h"

namespace web_terminal {

struct LinkOrder {
    std::string id;
    uint32_t sequence = 0;
    mesnet::protocol::OrderBody body;
};

struct BridgeSetup {
    int32_t terminal = 0;
    uint64_t session = 0;
    uint32_t lastSequence = 0; // the last sequence given to an order
    uint32_t lastRegister = 0; // the last Register counter recorded
    mesnet::net::Endpoint base;
    std::string keyFile;
    std::deque<LinkOrder> waiting; // by sequence
};

// Called on the Qt thread. Once the bridge is stopping, only `acked` and
// `registers` still are: they record what the base has, whoever asks.
struct BridgeHandlers {
    std::function<void(const std::string& id)> acked;
    std::function<void(LinkEvent)> link;
    std::function<void(const mesnet::terminal::Event&)> event;
    std::function<void(const mesnet::terminal::UploadProgress&)> progress;
    std::function<void(uint32_t counter)> registers; // record the Register counter reached
};

class TerminalBridge : public QObject {
public:
    TerminalBridge(BridgeSetup setup, BridgeHandlers handlers);
    // Stops the thread if stop() was not called, and waits for it: at once
    // after `finished` was called, up to a second otherwise. Orders not yet
    // acknowledged stay in the store.
    ~TerminalBridge() override;

    // An order stored with the next sequence, to be sent after those before.
    void submit(LinkOrder order);

    // Asks the thread to end and returns at once. `finished` is called on
    // the Qt thread once the thread has ended: the base hears no more from
    // this terminal's client, and deleting the bridge no longer waits. A
    // second call changes nothing.
    void stop(std::function<void()> finished);
    bool stopping() const { return stopping_; }

private:
    void run();
    bool makeClient(uint32_t lastSequence);
    // `call` runs on the Qt thread unless the bridge is stopping by then;
    // `always` runs it while stopping too.
    void post(std::function<void()> call, bool always = false);
    void askToStop();

    BridgeSetup setup_;
    BridgeHandlers handlers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<LinkOrder> incoming_; // guarded by mutex_
    bool stop_ = false;              // guarded by mutex_
    // Made and dropped by the thread under mutex_, so submit() may wake it.
    std::unique_ptr<mesnet::terminal::TerminalClient> client_;
    uint32_t lastRegister_ = 0;      // the thread's
    bool answered_ = false;          // the thread's: the base answered the last try
    bool stopping_ = false;          // the Qt thread's
    std::function<void()> finished_; // the Qt thread's
    std::thread thread_;
};

} // namespace web_terminal
