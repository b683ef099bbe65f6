#include "link/standin/base_station.h"

#include <asio.hpp>

#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

#include "link/net/base_address.h"
#include "link/net/udp_endpoint.h"

namespace mesnet::base {

using Clock = BaseCore::Clock;

namespace {

// Off loopback only with keys: without them no terminal could be served,
// and the port would face the network for nothing.
net::Endpoint bindAddress(const BaseOptions& options, bool keysPresent) {
    if (!net::isLoopbackAddress(options.address) && !keysPresent)
        throw std::invalid_argument(
            "address " + options.address + " needs the terminals' key file (" +
            (options.keyFile.empty() ? std::string("none set") : options.keyFile + " is missing") +
            "); without keys the link listens on loopback only");
    return {asio::ip::make_address_v4(options.address), options.port};
}

} // namespace

// The network thread: receives passes of datagrams, wakes when the core says
// something is due, and runs the console's requests, each a call into the
// core with the time read once for it.
struct BaseStation::Impl {
    explicit Impl(const BaseOptions& o)
        : core(
              o,
              [this](std::span<const uint8_t> datagram, const net::Endpoint& to) {
                  return endpoint->send(datagram, to);
              },
              Clock::now())
        , timer(io)
        , takeTimer(io) {
        endpoint.emplace(
            io, bindAddress(o, core.keysPresent()),
            [this](std::span<const uint8_t> datagram, const net::Endpoint& from) {
                // One reading of the clock serves the whole pass.
                if (!passTime)
                    passTime = Clock::now();
                guarded([&] { core.receive(datagram, from, *passTime); });
            },
            [this] {
                settleTakes([&] { return core.endPass(journal::Clock::now()); });
                serviceAt(passTime.value_or(Clock::now()));
                passTime.reset();
            });
    }

    void run() {
        endpoint->start();
        // Arms the timer for what is due without any datagram: the key
        // file's next look, above all.
        serviceAt(Clock::now());
        // Any exception escaping a handler is caught in guarded(); this is
        // the last line, should one escape asio itself.
        for (;;) {
            try {
                io.run();
                return;
            } catch (const std::exception& e) {
                core.internalError(e.what());
            } catch (...) {
                core.internalError("an exception of an unknown type");
            }
        }
    }

    // Runs one piece of network-thread work. An exception (say, memory
    // running out) is counted and told, so the receive loop and the timer
    // stay armed and the base keeps serving.
    template <typename Work> void guarded(Work work) {
        try {
            work();
        } catch (const std::exception& e) {
            core.internalError(e.what());
        } catch (...) {
            core.internalError("an exception of an unknown type");
        }
    }

    // A console request, run on the network thread, then what it made due.
    template <typename Work> void post(Work work) {
        asio::post(io, [this, work = std::move(work)]() mutable {
            guarded(work);
            serviceAt(Clock::now());
        });
    }

    // A console request that writes the journal, run on the network thread,
    // the journal's one writer, while the console's thread waits for it: the
    // console's thread may wait for the network thread, never the reverse.
    template <typename Work> void runAndWait(Work work) {
        std::promise<void> done;
        auto finished = done.get_future();
        asio::post(io, [&] {
            guarded(work);
            serviceAt(Clock::now());
            done.set_value();
        });
        finished.wait();
    }

    // Lets the core do what is due, and wakes again when it says.
    void serviceAt(Clock::time_point now) {
        std::optional<Clock::time_point> next;
        guarded([&] { next = core.service(now); });
        // Re-arm only when the wake-up moves earlier: waking early is harmless.
        if (!next || (armed && *next >= armedAt))
            return;
        armed = true;
        armedAt = *next;
        timer.expires_at(*next);
        timer.async_wait([this](const asio::error_code& error) {
            if (error == asio::error::operation_aborted)
                return;
            armed = false;
            serviceAt(Clock::now());
        });
    }

    // A console's take waits for the commit that records it. It joins the
    // next pass's commit, so while orders come in a take costs no sync of
    // its own and no acknowledgement waits behind one; when no pass comes
    // within kTakeJoinWindow, the take is committed alone. The console polls
    // once a second, so the window never shows there.
    //
    // A console that has fallen behind (another order waits after the one
    // it took) has its take committed at once instead. A reader that calls
    // again as soon as it is answered takes one order per commit, so joining
    // passes would hold it to exactly the terminals' pace: each time it
    // missed a pass it would stay one order further behind, until a
    // terminal's queue filled and its orders went unanswered.
    struct ConsoleTake {
        std::promise<Take> done;
        protocol::OrderBody order;
    };
    static constexpr auto kTakeJoinWindow = std::chrono::milliseconds(1);

