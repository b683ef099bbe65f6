// A stand-in for the console that the crash and fault tests start as a real
// process: it opens the link as the console does, through the C header only,
// and takes every order, printing one line for each as soon as it is taken.
//
//   link_driver [--file-size-limit BYTES | --power-cut IMAGES]
//
// The environment names the port and the journal (MESNET_BASE,
// MESNET_JOURNAL). Stdout, one line each, flushed at once:
//   ready             the link is open
//   taken T N         an order was taken: part 3 (terminal) and part 7 (the
//                     number the test's terminal gave it)
//   take failed R     radio_recv3 gave R: an order waits but was not taken;
//                     said once until an order is taken again
//   holding           the hold command took effect
//   radio_init R      radio_init refused with result R; the program ends
// Stdin, one command a line:
//   quit              close the link and end with 0 (so does end of input)
//   grow              lift the file size limit
//   hold              stop taking orders (they wait in the link)
//   take              take orders again
//   message TEXT      sends TEXT to every registered terminal
//   upload SLOT NAME  sets the entry SLOT to NAME and uploads the slot alone
// SIGTERM, SIGINT: close the link and end with 0, as the console does.
//
// --file-size-limit sets the soft RLIMIT_FSIZE (hard: unlimited) and
// ignores SIGXFSZ, so a write past the limit fails with EFBIG as on a full
// disk instead of killing the process.
//
// --power-cut puts SQLite's files under the power cut layer
// (power_cut_vfs.h), which keeps what a sync made durable in the folder
// IMAGES, for a test that kills the program and cuts the power.
//
// Exit status: 0 after quit or a signal; 10 + R when radio_init refused with
// a positive result R, 9 for a negative one; 64 for a bad command line.
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mesnet.h"
#include "tests/link/standin/crash/power_cut_vfs.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int) {
    stopRequested = 1;
}

void catchStopSignals() {
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT})
        ::sigaction(signal, &action, nullptr);
}

bool limitFileSize(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, RLIM_INFINITY};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

void say(const char* format, int a = 0, int b = 0) {
    std::printf(format, a, b);
    std::fflush(stdout);
}

int32_t takeOrder(radio_order_record& r) {
    return radio_recv3(&r.function_code, &r.command, &r.terminal, &r.message, &r.item_count,
                       &r.table_number, &r.part7, &r.aux_data, &r.part9, &r.part10, r.plu,
                       r.quantity);
}

// Commands from stdin, read without blocking the order loop for longer than
// `waitMs`.
class Commands {
public:
    enum class Command { None, Quit, Grow, Hold, Take, Message, Upload };

    // The text after the command word, for Message and Upload.
    const std::string& argument() const { return argument_; }

    Command next(int waitMs) {
        if (const auto command = fromBuffer(); command != Command::None)
            return command;
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, waitMs) <= 0)
            return Command::None;
        char chunk[256];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got == 0)
            return Command::Quit; // the test is gone: end rather than linger
        if (got > 0)
            buffer_.append(chunk, static_cast<std::size_t>(got));
        return fromBuffer();
    }

private:
    Command fromBuffer() {
        for (;;) {
            const auto end = buffer_.find('\n');
            if (end == std::string::npos)
                return Command::None;
            const std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            if (line == "quit")
                return Command::Quit;
            if (line == "grow")
                return Command::Grow;
            if (line == "hold")
                return Command::Hold;
            if (line == "take")
                return Command::Take;
            if (line.rfind("message ", 0) == 0) {
                argument_ = line.substr(8);
                return Command::Message;
            }
            if (line.rfind("upload ", 0) == 0) {
                argument_ = line.substr(7);
                return Command::Upload;
            }
            std::fprintf(stderr, "link_driver: unknown command \"%s\"\n", line.c_str());
        }
    }

    std::string buffer_;
    std::string argument_;
};

// "SLOT NAME": the entry set, then that one slot uploaded.
void upload(const std::string& argument) {
    const auto space = argument.find(' ');
    const int32_t slot = std::atoi(argument.substr(0, space).c_str());
    const std::string name = space == std::string::npos ? "" : argument.substr(space + 1);
    radio_set_entry(slot, name.c_str());
    radio_upload_entry(slot, slot);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--file-size-limit") == 0) {
        char* end = nullptr;
        const unsigned long long bytes = std::strtoull(argv[2], &end, 10);
        if (*end != '\0' || !limitFileSize(bytes)) {
            std::fprintf(stderr, "link_driver: bad file size limit \"%s\"\n", argv[2]);
            return 64;
        }
    } else if (argc == 3 && std::strcmp(argv[1], "--power-cut") == 0) {
        crash_test::registerPowerCutVfs(argv[2]);
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: link_driver [--file-size-limit BYTES | --power-cut IMAGES]\n");
        return 64;
    }
    catchStopSignals();

    const int32_t opened = radio_init(1, 1, 9999, 30000, 3);
    if (opened != 0) {
        say("radio_init %d\n", opened);
        return opened > 0 ? 10 + opened : 9;
    }
    say("ready\n");

    Commands commands;
    bool holding = false;
    bool failing = false;
    while (!stopRequested) {
        radio_order_record record;
        const int32_t result = holding ? 1 : takeOrder(record);
        if (result == 0)
            say("taken %d %d\n", record.terminal, record.part7);
        else if (result != 1 && !failing)
            say("take failed %d\n", result);
        failing = result != 0 && result != 1;
        // While orders flow, only a look at stdin; otherwise a short nap
        // there instead of spinning.
        switch (commands.next(result == 0 ? 0 : 1)) {
        case Commands::Command::None:
            break;
        case Commands::Command::Quit:
            stopRequested = 1;
            break;
        case Commands::Command::Grow:
            limitFileSize(RLIM_INFINITY);
            break;
        case Commands::Command::Hold:
            holding = true;
            say("holding\n");
            break;
        case Commands::Command::Take:
            holding = false;
            break;
        case Commands::Command::Message:
            radio_send_message(RADIO_KIND_DISPLAY_TEXT, commands.argument().c_str());
            break;
        case Commands::Command::Upload:
            upload(commands.argument());
            break;
        }
    }
    radio_close();
    return 0;
}
