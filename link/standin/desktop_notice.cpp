#include "link/standin/desktop_notice.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <memory>

namespace mesnet::base {
namespace {

constexpr const char* kAppName = "Bar console";
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// Urgency levels of a desktop notification, as its "urgency" hint takes them.
constexpr uint8_t kNormal = 1;
constexpr uint8_t kCritical = 2;

struct BusClose {
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};

struct Answer {
    bool arrived = false;
    bool shown = false;
};

int onAnswer(sd_bus_message* reply, void* userdata, sd_bus_error* /*error*/) {
    auto& answer = *static_cast<Answer*>(userdata);
    answer.arrived = true;
    answer.shown = !sd_bus_message_is_method_error(reply, nullptr);
    return 0;
}

uint64_t microseconds(std::chrono::steady_clock::duration d) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
}

// The bytes a valid UTF-8 sequence starting with `lead` has, and the range
// its second byte must fall in (which rules out overlong forms, surrogates
// and code points past U+10FFFF); 0 for a byte that starts none.
struct Lead {
    int length;
    unsigned char low;
    unsigned char high;
};

Lead leadOf(unsigned char c) {
    if (c >= 0x01 && c <= 0x7F)
        return {1, 0, 0};
    if (c >= 0xC2 && c <= 0xDF)
        return {2, 0x80, 0xBF};
    if (c == 0xE0)
        return {3, 0xA0, 0xBF};
    if (c == 0xED)
        return {3, 0x80, 0x9F};
    if (c >= 0xE1 && c <= 0xEF)
        return {3, 0x80, 0xBF};
    if (c == 0xF0)
        return {4, 0x90, 0xBF};
    if (c == 0xF4)
        return {4, 0x80, 0x8F};
    if (c >= 0xF1 && c <= 0xF3)
        return {4, 0x80, 0xBF};
    return {0, 0, 0}; // NUL ends a bus string early, so it is replaced too
}

// Whether a whole valid sequence starts at `at`.
bool validAt(std::string_view text, std::size_t at, const Lead& lead) {
    if (lead.length == 0 || at + static_cast<std::size_t>(lead.length) > text.size())
        return false;
    for (int i = 1; i < lead.length; ++i) {
        const auto c = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
        const unsigned char low = i == 1 ? lead.low : 0x80;
        const unsigned char high = i == 1 ? lead.high : 0xBF;
        if (c < low || c > high)
            return false;
    }
    return true;
}

} // namespace

std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Lead lead = leadOf(static_cast<unsigned char>(text[at]));
        if (validAt(text, at, lead)) {
            out.append(text.substr(at, static_cast<std::size_t>(lead.length)));
            at += static_cast<std::size_t>(lead.length);
        } else {
            out += '?';
            ++at;
        }
    }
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
    const std::string summary = validUtf8(notice.summary);
    const std::string body = validUtf8(notice.body);
    // app_name, replaces_id, app_icon, summary, body, no actions, the urgency
    // hint, and the service's own expiry (-1).
    if (sd_bus_message_append(message.get(), "susssasa{sv}i", kAppName, uint32_t{0}, "",
                              summary.c_str(), body.c_str(), 0, 1, "urgency", "y",
                              notice.urgent ? kCritical : kNormal, int32_t{-1}) < 0)
        return false;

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
        if (processed > 0)
            continue;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return false;
        const int waited = sd_bus_wait(bus.get(), microseconds(left));
        if (waited < 0 && waited != -EINTR)
            return false;
    }
    return answer.shown;
}

} // namespace mesnet::base
