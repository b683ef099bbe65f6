#include "bench/web_terminal/direct_terminals.h"

#include <memory>
#include <mutex>
#include <thread>

#include "link/terminal/terminal_client.h"
#include "tests/support/test_keys.h"

namespace web_bench {
namespace {

using mesnet::terminal::TerminalClient;
using namespace std::chrono_literals;

mesnet::protocol::OrderBody orderBody(int32_t terminal, int n) {
    namespace protocol = mesnet::protocol;
    protocol::OrderBody order;
    order.parts[protocol::kTerminal] = terminal;
    order.parts[protocol::kItemCount] = itemCountOf(n);
    order.parts[protocol::kTableNumber] = terminal;
    for (int item = 0; item < itemCountOf(n); ++item)
        order.items.push_back({pluOf(n, item), 1 + item});
    return order;
}

} // namespace

DirectResults runDirectTerminals(uint16_t port, LoadPlan plan) {
    std::vector<std::unique_ptr<TerminalClient>> clients;
    DirectResults results;
    for (int32_t terminal = 1; terminal <= plan.terminals; ++terminal) {
        mesnet::terminal::ClientOptions options;
        options.base.port(port);
        options.terminal = terminal;
        options.key = test_support::testKey(terminal);
        clients.push_back(std::make_unique<TerminalClient>(options));
        results.registered = clients.back()->registerWith(10s) && results.registered;
    }
    plan.start = Clock::now() + 100ms;
    std::mutex mutex;
    std::vector<std::thread> threads;
    for (int index = 0; index < plan.terminals; ++index)
        threads.emplace_back([&, index] {
            TerminalClient& client = *clients[static_cast<std::size_t>(index)];
            std::vector<double> mine;
            int failed = 0;
            for (int n = 1; n <= plan.ordersEach; ++n) {
                std::this_thread::sleep_until(plan.due(index, n));
                const auto sent = Clock::now();
                if (!client.sendOrder(orderBody(index + 1, n), 5s))
                    ++failed;
                else
                    mine.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            }
            std::lock_guard lock(mutex);
            results.roundTripsMs.insert(results.roundTripsMs.end(), mine.begin(), mine.end());
            results.failed += failed;
        });
    for (auto& thread : threads)
        thread.join();
    results.loadTime = Clock::now() - plan.start;
    return results;
}

} // namespace web_bench
