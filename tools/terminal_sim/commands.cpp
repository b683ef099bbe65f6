#include "commands.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "output.h"
#include "script.h"
#include "terminal_client.h"

namespace terminal_sim {
namespace {

using mesnet::terminal::ClientOptions;
using mesnet::terminal::TerminalClient;
using Clock = TerminalClient::Clock;

std::atomic<bool> stopRequested{false};

// Commands wait in slices this long, so a stop request is seen soon.
constexpr auto kSlice = std::chrono::milliseconds(100);

// One line on standard output, whole even when terminals print at once, and
// flushed so that a reader of a pipe sees it at once.
void printLine(const std::string& line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

Clock::duration seconds(double value) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(value));
}

ClientOptions clientOptions(const BaseAddress& base, std::int32_t terminal) {
    ClientOptions options;
    options.base = {asio::ip::make_address_v4(base.address), base.port};
    options.terminal = terminal;
    return options;
}

// Sends one order and says how it went; Ok or TimedOut.
Exit sendOrder(TerminalClient& client, const SimulatedOrder& order, double timeoutSeconds) {
    if (client.sendOrder(order.body, seconds(timeoutSeconds))) {
        printLine(acknowledgedLine(order.terminal, client.lastSequence()));
        return Exit::Ok;
    }
    std::fprintf(stderr, "terminal-sim: terminal %d: order %u not acknowledged within %g s\n",
                 order.terminal, client.lastSequence(), timeoutSeconds);
    return Exit::TimedOut;
}

void printEvent(std::int32_t terminal, const mesnet::terminal::Event& event) {
    using namespace mesnet::terminal;
    if (const auto* upload = std::get_if<Upload>(&event)) {
        std::string lines =
            uploadLine(terminal, upload->first, upload->last, upload->entries.size());
        for (const auto& entry : upload->entries)
            lines += "\n" + entryLine(terminal, entry.slot,
                                      std::string_view(entry.name.data(), entry.name.size()));
        printLine(lines);
    } else if (const auto* message = std::get_if<Message>(&event)) {
        printLine(messageLine(terminal, message->kind, message->text));
    } else if (std::holds_alternative<ClearDownload>(event)) {
        printLine(clearDownloadLine(terminal));
    } else if (std::holds_alternative<OffAir>(event)) {
        printLine(offAirLine(terminal));
    }
}

// What the listening terminals share: the event count and when to stop.
struct ListenState {
    std::optional<std::uint64_t> wanted;
    Clock::time_point deadline;
    std::atomic<std::uint64_t> events{0};
    std::atomic<bool> done{false};

    bool over() const { return done || stopRequested || Clock::now() >= deadline; }
};

// One listening terminal: registers (again after the base went off the air)
// and prints what the base sends it until the listen is over.
void listenAs(const BaseAddress& base, std::int32_t terminal, ListenState& state) {
    bool registered = false;
    TerminalClient client(clientOptions(base, terminal), [&](const mesnet::terminal::Event& e) {
        printEvent(terminal, e);
        if (std::holds_alternative<mesnet::terminal::OffAir>(e))
            registered = false;
        const std::uint64_t count = ++state.events;
        if (state.wanted && count >= *state.wanted)
            state.done = true;
    });
    while (!state.over()) {
        if (!registered) {
            registered = client.registerWith(kSlice);
            if (registered)
                printLine(registeredLine(terminal));
            continue;
        }
        client.serveUntil(std::min(state.deadline, Clock::now() + kSlice),
                          [&] { return state.over(); });
    }
}

} // namespace

void requestStop() {
    stopRequested = true;
}

int runOrder(const OrderCommand& command) {
    TerminalClient client(clientOptions(command.base, command.order.terminal));
    return exitCode(sendOrder(client, command.order, command.timeoutSeconds));
}

int runListen(const ListenCommand& command) {
    ListenState state;
    state.wanted = command.events;
    state.deadline = command.timeLimitSeconds ? Clock::now() + seconds(*command.timeLimitSeconds)
                                              : Clock::time_point::max();
    std::vector<std::thread> threads;
    std::atomic<bool> failed{false};
    for (std::int32_t terminal : command.terminals)
        threads.emplace_back([&, terminal] {
            try {
                listenAs(command.base, terminal, state);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "terminal-sim: terminal %d: %s\n", terminal, e.what());
                failed = true;
                state.done = true;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    if (failed)
        return exitCode(Exit::Failure);
    if (state.wanted && state.events < *state.wanted && !stopRequested)
        return exitCode(Exit::TimedOut);
    return exitCode(Exit::Ok);
}

int runReplay(const ReplayCommand& command) {
    std::string text;
    if (command.scriptPath == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
        std::ifstream file(command.scriptPath, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "terminal-sim: cannot read %s\n", command.scriptPath.c_str());
            return exitCode(Exit::Failure);
        }
        text.assign(std::istreambuf_iterator<char>(file), {});
    }
    const ParsedScript script = parseScript(text, command.defaultTerminal);
    if (!script.error.empty()) {
        std::fprintf(stderr, "terminal-sim: %s: %s\n", command.scriptPath.c_str(),
                     script.error.c_str());
        return exitCode(Exit::Usage);
    }
    // One client per terminal, so each keeps its session and sequence.
    std::map<std::int32_t, std::unique_ptr<TerminalClient>> clients;
    for (const ScriptOrder& line : script.orders) {
        if (stopRequested)
            return exitCode(Exit::TimedOut);
        auto& client = clients[line.order.terminal];
        if (!client)
            client =
                std::make_unique<TerminalClient>(clientOptions(command.base, line.order.terminal));
        const Exit result = sendOrder(*client, line.order, command.timeoutSeconds);
        if (result != Exit::Ok)
            return exitCode(result);
    }
    return exitCode(Exit::Ok);
}

} // namespace terminal_sim
