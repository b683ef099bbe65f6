/*
 * Sends one notification over the user's session bus and waits for the answer. The request is
 * queued asynchronously; a loop then processes the bus and sleeps in turn until the callback fills
 * a local struct or the deadline passes. The bus, message and slot belong to smart pointers, so an
 * early return releases what was acquired so far, newest first.
 */
#include "link/report/desktop_notice.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include "link/text/utf8.h"

namespace mesnet::report {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// Urgency levels of a desktop notification, as its "urgency" hint takes them.
constexpr uint8_t kNormal = 1;
constexpr uint8_t kCritical = 2;

// Closes as well as unreferences, since messages hold references to their bus.
struct BusClose {
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};

// Shared by the waiting loop and onAnswer: `arrived` ends the loop, `shown` becomes the result.
struct Answer {
    bool arrived = false;
    bool shown = false;
};

// Runs inside sd_bus_process, on the waiting thread, so Answer needs no lock. An error reply
// counts as arrived but not as shown.
int onAnswer(sd_bus_message* reply, void* userdata, sd_bus_error* /*error*/) {
    auto& answer = *static_cast<Answer*>(userdata);
    answer.arrived = true;
    answer.shown = !sd_bus_message_is_method_error(reply, nullptr);
    return 0;
}

uint64_t microseconds(std::chrono::steady_clock::duration d) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
}

} // namespace

std::string busText(std::string_view text) {
    std::string out = mesnet::text::validUtf8(text);
    for (char& c : out)
        if (c == '\0')
            c = '?';
    return out;
}

bool showOnDesktop(const DesktopNotice& notice, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    // Connecting only starts here; the handshake runs in the loop below, under
    // the same deadline, so a bus that accepts but never answers costs no
    // more than `timeout`.
    sd_bus* rawBus = nullptr;
    if (sd_bus_open_user(&rawBus) < 0)
        return false;
    const std::unique_ptr<sd_bus, BusClose> bus(rawBus);

    sd_bus_message* rawMessage = nullptr;
    if (sd_bus_message_new_method_call(bus.get(), &rawMessage, kService, kPath, kService,
                                       "Notify") < 0)
        return false;
    const std::unique_ptr<sd_bus_message, MessageUnref> message(rawMessage);
    const std::string app = busText(notice.app);
    const std::string summary = busText(notice.summary);
    const std::string body = busText(notice.body);
    // app_name, replaces_id, app_icon, summary, body, no actions, the urgency
    // hint, and the service's own expiry (-1).
    if (sd_bus_message_append(message.get(), "susssasa{sv}i", app.c_str(), uint32_t{0}, "",
                              summary.c_str(), body.c_str(), 0, 1, "urgency", "y",
                              notice.urgent ? kCritical : kNormal, int32_t{-1}) < 0)
        return false;

    // Declared before the slot and so destroyed after it: onAnswer may write to this address until
    // the slot is released.
    Answer answer;
    sd_bus_slot* rawSlot = nullptr;
    if (sd_bus_call_async(bus.get(), &rawSlot, message.get(), onAnswer, &answer,
                          microseconds(timeout)) < 0)
        return false;
    const std::unique_ptr<sd_bus_slot, SlotUnref> slot(rawSlot);

    while (!answer.arrived) {
        const int processed = sd_bus_process(bus.get(), nullptr);
        if (processed < 0)
            return false;
        // Something was handled and more may be ready, so `arrived` is looked at again before
        // sleeping.
        if (processed > 0)
            continue;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return false;
        const int waited = sd_bus_wait(bus.get(), microseconds(left));
        // A signal that interrupts the wait is no failure; the next round computes the time left
        // anew.
        if (waited < 0 && waited != -EINTR)
            return false;
    }
    return answer.shown;
}

} // namespace mesnet::report
