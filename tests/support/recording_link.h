#pragma once

// A recording test double of the radio link library. It defines the seven
// radio_* functions, so a test links it in place of the stand-in: every call
// is recorded with its arguments (texts as the exact bytes passed), and
// radio_recv3 delivers the records a test has queued, one per call.

#include <cstdint>
#include <string>
#include <vector>

#include "mesnet.h"

namespace recording_link {

struct Call {
    std::string function;           // "radio_init", "radio_set_entry", ...
    std::vector<std::int32_t> args; // the integer arguments, in order
    std::string text;               // the text argument's bytes, if any
    friend bool operator==(const Call&, const Call&) = default;
};

// Forgets every call and every queued record; whether the link is open
// (radio_init called, radio_close not yet) is kept.
void reset();

// The calls so far, oldest first; radio_recv3 calls are left out unless
// they delivered a record, so idle ticks do not flood the log.
const std::vector<Call>& calls();

// How many times radio_recv3 was called, delivered or not.
int pollCount();

// The calls named `function`.
std::vector<Call> callsTo(const std::string& function);

// Queues a record for radio_recv3. Its item lists are copied in full; the
// count is passed as it is, even above RADIO_MAX_ITEMS.
void queueRecord(const radio_order_record& record);

// True while every radio_recv3 call so far found all twelve parts zeroed on
// entry (the console must not hand over stale or uninitialised memory).
bool recordsWereZeroedOnEntry();

// True while every radio_recv3 call so far came while the link was open:
// after radio_init and before radio_close.
bool everyPollFoundTheLinkOpen();

// A record filled with the given parts and items.
radio_order_record makeRecord(std::vector<std::int32_t> parts,
                              std::vector<std::pair<std::int32_t, std::int32_t>> items);

} // namespace recording_link
