/*
 * Converts between the stored form of an order and JournalOrder. orderAt reads a row by the column
 * positions in order_column and passes the items blob to decodeItems, which reverses encodeItems.
 */
#include "link/journal/order_row.h"

#include <algorithm>

#include "link/journal/journal.h"
#include "link/journal/schema.h"

namespace mesnet::journal {
namespace {

// Most significant byte first: 258 appends 00 00 01 02, and -1 appends four FF bytes.
void put32(std::vector<uint8_t>& out, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

// Needs at least four bytes and ignores those after them, so decodeItems can pass the whole
// remainder of its blob.
int32_t get32(std::span<const uint8_t> in) {
    return static_cast<int32_t>(uint32_t{in[0]} << 24 | uint32_t{in[1]} << 16 |
                                uint32_t{in[2]} << 8 | uint32_t{in[3]});
}

} // namespace

std::vector<uint8_t> encodeItems(const std::vector<protocol::Item>& items) {
    std::vector<uint8_t> out;
    out.reserve(items.size() * 8);
    for (const protocol::Item& item : items) {
        put32(out, item.plu);
        put32(out, item.quantity);
    }
    return out;
}

std::vector<protocol::Item> decodeItems(std::span<const uint8_t> blob) {
    // The division drops an incomplete item: 20 bytes give two items and the last four are not
    // read. An empty blob gives none.
    std::vector<protocol::Item> items(blob.size() / 8);
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i] = {get32(blob.subspan(i * 8)), get32(blob.subspan(i * 8 + 4))};
    return items;
}

protocol::Name nameOf(std::span<const uint8_t> blob) {
    protocol::Name name;
    name.fill(' ');
    // A blob longer than the name is cut to its size.
    std::copy_n(blob.begin(), std::min(blob.size(), name.size()), name.begin());
    return name;
}

JournalOrder orderAt(const sqlite::Statement& row) {
    namespace c = order_column;
    JournalOrder order;
    order.id = row.integer(c::kId);
    order.terminal = static_cast<int32_t>(row.integer(c::kTerminal));
    // The column is signed, so a session with its top bit set is stored negative; the cast
    // restores it.
    order.session = static_cast<uint64_t>(row.integer(c::kSession));
    order.sequence = static_cast<uint32_t>(row.integer(c::kSequence));
    order.receivedMs = row.integer(c::kReceived);
    if (!row.isNull(c::kTaken))
        order.takenMs = row.integer(c::kTaken);
    // Part i is in column 6 + i, so ten parts end at column 15, just before the items.
    for (std::size_t i = 0; i < order.body.parts.size(); ++i)
        order.body.parts[i] =
            static_cast<int32_t>(row.integer(c::kFirstPart + static_cast<int>(i)));
    order.body.items = decodeItems(row.blob(c::kItems));
    return order;
}

} // namespace mesnet::journal
