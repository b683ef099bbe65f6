// The phones of the load: WebSockets (QWebSocket) to the web-terminal
// server, spread over client threads that run an event loop each. A phone
// pairs with its code, says hello on the same connection, then sends its
// orders on the plan's schedule without waiting for answers, as a busy
// waiter's phone would, and notes when each was sent, queued and acked.
#pragma once

#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "bench/web_terminal/load_plan.h"

namespace web_bench {

struct OrderTimes {
    Clock::time_point sent{};
    Clock::time_point queued{}; // the first "queued"
    Clock::time_point acked{};  // the first "acked"
    int queuedAnswers = 0;
    int ackedAnswers = 0;
};

struct PhoneOrders {
    int terminal = 0;
    std::vector<OrderTimes> orders; // order n at n - 1
};

class PhoneGroup;
struct FleetCounters;

class PhoneFleet {
public:
    // Phone i is terminal i + 1 and pairs with codes[i].
    PhoneFleet(quint16 port, const std::vector<QString>& codes, int threads);
    ~PhoneFleet();
    PhoneFleet(const PhoneFleet&) = delete;
    PhoneFleet& operator=(const PhoneFleet&) = delete;

    int welcomed() const; // phones paired and welcomed
    int acked() const;    // orders with an "acked"
    // Error answers and sockets closed by the server, and the first such.
    int problems() const;
    std::string firstProblem() const;

    // Starts sending; the plan's terminals are the fleet's phones.
    void start(const LoadPlan& plan);
    // The client threads' CPU time since start, in seconds.
    double clientCpuSeconds() const;
    // How late the latest send was against its schedule: the client's lag.
    Clock::duration worstSendLag() const;
    std::vector<PhoneOrders> results() const;

private:
    std::unique_ptr<FleetCounters> counters_;
    std::vector<std::unique_ptr<PhoneGroup>> groups_;
};

} // namespace web_bench
