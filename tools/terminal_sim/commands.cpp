#include "tools/terminal_sim/commands.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/terminal/terminal_client.h"
#include "tools/terminal_sim/output.h"
#include "tools/terminal_sim/script.h"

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

ClientOptions clientOptions(const BaseAddress& base, std::int32_t terminal, const SimKeys& keys) {
    ClientOptions options;
    options.base = {asio::ip::make_address_v4(base.address), base.port};
    options.terminal = terminal;
    options.key = keys.keyOf(terminal);
    return options;
}

// The keys of the terminals a command acts as, or nothing when one is
// missing or cannot be read; the reason goes to standard error.
std::optional<SimKeys> loadKeys(const KeySource& source,
                                const std::vector<std::int32_t>& terminals) {
    try {
        SimKeys keys = SimKeys::load(source, [](const char* name) { return std::getenv(name); });
        for (std::int32_t terminal : terminals)
            keys.keyOf(terminal);
        return keys;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "terminal-sim: %s\n", e.what());
        return std::nullopt;
    }
}

// Why a terminal heard nothing, with the address it tried: usually the
// console is not running, or its link listens on another port.
std::string noBaseAnswered(const BaseAddress& base) {
    return "no base answered at " + base.address + ":" + std::to_string(base.port) +
           " (the console may not be running, or runs on another port)";
}

// Sends one order and says how it went; Ok or TimedOut.
Exit sendOrder(TerminalClient& client, const BaseAddress& base, const SimulatedOrder& order,
               double timeoutSeconds) {
    if (client.sendOrder(order.body, seconds(timeoutSeconds))) {
        printLine(acknowledgedLine(order.terminal, client.lastSequence()));
        return Exit::Ok;
    }
    std::fprintf(stderr, "terminal-sim: terminal %d: order %u not acknowledged within %g s: %s\n",
                 order.terminal, client.lastSequence(), timeoutSeconds,
                 noBaseAnswered(base).c_str());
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
// and prints what the base sends it until the listen is over. Returns
// whether it ever registered.
bool listenAs(const BaseAddress& base, std::int32_t terminal, const SimKeys& keys,
              ListenState& state) {
    bool registered = false;
    bool everRegistered = false;
    TerminalClient client(clientOptions(base, terminal, keys),
                          [&](const mesnet::terminal::Event& e) {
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
            everRegistered = everRegistered || registered;
            continue;
        }
        client.serveUntil(std::min(state.deadline, Clock::now() + kSlice),
                          [&] { return state.over(); });
    }
    return everRegistered;
}

// The whole script file ("-": standard input), or nothing and the system's
// reason in `error`.
std::optional<std::string> readScript(const std::string& path, std::string& error) {
    struct Closer {
        void operator()(std::FILE* file) const {
            if (file != stdin)
                std::fclose(file);
        }
    };
    errno = 0;
    const std::unique_ptr<std::FILE, Closer> file(path == "-" ? stdin
                                                              : std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get()))
        text.append(buffer, n);
    if (std::ferror(file.get())) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    return text;
}

} // namespace

void requestStop() {
    stopRequested = true;
}

int runOrder(const OrderCommand& command) {
    const auto keys = loadKeys(command.keys, {command.order.terminal});
    if (!keys)
        return exitCode(Exit::Usage);
    TerminalClient client(clientOptions(command.base, command.order.terminal, *keys));
    return exitCode(sendOrder(client, command.base, command.order, command.timeoutSeconds));
}

int runListen(const ListenCommand& command) {
    const auto keys = loadKeys(command.keys, command.terminals);
    if (!keys)
        return exitCode(Exit::Usage);
    ListenState state;
    state.wanted = command.events;
    state.deadline = command.timeLimitSeconds ? Clock::now() + seconds(*command.timeLimitSeconds)
                                              : Clock::time_point::max();
    std::vector<std::thread> threads;
    // Whether each terminal ever registered; each thread writes its own
    // element (char, not bool, so that elements are apart in memory).
    std::vector<char> registered(command.terminals.size(), false);
    std::atomic<bool> failed{false};
    for (std::size_t i = 0; i < command.terminals.size(); ++i)
        threads.emplace_back([&, i] {
            const std::int32_t terminal = command.terminals[i];
            try {
                registered[i] = listenAs(command.base, terminal, *keys, state);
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
    bool allRegistered = true;
    for (std::size_t i = 0; i < command.terminals.size(); ++i)
        if (!registered[i]) {
            std::fprintf(stderr, "terminal-sim: terminal %d: never registered: %s\n",
                         command.terminals[i], noBaseAnswered(command.base).c_str());
            allRegistered = false;
        }
    if (!allRegistered)
        return exitCode(Exit::TimedOut);
    if (state.wanted && state.events < *state.wanted && !stopRequested)
        return exitCode(Exit::TimedOut);
    return exitCode(Exit::Ok);
}

int runReplay(const ReplayCommand& command) {
    std::string error;
    const auto text = readScript(command.scriptPath, error);
    if (!text) {
        std::fprintf(stderr, "terminal-sim: cannot read %s: %s\n", command.scriptPath.c_str(),
                     error.c_str());
        return exitCode(Exit::Failure);
    }
    const ParsedScript script = parseScript(*text, command.defaultTerminal);
    if (!script.error.empty()) {
        std::fprintf(stderr, "terminal-sim: %s: %s\n", command.scriptPath.c_str(),
                     script.error.c_str());
        return exitCode(Exit::Usage);
    }
    std::vector<std::int32_t> terminals;
    for (const ScriptOrder& line : script.orders)
        terminals.push_back(line.order.terminal);
    const auto keys = loadKeys(command.keys, terminals);
    if (!keys)
        return exitCode(Exit::Usage);
    // One client per terminal, so each keeps its session and sequence.
    std::map<std::int32_t, std::unique_ptr<TerminalClient>> clients;
    for (const ScriptOrder& line : script.orders) {
        if (stopRequested)
            return exitCode(Exit::TimedOut);
        auto& client = clients[line.order.terminal];
        if (!client)
            client = std::make_unique<TerminalClient>(
                clientOptions(command.base, line.order.terminal, *keys));
        const Exit result = sendOrder(*client, command.base, line.order, command.timeoutSeconds);
        if (result != Exit::Ok)
            return exitCode(result);
    }
    return exitCode(Exit::Ok);
}

} // namespace terminal_sim
