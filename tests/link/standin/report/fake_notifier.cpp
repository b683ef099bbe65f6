// A desktop notification service for the tests: owns
// org.freedesktop.Notifications on the session bus that
// DBUS_SESSION_BUS_ADDRESS names, and prints every notification it is sent.
//
// Stdout, one line each, flushed at once:
//   ready                              the service's name is owned
//   notify APP\tSUMMARY\tBODY\tURGENCY each Notify call, printed before it
//                                      is answered (URGENCY -1: no hint)
//   synced                             the answer to "sync" on stdin
// Stdin: "sync" asks for "synced", so that a test knows every call answered
// before it was printed. The program ends at end of input.
//
// Exit status: 0 at end of input, 1 when the bus fails.
#include <poll.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// The urgency hint among the hints, or -1; leaves the message after them.
int readUrgency(sd_bus_message* call) {
    int urgency = -1;
    if (sd_bus_message_enter_container(call, 'a', "{sv}") < 0)
        return urgency;
    while (sd_bus_message_enter_container(call, 'e', "sv") > 0) {
        const char* key = nullptr;
        uint8_t level = 0;
        if (sd_bus_message_read(call, "s", &key) >= 0 && std::strcmp(key, "urgency") == 0 &&
            sd_bus_message_read(call, "v", "y", &level) >= 0)
            urgency = level;
        else
            sd_bus_message_skip(call, "v");
        sd_bus_message_exit_container(call);
    }
    sd_bus_message_exit_container(call);
    return urgency;
}

int onCall(sd_bus_message* call, void* userdata, sd_bus_error* /*error*/) {
    if (!sd_bus_message_is_method_call(call, kService, "Notify"))
        return 0; // not ours: the bus answers that it is unknown
    const char* app = nullptr;
    uint32_t replaces = 0;
    const char* icon = nullptr;
    const char* summary = nullptr;
    const char* body = nullptr;
    int read = sd_bus_message_read(call, "susss", &app, &replaces, &icon, &summary, &body);
    if (read >= 0)
        read = sd_bus_message_skip(call, "as");
    if (read < 0)
        return read;
    const int urgency = readUrgency(call);
    std::printf("notify %s\t%s\t%s\t%d\n", app, summary, body, urgency);
    std::fflush(stdout);
    auto& lastId = *static_cast<uint32_t*>(userdata);
    return sd_bus_reply_method_return(call, "u", ++lastId);
}

// Reads the commands on stdin, counting the syncs asked for; false at end
// of input.
bool readCommands(std::string& buffer, int& syncs) {
    char chunk[256];
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0)
        return errno == EINTR;
    if (got == 0)
        return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
    for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
        syncs += buffer.compare(0, end, "sync") == 0;
        buffer.erase(0, end + 1);
    }
    return true;
}

int fail(const char* what, int error) {
    std::fprintf(stderr, "fake_notifier: %s: %s\n", what, std::strerror(-error));
    return 1;
}

} // namespace

int main() {
    sd_bus* bus = nullptr;
    if (const int r = sd_bus_open_user(&bus); r < 0)
        return fail("connect", r);
    uint32_t lastId = 0;
    if (const int r = sd_bus_add_object(bus, nullptr, kPath, onCall, &lastId); r < 0)
        return fail("add object", r);
    if (const int r = sd_bus_request_name(bus, kService, 0); r < 0)
        return fail("request name", r);
    std::printf("ready\n");
    std::fflush(stdout);

    std::string input;
    int syncs = 0;
    for (;;) {
        int processed = 0;
        while ((processed = sd_bus_process(bus, nullptr)) > 0) {
        }
        if (processed < 0)
            return fail("process", processed);
        // Answered after the calls that had arrived when it was asked.
        for (; syncs > 0; --syncs)
            std::printf("synced\n");
        std::fflush(stdout);
        const int events = sd_bus_get_events(bus);
        if (events < 0)
            return fail("events", events);
        pollfd fds[] = {{sd_bus_get_fd(bus), static_cast<short>(events), 0},
                        {STDIN_FILENO, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return fail("poll", -errno);
        if (fds[1].revents != 0 && !readCommands(input, syncs))
            break;
    }
    sd_bus_flush_close_unref(bus);
    return 0;
}
