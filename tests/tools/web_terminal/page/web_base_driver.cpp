// The bar's side of the link for the page's browser tests against the real
// web terminal server: it opens the link library as the console does, takes
// every order and prints it, and on command does what the console's buttons
// do (a message, a menu upload, a clear-and-download).
//
//   web_base_driver --keys FILE
//
// Writes the test keys of terminals 1 to 9999 to FILE (mode 0600) and serves
// them; the environment names the port and the journal (MESNET_BASE,
// MESNET_JOURNAL). Texts on stdin are in code page 1252, as the console
// hands them to the link.
// Stdout, one line each, flushed at once:
//   ready                       the link is open
//   taken T TABLE PLUxQTY ...   an order of terminal T was taken
//   ok                          the command before took effect
//   failed R                    the command before returned R
// Stdin, one command a line:
//   message TEXT        a message to every terminal, padded as the console does
//   entry PLU NAME      stores the name of PLU's entry
//   upload FIRST LAST   uploads the stored entries of PLU FIRST to LAST
//   clear T             orders terminal T to clear its menu and download it
//   close               closes the link: the terminals hear the base go off the air
//   open                opens it again
//   backdate N MINUTES  moves the first N orders of the journal MINUTES earlier, as if they
//                       had waited that long (an order board's old orders, on the spot)
//   quit                closes the link and ends (so does end of input)
// Exit status: 0 after quit or end of input; 9 when radio_init refused;
// 64 for a bad command line.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

#include "link/sqlite/sqlite.h"
#include "mesnet.h"
#include "tests/support/test_keys.h"

namespace {

// PLU number n is stored in slot n + 32.
constexpr int32_t kSlotOffset = 32;
// The console serves terminals 1 to this.
constexpr int32_t kHighestTerminal = 9999;
// The console pads a message with spaces to this length.
constexpr std::size_t kMessageLength = 32;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void sayResult(int32_t result) {
    say(result == 0 ? "ok" : "failed " + std::to_string(result));
}

// The orders keep their ids and their order: only their time of acceptance moves.
void backdate(int64_t count, int64_t minutes) {
    try {
        mesnet::sqlite::Database journal(std::getenv("MESNET_JOURNAL"),
                                         mesnet::sqlite::Database::Mode::ReadWrite);
        journal.exec(
            "UPDATE orders SET received_ms = received_ms - " + std::to_string(minutes * 60000) +
            " WHERE id IN (SELECT id FROM orders ORDER BY id LIMIT " + std::to_string(count) + ")");
        say("ok");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "web_base_driver: backdate: %s\n", error.what());
        say("failed backdate");
    }
}

int32_t openLink() {
    return radio_init(1, 1, kHighestTerminal, 30000, 3);
}

// Takes every waiting order and prints it.
void takeOrders() {
    radio_order_record r{};
    while (radio_recv3(&r.function_code, &r.command, &r.terminal, &r.message, &r.item_count,
                       &r.table_number, &r.part7, &r.aux_data, &r.part9, &r.part10, r.plu,
                       r.quantity) == 0) {
        std::string line =
            "taken " + std::to_string(r.terminal) + ' ' + std::to_string(r.table_number);
        for (int32_t i = 0; i < r.item_count && i < RADIO_MAX_ITEMS; ++i)
            line += ' ' + std::to_string(r.plu[i]) + 'x' + std::to_string(r.quantity[i]);
        say(line);
    }
}

// Runs one command line; false for quit.
bool run(const std::string& line) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    std::string rest;
    std::getline(words >> std::ws, rest);
    if (command == "quit")
        return false;
    if (command == "message") {
        rest.resize(std::max(rest.size(), kMessageLength), ' ');
        sayResult(radio_send_message(RADIO_KIND_DISPLAY_TEXT, rest.c_str()));
    } else if (command == "entry") {
        std::istringstream fields(rest);
        int32_t plu = 0;
        fields >> plu;
        std::string name;
        std::getline(fields >> std::ws, name);
        sayResult(radio_set_entry(plu + kSlotOffset, name.c_str()));
    } else if (command == "upload") {
        int32_t first = 0;
        int32_t last = 0;
        std::istringstream(rest) >> first >> last;
        sayResult(radio_upload_entry(first + kSlotOffset, last + kSlotOffset));
    } else if (command == "clear") {
        sayResult(radio_message_clear_upload_plus(std::atoi(rest.c_str())));
    } else if (command == "close") {
        sayResult(radio_close());
    } else if (command == "open") {
        sayResult(openLink());
    } else if (command == "backdate") {
        int64_t count = 0;
        int64_t minutes = 0;
        std::istringstream(rest) >> count >> minutes;
        backdate(count, minutes);
    } else {
        std::fprintf(stderr, "web_base_driver: unknown command \"%s\"\n", line.c_str());
        say("failed unknown");
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "--keys") {
        std::fprintf(stderr, "usage: web_base_driver --keys FILE\n");
        return 64;
    }
    ::setenv("MESNET_KEYS", test_support::writeTestKeys(argv[2], kHighestTerminal).c_str(), 1);
    if (const int32_t opened = openLink(); opened != 0) {
        std::fprintf(stderr, "web_base_driver: radio_init gave %d\n", opened);
        return 9;
    }
    say("ready");

    std::string buffer;
    for (;;) {
        takeOrders();
        // A short nap on stdin between looks for orders.
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, 5) <= 0)
            continue;
        char chunk[4096];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0)
            break; // the test is gone: end rather than linger
        buffer.append(chunk, static_cast<std::size_t>(got));
        for (std::size_t end; (end = buffer.find('\n')) != std::string::npos;) {
            const std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            if (!run(line)) {
                radio_close();
                return 0;
            }
        }
    }
    radio_close();
    return 0;
}