    void startTake(ConsoleTake& take) {
        std::optional<journal::WaitingOrder> order;
        guarded([&] { order = core.takeOrder(journal::Clock::now()); });
        if (!order) {
            take.done.set_value(Take::NoneWaiting);
            return;
        }
        take.order = std::move(order->body);
        takesAwaiting.push_back(&take);
        if (takesAwaiting.size() > 1)
            return;
        if (core.ordersWaiting() > 0) {
            settleTakes([&] { return core.commitTakes(journal::Clock::now()); });
            return;
        }
        takeTimer.expires_after(kTakeJoinWindow);
        takeTimer.async_wait([this](const asio::error_code& error) {
            if (error == asio::error::operation_aborted)
                return;
            settleTakes([&] { return core.commitTakes(journal::Clock::now()); });
        });
    }

    // Runs a commit and answers the takes it settled. Should the commit
    // throw past the journal (the journal's own failures come back as Lost),
    // it threw after the takes were kept: the core holds none any more.
    template <typename Commit> void settleTakes(Commit commit) {
        auto outcome = BaseCore::TakesCommitted::None;
        guarded([&] { outcome = commit(); });
        if (takesAwaiting.empty() || core.takesWaiting())
            return;
        const Take answer =
            outcome == BaseCore::TakesCommitted::Lost ? Take::JournalFailed : Take::Taken;
        for (ConsoleTake* take : takesAwaiting)
            take->done.set_value(answer);
        takesAwaiting.clear();
        takeTimer.cancel();
    }

    void goOffAir() {
        settleTakes([&] { return core.commitTakes(journal::Clock::now()); });
        guarded([&] { core.goOffAir(); });
        timer.cancel();
        takeTimer.cancel();
        endpoint->close();
        io.stop();
    }

    asio::io_context io;
    BaseCore core;
    std::optional<net::UdpEndpoint> endpoint; // bound once the core has read the keys
    asio::steady_timer timer;
    asio::steady_timer takeTimer;              // commits takes no pass came for
    std::vector<ConsoleTake*> takesAwaiting;   // their consoles wait for the commit
    std::optional<Clock::time_point> passTime; // of the pass being received
    bool armed = false;
    Clock::time_point armedAt{};
    std::thread thread;
};

BaseStation::BaseStation(const BaseOptions& options)
    : impl_(std::make_unique<Impl>(options)) {
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

BaseStation::~BaseStation() {
    asio::post(impl_->io, [impl = impl_.get()] { impl->goOffAir(); });
    impl_->thread.join();
}

uint16_t BaseStation::port() const {
    return impl_->endpoint->local().port();
}

BaseStation::Take BaseStation::takeOrder(protocol::OrderBody& out) {
    Impl::ConsoleTake take;
    auto answered = take.done.get_future();
    asio::post(impl_->io, [&] { impl_->startTake(take); });
    const Take answer = answered.get();
    if (answer == Take::Taken)
        out = std::move(take.order);
    return answer;
}

void BaseStation::setEntry(int32_t slot, const protocol::Name& name) {
    impl_->core.setEntry(slot, name);
}

bool BaseStation::upload(int32_t first, int32_t last) {
    if (first > last)
        return false;
    auto entries = impl_->core.recordUpload(first, last);
    if (!entries)
        return false;
    // The names set so far are in the journal when the upload returns.
    impl_->runAndWait([&] { impl_->core.uploadToAll(first, last, *entries); });
    return true;
}

bool BaseStation::sendMessage(int32_t kind, std::string text) {
    if (kind != protocol::kDisplayTextKind || text.size() > protocol::kMaxMessageText)
        return false;
    impl_->post([impl = impl_.get(), kind, text = std::move(text)] {
        impl->core.messageToAll(kind, text);
    });
    return true;
}

void BaseStation::clearAndDownload(int32_t terminal) {
    impl_->post([impl = impl_.get(), terminal] { impl->core.clearAndDownload(terminal); });
}

BaseCounters BaseStation::counters() const {
    return impl_->core.counters();
}

} // namespace mesnet::base
