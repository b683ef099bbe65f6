// The stand-in of the radio link library: the seven C functions over one
// BaseStation, which speaks the wire protocol to terminals over UDP and keeps
// the orders it accepts in a journal. Every function takes one lock, so all
// are safe to call from any thread, and catches every exception, so none
// crosses the C boundary.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>

#include "link/keys/secret_key.h"
#include "link/standin/base_station.h"
#include "link/standin/link_report.h"
#include "link/standin/settings.h"
#include "mesnet.h"

namespace {

using mesnet::base::BaseStation;

// Zero is success and negative values are failed calls. The value 1 depends on the function:
// radio_recv3 returns it when no order waits, radio_init when the link is already open. Values 2
// to 6 come from radio_init alone and say why the link did not open.
constexpr int32_t kOk = 0;
constexpr int32_t kNotOpen = -1;
constexpr int32_t kBadArgument = -2;
constexpr int32_t kInternal = -3;
constexpr int32_t kJournalFailed = -4;
constexpr int32_t kNothingWaiting = 1;
constexpr int32_t kBadSetting = 2;
constexpr int32_t kPortUnavailable = 3;
constexpr int32_t kJournalUnusable = 4;
constexpr int32_t kJournalLocked = 5;
constexpr int32_t kKeysUnusable = 6;

// The mutex lies outside the station, so it can be locked while there is none and it outlasts each
// open and close.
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
    // The lock is taken inside the try because locking may throw too, and an exception leaving a
    // noexcept function would end the process.
    try {
        Link& l = link();
        // Held until `body` returns, so radio_close cannot destroy the station in the middle of a
        // call. The mutex is not recursive: `body` must not call back into the link's functions.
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
    // Tested before the arguments, so on an open link even a reversed terminal range gets 1 and
    // the running station is left alone.
    if (l.station)
        return 1;
    if (lowestTerminal > highestTerminal || expiryMs < 1)
        return kBadArgument;
    const auto settings =
        mesnet::base::readSettings([](const char* name) { return std::getenv(name); });
    if (!settings.options) {
        mesnet::base::reportOpenFailure(settings.error);
        return kBadSetting;
    }
    // A copy, because the terminal range and the expiry come from the caller and not from the
    // environment.
    mesnet::base::BaseOptions options = *settings.options;
    options.minTerminal = lowestTerminal;
    options.maxTerminal = highestTerminal;
    options.terminalExpiry = std::chrono::milliseconds(expiryMs);
    // `station` is assigned only once the constructor has returned, so a throw leaves the link
    // closed and a later radio_init can try again. An exception of a type not caught here becomes
    // kInternal in radio_init.
    try {
        l.station = std::make_unique<BaseStation>(options);
    } catch (const mesnet::journal::JournalError& e) {
        mesnet::base::reportOpenFailure(std::string("order journal: ") + e.what());
        return e.kind() == mesnet::journal::JournalError::Kind::Locked ? kJournalLocked
                                                                       : kJournalUnusable;
    } catch (const mesnet::keys::KeyError& e) {
        mesnet::base::reportOpenFailure(std::string("terminal keys: ") + e.what());
        return kKeysUnusable;
    } catch (const std::invalid_argument& e) {
        mesnet::base::reportOpenFailure(e.what());
        return kBadSetting;
    } catch (const std::system_error& e) {
        mesnet::base::reportOpenFailure("cannot open " + options.address + ":" +
                                        std::to_string(options.port) + ": " + e.what());
        return kPortUnavailable;
    }
    return kOk;
}

} // namespace

extern "C" {

// The channel and power arguments are accepted but have no effect.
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
    // Listed in the order of OrderBody::parts, since the copy below pairs them by index: parts[2]
    // is the terminal. A change to either order must be made in both.
    int32_t* parts[] = {function_code, command, terminal, message, item_count,
                        table_number,  part7,   aux_data, part9,   part10};
    // Every pointer is checked before takeOrder(), so a call with a null one takes no order that
    // it could not deliver.
    for (int32_t* p : parts)
        if (!p)
            return kBadArgument;
    if (!plu || !quantity)
        return kBadArgument;
    return withStation([&](BaseStation& station) {
        mesnet::protocol::OrderBody order;
        // Only Taken goes on to the copying; the other results return with the caller's variables
        // untouched.
        switch (station.takeOrder(order)) {
        case BaseStation::Take::Taken:
            break;
        case BaseStation::Take::NoneWaiting:
            return kNothingWaiting;
        case BaseStation::Take::JournalFailed:
            return kJournalFailed;
        }
        for (std::size_t i = 0; i < order.parts.size(); ++i)
            *parts[i] = order.parts[i];
        // Writes all RADIO_MAX_ITEMS places, so both arrays must be that long. An order of two
        // items fills places 0 and 1 and zeroes the rest, leaving nothing from an earlier call.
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
        // The stored name has a fixed size, padded with spaces and without a terminating zero. A
        // three-byte name keeps its three bytes and then spaces; a longer one than fits is cut,
        // and strnlen reads no further than that size.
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
        // One byte more than the maximum is let through, so that a text that is too long reaches
        // the station as such instead of being cut to one that just fits. The limit also bounds
        // how far an unterminated text is read.
        const std::size_t size = strnlen(text, mesnet::protocol::kMaxMessageText + 1);
        return station.sendMessage(kind, std::string(text, size)) ? kOk : kBadArgument;
    });
}

int32_t MESNET_CALL radio_message_clear_upload_plus(int32_t terminal) {
    return withStation([&](BaseStation& station) {
        // kOk here means that the link was open and the call did not throw.
        station.clearAndDownload(terminal);
        return kOk;
    });
}
}
