// The field layout of every frame, written once for encoding and decoding
// alike: fields(io, frame) walks a frame's fields in wire order with one of
// the directions of wire_io.h, so the two directions cannot drift apart.
#ifndef MESNET_PROTOCOL_FRAME_FIELDS_H
#define MESNET_PROTOCOL_FRAME_FIELDS_H

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "link/protocol/protocol.h"
#include "link/protocol/wire_io.h"

namespace mesnet::protocol::wire {

// A T, read-only when written or counted, filled when read.
template <class Value, class T>
concept Is = std::same_as<std::remove_const_t<Value>, T>;

// The header that opens every datagram.
struct Header {
    uint16_t magic = 0;
    uint8_t version = 0;
    uint8_t type = 0;
    uint16_t length = 0; // of the payload
};

template <class IO> void fields(IO& io, Is<Header> auto& h) {
    io.u16(h.magic);
    io.u8(h.version);
    io.u8(h.type);
    io.u16(h.length);
}

// The parts shared by several frames, and the elements of their lists.

template <class IO> void fields(IO& io, Is<Peer> auto& p) {
    io.i32(p.terminal);
    io.u64(p.session);
}

template <class IO> void fields(IO& io, Is<Downlink> auto& d) {
    fields(io, d.peer);
    io.u64(d.baseNonce);
    io.u32(d.sequence);
}

template <class IO> void fields(IO& io, Is<Item> auto& item) {
    io.i32(item.plu);
    io.i32(item.quantity);
}

template <class IO> void fields(IO& io, Is<PluEntry> auto& entry) {
    io.i32(entry.slot);
    for (auto& c : entry.name)
        io.c8(c);
}

// One character of a message text.
template <class IO> void fields(IO& io, Is<char> auto& c) {
    io.c8(c);
}

// Bytes that a value takes on the wire.
template <class T> std::size_t wireSize(const T& value) {
    Counter counter;
    fields(counter, value);
    return counter.size();
}

// `count` elements of a list. The reader takes them only when the rest of
// the datagram can hold that many, and refuses before allocating otherwise.
template <class IO, class List> void elements(IO& io, List& list, std::size_t count) {
    using Element = typename std::remove_const_t<List>::value_type;
    if (!io.sizeList(list, count, wireSize(Element{})))
        return;
    for (auto& element : list)
        fields(io, element);
}

// A list that travels as its number of elements (u16), then the elements.
// The writer sends the list's size, which encode's limits keep within a u16.
template <class IO, class List> void countedList(IO& io, List& list) {
    auto count = static_cast<uint16_t>(list.size());
    io.u16(count);
    elements(io, list, count);
}

// The frames, in the order of their types. Each opens with the peer and the
// base's nonce.

template <class IO> void fields(IO& io, Is<Register> auto& f) {
    fields(io, f.peer);
    io.u64(f.baseNonce);
    io.u32(f.counter);
    io.u32(f.padding);
}

template <class IO> void fields(IO& io, Is<Order> auto& f) {
    fields(io, f.peer);
    io.u64(f.baseNonce);
    io.u32(f.sequence);
    for (auto& part : f.body.parts)
        io.i32(part);
    // No count of its own: the record's item count says how many follow.
    elements(io, f.body.items, itemsOnWire(f.body.parts[kItemCount]));
}

template <class IO> void fields(IO& io, Is<DownlinkAck> auto& f) {
    fields(io, f.peer);
    io.u64(f.baseNonce);
    io.u32(f.sequence);
}

template <class IO> void fields(IO& io, Is<Leave> auto& f) {
    fields(io, f.peer);
    io.u64(f.baseNonce);
}

template <class IO> void fields(IO& io, Is<RegisterAck> auto& f) {
    fields(io, f.peer);
    io.u64(f.baseNonce);
    io.u32(f.counter);
    io.u32(f.expiryMs);
}

template <class IO> void fields(IO& io, Is<OrderAck> auto& f) {
    fields(io, f.peer);
    io.u64(f.baseNonce);
    io.u32(f.sequence);
}

template <class IO> void fields(IO& io, Is<PluChunk> auto& f) {
    fields(io, f.link);
    io.u32(f.upload);
    io.i32(f.first);
    io.i32(f.last);
    io.u16(f.index);
    io.u16(f.count);
    countedList(io, f.entries);
}

template <class IO> void fields(IO& io, Is<Message> auto& f) {
    fields(io, f.link);
    io.i32(f.kind);
    countedList(io, f.text);
}

template <class IO> void fields(IO& io, Is<ClearDownload> auto& f) {
    fields(io, f.link);
}

template <class IO> void fields(IO& io, Is<OffAir> auto& f) {
    fields(io, f.peer);
    io.u64(f.baseNonce);
}

} // namespace mesnet::protocol::wire

#endif
