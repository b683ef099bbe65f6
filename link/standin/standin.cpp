// The stand-in of the radio link library: the seven C functions over one
// BaseStation, which speaks the wire protocol to terminals over UDP on
// loopback. Every function takes one lock, so all are safe to call from any
// thread, and catches every exception, so none crosses the C boundary.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

#include "base_address.h"
#include "base_station.h"
#include "mesnet.h"

namespace {

using mesnet::base::BaseStation;

constexpr int32_t kOk = 0;
constexpr int32_t kNotOpen = -1;
constexpr int32_t kBadArgument = -2;
constexpr int32_t kInternal = -3;

struct Link {
    std::mutex mutex;
    std::unique_ptr<BaseStation> station; // null while closed
};

Link& link() {
    static Link instance;
    return instance;
}

// Runs `body` on the open station under the lock; kNotOpen when closed.
template <typename Body> int32_t withStation(Body body) noexcept {
    try {
        Link& l = link();
        std::lock_guard lock(l.mutex);
        if (!l.station)
            return kNotOpen;
        return body(*l.station);
    } catch (...) {
        return kInternal;
    }
}

int32_t open(int32_t lowestTerminal, int32_t highestTerminal, int32_t expiryMs) {
    Link& l = link();
    std::lock_guard lock(l.mutex);
    if (l.station)
        return 1;
    if (lowestTerminal > highestTerminal || expiryMs < 1)
        return kBadArgument;
    const char* value = std::getenv(mesnet::net::kBaseVariable);
    std::string error;
    const auto address = mesnet::net::parseBaseAddress(value ? value : "", error);
    if (!address) {
        std::fprintf(stderr, "mesnet: %s=%s: %s; the link stays closed\n",
                     mesnet::net::kBaseVariable, value, error.c_str());
        return 2;
    }
    mesnet::base::BaseOptions options;
    options.address = address->address;
    options.port = address->port;
    options.minTerminal = lowestTerminal;
    options.maxTerminal = highestTerminal;
    options.terminalExpiry = std::chrono::milliseconds(expiryMs);
    try {
        l.station = std::make_unique<BaseStation>(options);
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "mesnet: cannot open %s:%u: %s; the link stays closed\n",
                     options.address.c_str(), static_cast<unsigned>(options.port), e.what());
        return 3;
    }
    return kOk;
}

} // namespace

extern "C" {

int32_t MESNET_CALL radio_init(int32_t /*channel*/, int32_t lowestTerminal, int32_t highestTerminal,
                               int32_t expiryMs, int32_t /*power*/) {
    try {
        return open(lowestTerminal, highestTerminal, expiryMs);
    } catch (...) {
        return kInternal;
    }
}

int32_t MESNET_CALL radio_close(void) {
    try {
        Link& l = link();
        std::lock_guard lock(l.mutex);
        if (!l.station)
            return kNotOpen;
        // Destroyed under the lock, so a radio_init meanwhile waits for the port.
        l.station.reset();
        return kOk;
    } catch (...) {
        return kInternal;
    }
}

int32_t MESNET_CALL radio_recv3(int32_t* function_code, int32_t* command, int32_t* terminal,
                                int32_t* message, int32_t* item_count, int32_t* table_number,
                                int32_t* part7, int32_t* aux_data, int32_t* part9, int32_t* part10,
                                int32_t* plu, int32_t* quantity) {
    int32_t* parts[] = {function_code, command, terminal, message, item_count,
                        table_number,  part7,   aux_data, part9,   part10};
    for (int32_t* p : parts)
        if (!p)
            return kBadArgument;
    if (!plu || !quantity)
        return kBadArgument;
    return withStation([&](BaseStation& station) {
        mesnet::protocol::OrderBody order;
        if (!station.takeOrder(order))
            return 1;
        for (std::size_t i = 0; i < order.parts.size(); ++i)
            *parts[i] = order.parts[i];
        for (std::size_t i = 0; i < RADIO_MAX_ITEMS; ++i) {
            const bool sent = i < order.items.size();
            plu[i] = sent ? order.items[i].plu : 0;
            quantity[i] = sent ? order.items[i].quantity : 0;
        }
        return kOk;
    });
}

int32_t MESNET_CALL radio_set_entry(int32_t slot, const char* name) {
    if (!name)
        return kBadArgument;
    return withStation([&](BaseStation& station) {
        mesnet::protocol::Name stored;
        stored.fill(' ');
        std::memcpy(stored.data(), name, strnlen(name, stored.size()));
        station.setEntry(slot, stored);
        return kOk;
    });
}

int32_t MESNET_CALL radio_upload_entry(int32_t first, int32_t last) {
    return withStation(
        [&](BaseStation& station) { return station.upload(first, last) ? kOk : kBadArgument; });
}

int32_t MESNET_CALL radio_send_message(int32_t kind, const char* text) {
    if (!text)
        return kBadArgument;
    return withStation([&](BaseStation& station) {
        const std::size_t size = strnlen(text, mesnet::protocol::kMaxMessageText + 1);
        return station.sendMessage(kind, std::string(text, size)) ? kOk : kBadArgument;
    });
}

int32_t MESNET_CALL radio_message_clear_upload_plus(int32_t terminal) {
    return withStation([&](BaseStation& station) {
        station.clearAndDownload(terminal);
        return kOk;
    });
}
}
