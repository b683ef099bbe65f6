#include "tools/web_terminal/server/terminal_bridge.h"

#include <QMetaObject>

#include <iostream>
#include <utility>

#include "link/keys/key_file.h"

namespace web_terminal {
namespace {

using namespace std::chrono_literals;
using mesnet::terminal::TerminalClient;

constexpr auto kOrderTry = 1s; // then the order goes again, same sequence
constexpr auto kHandshakeTry = 1s;
constexpr auto kCheckEvery = 4s; // a handshake refresh, within the base's expiry
// A new order or a stop wakes the thread at once; the slice only bounds a
// wait that nothing interrupts.
constexpr auto kServeSlice = 1s;
// The Register counter is recorded every this many Registers; a restart
// continues twice as far on, past any sent but not yet recorded.
constexpr uint32_t kRegisterRecordEvery = 32;

} // namespace

TerminalBridge::TerminalBridge(BridgeSetup setup, BridgeHandlers handlers)
    : setup_(std::move(setup))
    , handlers_(std::move(handlers))
    , incoming_(std::move(setup_.waiting))
    , thread_([this] {
        run();
        // The last thing the thread does: after this the bridge may go.
        post(
            [this] {
                if (finished_)
                    std::exchange(finished_, {})();
            },
            true);
    }) {}

TerminalBridge::~TerminalBridge() {
    askToStop();
    thread_.join();
}

void TerminalBridge::stop(std::function<void()> finished) {
    if (stopping_)
        return;
    stopping_ = true;
    finished_ = std::move(finished);
    askToStop();
}

void TerminalBridge::askToStop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        // A serveUntil ends at once; a send or a handshake at its timeout.
        if (client_)
            client_->wake();
    }
    wake_.notify_all();
}

void TerminalBridge::submit(LinkOrder order) {
    {
        std::lock_guard lock(mutex_);
        incoming_.push_back(std::move(order));
        if (client_)
            client_->wake();
    }
    wake_.notify_all();
}

void TerminalBridge::post(std::function<void()> call, bool always) {
    // Runs on the Qt thread; the bridge outlives its thread's calls, as it
    // is deleted only after `finished` or by a destructor that joins first
    // (calls still queued then are dropped with the object).
    QMetaObject::invokeMethod(
        this,
        [this, always, call = std::move(call)] {
            if (always || !stopping_)
                call();
        },
        Qt::QueuedConnection);
}

// A client continuing the terminal's session after `lastSequence`; false
// while the terminal has no key or no socket can be opened.
bool TerminalBridge::makeClient(uint32_t lastSequence) {
    {
        std::lock_guard lock(mutex_);
        client_.reset();
    }
    try {
        const mesnet::keys::KeyTable keys = mesnet::keys::readKeyFile(setup_.keyFile);
        const auto key = keys.find(setup_.terminal);
        if (key == keys.end()) {
            std::cerr << "web-terminal: terminal " << setup_.terminal << " has no link key\n";
            return false;
        }
        mesnet::terminal::ClientOptions options;
        options.base = setup_.base;
        options.terminal = setup_.terminal;
        options.key = key->second;
        options.session = setup_.session;
        options.lastSequence = lastSequence;
        options.lastRegister = lastRegister_;
        // Both called on this thread, inside the client's calls.
        const auto onEvent = [this](const mesnet::terminal::Event& event) {
            // After an off-air the next answer is news, however soon it comes.
            if (std::holds_alternative<mesnet::terminal::OffAir>(event)) {
                answered_ = false;
                post([this] { handlers_.link(LinkEvent::OffAir); });
            } else {
                post([this, event] { handlers_.event(event); });
            }
        };
        const auto onProgress = [this](const mesnet::terminal::UploadProgress& progress) {
            post([this, progress] { handlers_.progress(progress); });
        };
        auto client = std::make_unique<TerminalClient>(options, onEvent, onProgress);
        std::lock_guard lock(mutex_);
        client_ = std::move(client);
        return true;
    } catch (const std::exception& error) {
        std::cerr << "web-terminal: terminal " << setup_.terminal << ": " << error.what() << '\n';
        return false;
    }
}

void TerminalBridge::run() {
    std::deque<LinkOrder> pending;
    uint32_t lastSequence = setup_.lastSequence;
    lastRegister_ = setup_.lastRegister + 2 * kRegisterRecordEvery;
    uint32_t recorded = setup_.lastRegister;
    auto checkDue = TerminalClient::Clock::now();
    const auto report = [&](bool ok) {
        if (ok != answered_ || !ok) {
            answered_ = ok;
            post([this, ok] { handlers_.link(ok ? LinkEvent::Answered : LinkEvent::Silent); });
        }
    };
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (stop_)
                return;
            while (!incoming_.empty()) {
                pending.push_back(std::move(incoming_.front()));
                incoming_.pop_front();
            }
        }
        // The next order goes with its own sequence: the client continues
        // after the one before it, also after a timeout used a number up.
        const uint32_t before = pending.empty() ? lastSequence : pending.front().sequence - 1;
        if (!client_ || client_->lastSequence() != before) {
            if (!makeClient(before)) {
                std::unique_lock lock(mutex_);
                wake_.wait_for(lock, 1s, [this] { return stop_; });
                continue;
            }
        }
        // A client made again (same session) goes on from its predecessor's
        // Register counter, and the store learns how far it went.
        const auto noteRegisters = [&] {
            lastRegister_ = client_->lastRegister();
            if (lastRegister_ >= recorded + kRegisterRecordEvery) {
                recorded = lastRegister_;
                post([this, counter = recorded] { handlers_.registers(counter); }, true);
            }
        };
        const auto now = TerminalClient::Clock::now();
        if (!pending.empty()) {
            const LinkOrder& order = pending.front();
            const bool ok = client_->sendOrder(order.body, kOrderTry);
            noteRegisters();
            report(ok);
            if (ok) {
                lastSequence = std::max(lastSequence, order.sequence);
                post([this, id = order.id] { handlers_.acked(id); }, true);
                pending.pop_front();
            }
        } else if (!answered_ || now >= checkDue) {
            const bool ok = client_->registerWith(kHandshakeTry);
            noteRegisters();
            report(ok);
            checkDue = TerminalClient::Clock::now() + kCheckEvery;
        } else {
            client_->serveUntil(now + kServeSlice, [this] {
                std::lock_guard lock(mutex_);
                return stop_ || !incoming_.empty();
            });
        }
    }
}

} // namespace web_terminal
