#include "tests/support/recording_link.h"

#include <algorithm>
#include <deque>

namespace recording_link {

namespace {

std::vector<Call> log;
std::deque<radio_order_record> queued;
int polls = 0;
bool zeroedOnEntry = true;
bool linkOpen = false;
bool pollsFoundTheLinkOpen = true;

void record(std::string function, std::vector<std::int32_t> args, std::string text = {}) {
    log.push_back(Call{std::move(function), std::move(args), std::move(text)});
}

bool allZero(const std::int32_t* values, int count) {
    return std::all_of(values, values + count, [](std::int32_t v) { return v == 0; });
}

} // namespace

void reset() {
    log.clear();
    queued.clear();
    polls = 0;
    zeroedOnEntry = true;
    pollsFoundTheLinkOpen = true;
}

const std::vector<Call>& calls() {
    return log;
}

int pollCount() {
    return polls;
}

std::vector<Call> callsTo(const std::string& function) {
    std::vector<Call> found;
    std::copy_if(log.begin(), log.end(), std::back_inserter(found),
                 [&](const Call& call) { return call.function == function; });
    return found;
}

void queueRecord(const radio_order_record& record) {
    queued.push_back(record);
}

bool recordsWereZeroedOnEntry() {
    return zeroedOnEntry;
}

bool everyPollFoundTheLinkOpen() {
    return pollsFoundTheLinkOpen;
}

radio_order_record makeRecord(std::vector<std::int32_t> parts,
                              std::vector<std::pair<std::int32_t, std::int32_t>> items) {
    radio_order_record r{};
    parts.resize(10);
    r.function_code = parts[0];
    r.command = parts[1];
    r.terminal = parts[2];
    r.message = parts[3];
    r.item_count = parts[4];
    r.table_number = parts[5];
    r.part7 = parts[6];
    r.aux_data = parts[7];
    r.part9 = parts[8];
    r.part10 = parts[9];
    for (std::size_t i = 0; i < items.size() && i < RADIO_MAX_ITEMS; ++i) {
        r.plu[i] = items[i].first;
        r.quantity[i] = items[i].second;
    }
    return r;
}

} // namespace recording_link

using recording_link::record;

extern "C" {

int32_t MESNET_CALL radio_init(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
    record("radio_init", {a, b, c, d, e});
    recording_link::linkOpen = true;
    return 0;
}

int32_t MESNET_CALL radio_close(void) {
    record("radio_close", {});
    recording_link::linkOpen = false;
    return 0;
}

int32_t MESNET_CALL radio_recv3(int32_t* p1, int32_t* p2, int32_t* p3, int32_t* p4, int32_t* p5,
                                int32_t* p6, int32_t* p7, int32_t* p8, int32_t* p9, int32_t* p10,
                                int32_t* plu, int32_t* quantity) {
    using namespace recording_link;
    ++polls;
    pollsFoundTheLinkOpen = pollsFoundTheLinkOpen && linkOpen;
    int32_t* parts[] = {p1, p2, p3, p4, p5, p6, p7, p8, p9, p10};
    for (int32_t* part : parts)
        zeroedOnEntry = zeroedOnEntry && *part == 0;
    zeroedOnEntry =
        zeroedOnEntry && allZero(plu, RADIO_MAX_ITEMS) && allZero(quantity, RADIO_MAX_ITEMS);
    if (queued.empty())
        return 1;
    const radio_order_record r = queued.front();
    queued.pop_front();
    const int32_t values[] = {r.function_code, r.command, r.terminal, r.message, r.item_count,
                              r.table_number,  r.part7,   r.aux_data, r.part9,   r.part10};
    for (int i = 0; i < 10; ++i)
        *parts[i] = values[i];
    std::copy_n(r.plu, RADIO_MAX_ITEMS, plu);
    std::copy_n(r.quantity, RADIO_MAX_ITEMS, quantity);
    record("radio_recv3", {values, values + 10});
    return 0;
}

int32_t MESNET_CALL radio_set_entry(int32_t slot, const char* name) {
    record("radio_set_entry", {slot}, name);
    return 0;
}

int32_t MESNET_CALL radio_upload_entry(int32_t first, int32_t last) {
    record("radio_upload_entry", {first, last});
    return 0;
}

int32_t MESNET_CALL radio_send_message(int32_t kind, const char* text) {
    record("radio_send_message", {kind}, text);
    return 0;
}

int32_t MESNET_CALL radio_message_clear_upload_plus(int32_t terminal) {
    record("radio_message_clear_upload_plus", {terminal});
    return 0;
}
}
