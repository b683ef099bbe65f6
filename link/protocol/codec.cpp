// The one codec of the wire protocol: frames to bytes and back, with the
// byte order converted here and nowhere else. No sockets, no clocks.
#include "crc32.h"
#include "protocol.h"

#include <optional>
#include <stdexcept>
#include <utility>

namespace mesnet::protocol {
namespace {

// Appends big-endian integers.
class Writer {
public:
    explicit Writer(std::vector<uint8_t>& out)
        : out_(out) {}
    void u8(uint8_t v) { out_.push_back(v); }
    void u16(uint16_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void u64(uint64_t v) { put(v, 8); }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void bytes(const char* data, std::size_t size) { out_.insert(out_.end(), data, data + size); }

private:
    void put(uint64_t v, int size) {
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
            out_.push_back(static_cast<uint8_t>(v >> shift));
    }
    std::vector<uint8_t>& out_;
};

// Reads big-endian integers; reading past the end sets failed() and yields 0.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> in)
        : in_(in) {}
    uint8_t u8() { return static_cast<uint8_t>(get(1)); }
    uint16_t u16() { return static_cast<uint16_t>(get(2)); }
    uint32_t u32() { return static_cast<uint32_t>(get(4)); }
    uint64_t u64() { return get(8); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    void bytes(char* out, std::size_t size) {
        if (!take(size))
            return;
        for (std::size_t i = 0; i < size; ++i)
            out[i] = static_cast<char>(in_[pos_ - size + i]);
    }
    // Marks the input as malformed: a count read earlier disagrees with it.
    void fail() { failed_ = true; }
    bool failed() const { return failed_; }
    bool atEnd() const { return pos_ == in_.size(); }
    std::size_t remaining() const { return in_.size() - pos_; }

private:
    bool take(std::size_t size) {
        if (failed_ || in_.size() - pos_ < size) {
            failed_ = true;
            return false;
        }
        pos_ += size;
        return true;
    }
    uint64_t get(int size) {
        if (!take(static_cast<std::size_t>(size)))
            return 0;
        uint64_t v = 0;
        for (std::size_t i = pos_ - static_cast<std::size_t>(size); i < pos_; ++i)
            v = (v << 8) | in_[i];
        return v;
    }
    std::span<const uint8_t> in_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

// Field layout of each frame, shared by both directions.
void put(Writer& w, const Peer& p) {
    w.i32(p.terminal);
    w.u64(p.session);
}
void get(Reader& r, Peer& p) {
    p.terminal = r.i32();
    p.session = r.u64();
}
void put(Writer& w, const Downlink& d) {
    put(w, d.peer);
    w.u64(d.baseSession);
    w.u32(d.sequence);
}
void get(Reader& r, Downlink& d) {
    get(r, d.peer);
    d.baseSession = r.u64();
    d.sequence = r.u32();
}

void put(Writer& w, const Register& f) {
    put(w, f.peer);
}
void get(Reader& r, Register& f) {
    get(r, f.peer);
}

void put(Writer& w, const Order& f) {
    put(w, f.peer);
    w.u32(f.sequence);
    for (int32_t part : f.body.parts)
        w.i32(part);
    for (const Item& item : f.body.items) {
        w.i32(item.plu);
        w.i32(item.quantity);
    }
}
void get(Reader& r, Order& f) {
    get(r, f.peer);
    f.sequence = r.u32();
    for (int32_t& part : f.body.parts)
        part = r.i32();
    const std::size_t count = itemsOnWire(f.body.parts[kItemCount]);
    if (r.failed() || r.remaining() != count * 8)
        return r.fail(); // before allocating for a count the data does not hold
    f.body.items.resize(count);
    for (Item& item : f.body.items) {
        item.plu = r.i32();
        item.quantity = r.i32();
    }
}

void put(Writer& w, const DownlinkAck& f) {
    put(w, f.peer);
    w.u64(f.baseSession);
    w.u32(f.sequence);
}
void get(Reader& r, DownlinkAck& f) {
    get(r, f.peer);
    f.baseSession = r.u64();
    f.sequence = r.u32();
}

void put(Writer& w, const Leave& f) {
    put(w, f.peer);
}
void get(Reader& r, Leave& f) {
    get(r, f.peer);
}

void put(Writer& w, const RegisterAck& f) {
    put(w, f.peer);
    w.u64(f.baseSession);
    w.u32(f.expiryMs);
}
void get(Reader& r, RegisterAck& f) {
    get(r, f.peer);
    f.baseSession = r.u64();
    f.expiryMs = r.u32();
}

void put(Writer& w, const OrderAck& f) {
    put(w, f.peer);
    w.u32(f.sequence);
}
void get(Reader& r, OrderAck& f) {
    get(r, f.peer);
    f.sequence = r.u32();
}

void put(Writer& w, const PluChunk& f) {
    put(w, f.link);
    w.u32(f.upload);
    w.i32(f.first);
    w.i32(f.last);
    w.u16(f.index);
    w.u16(f.count);
    w.u16(static_cast<uint16_t>(f.entries.size()));
    for (const PluEntry& e : f.entries) {
        w.i32(e.slot);
        w.bytes(e.name.data(), e.name.size());
    }
}
void get(Reader& r, PluChunk& f) {
    get(r, f.link);
    f.upload = r.u32();
    f.first = r.i32();
    f.last = r.i32();
    f.index = r.u16();
    f.count = r.u16();
    const std::size_t count = r.u16();
    if (r.failed() || r.remaining() != count * (4 + kNameSize))
        return r.fail();
    f.entries.resize(count);
    for (PluEntry& e : f.entries) {
        e.slot = r.i32();
        r.bytes(e.name.data(), e.name.size());
    }
}

void put(Writer& w, const Message& f) {
    put(w, f.link);
    w.i32(f.kind);
    w.u16(static_cast<uint16_t>(f.text.size()));
    w.bytes(f.text.data(), f.text.size());
}
void get(Reader& r, Message& f) {
    get(r, f.link);
    f.kind = r.i32();
    const std::size_t size = r.u16();
    if (r.failed() || r.remaining() != size)
        return r.fail();
    f.text.resize(size);
    r.bytes(f.text.data(), size);
}

void put(Writer& w, const ClearDownload& f) {
    put(w, f.link);
}
void get(Reader& r, ClearDownload& f) {
    get(r, f.link);
}

void put(Writer& w, const OffAir& f) {
    put(w, f.peer);
    w.u64(f.baseSession);
}
void get(Reader& r, OffAir& f) {
    get(r, f.peer);
    f.baseSession = r.u64();
}

// Limits that the field layout alone does not enforce; the same for both
// directions, so encode never produces what decode would reject.
std::optional<Reject> checkLimits(const Frame& frame) {
    if (const auto* order = std::get_if<Order>(&frame)) {
        if (order->body.items.size() != itemsOnWire(order->body.parts[kItemCount]))
            return Reject::BadPayload;
    } else if (const auto* chunk = std::get_if<PluChunk>(&frame)) {
        if (chunk->count == 0 || chunk->index >= chunk->count || chunk->first > chunk->last ||
            chunk->entries.size() > kMaxChunkEntries)
            return Reject::BadChunk;
        for (std::size_t i = 0; i < chunk->entries.size(); ++i) {
            const int32_t slot = chunk->entries[i].slot;
            if (slot < chunk->first || slot > chunk->last ||
                (i > 0 && slot <= chunk->entries[i - 1].slot))
                return Reject::BadChunk;
        }
    } else if (const auto* message = std::get_if<Message>(&frame)) {
        if (message->text.size() > kMaxMessageText)
            return Reject::TextTooLong;
    }
    return std::nullopt;
}

template <typename F> Decoded decodeAs(std::span<const uint8_t> payload) {
    Decoded result;
    F frame;
    Reader r(payload);
    get(r, frame);
    if (r.failed() || !r.atEnd()) {
        result.reason = Reject::BadPayload;
        return result;
    }
    result.frame = std::move(frame);
    if (auto bad = checkLimits(result.frame)) {
        result.reason = *bad;
        return result;
    }
    result.ok = true;
    return result;
}

Decoded decodePayload(FrameType type, std::span<const uint8_t> payload) {
    switch (type) {
    case FrameType::Register:
        return decodeAs<Register>(payload);
    case FrameType::Order:
        return decodeAs<Order>(payload);
    case FrameType::DownlinkAck:
        return decodeAs<DownlinkAck>(payload);
    case FrameType::Leave:
        return decodeAs<Leave>(payload);
    case FrameType::RegisterAck:
        return decodeAs<RegisterAck>(payload);
    case FrameType::OrderAck:
        return decodeAs<OrderAck>(payload);
    case FrameType::PluChunk:
        return decodeAs<PluChunk>(payload);
    case FrameType::Message:
        return decodeAs<Message>(payload);
    case FrameType::ClearDownload:
        return decodeAs<ClearDownload>(payload);
    case FrameType::OffAir:
        return decodeAs<OffAir>(payload);
    }
    Decoded unknown;
    unknown.reason = Reject::UnknownType;
    return unknown;
}

} // namespace

std::string_view toString(Reject reason) {
    switch (reason) {
    case Reject::Truncated:
        return "truncated";
    case Reject::Oversized:
        return "oversized";
    case Reject::BadMagic:
        return "bad magic";
    case Reject::BadVersion:
        return "bad version";
    case Reject::LengthMismatch:
        return "length mismatch";
    case Reject::BadChecksum:
        return "bad checksum";
    case Reject::UnknownType:
        return "unknown type";
    case Reject::BadPayload:
        return "bad payload";
    case Reject::BadChunk:
        return "bad chunk";
    case Reject::TextTooLong:
        return "text too long";
    }
    return "unknown reason";
}

FrameType typeOf(const Frame& frame) {
    static constexpr FrameType kTypes[] = {
        FrameType::Register,      FrameType::Order,    FrameType::DownlinkAck, FrameType::Leave,
        FrameType::RegisterAck,   FrameType::OrderAck, FrameType::PluChunk,    FrameType::Message,
        FrameType::ClearDownload, FrameType::OffAir,
    };
    static_assert(std::size(kTypes) == std::variant_size_v<Frame>);
    return kTypes[frame.index()];
}

const Peer& peerOf(const Frame& frame) {
    return std::visit(
        [](const auto& f) -> const Peer& {
            if constexpr (requires { f.link; })
                return f.link.peer;
            else
                return f.peer;
        },
        frame);
}

const Downlink* downlinkOf(const Frame& frame) {
    return std::visit(
        [](const auto& f) -> const Downlink* {
            if constexpr (requires { f.link; })
                return &f.link;
            else
                return nullptr;
        },
        frame);
}

Downlink* downlinkOf(Frame& frame) {
    return const_cast<Downlink*>(downlinkOf(std::as_const(frame)));
}

Decoded decode(std::span<const uint8_t> datagram) {
    Decoded result;
    if (datagram.size() < kHeaderSize + kTrailerSize) {
        result.reason = Reject::Truncated;
        return result;
    }
    if (datagram.size() > kMaxDatagram) {
        result.reason = Reject::Oversized;
        return result;
    }
    Reader header(datagram.first(kHeaderSize));
    const uint16_t magic = header.u16();
    const uint8_t version = header.u8();
    const uint8_t type = header.u8();
    const std::size_t length = header.u16();
    if (magic != kMagic) {
        result.reason = Reject::BadMagic;
        return result;
    }
    if (version != kVersion) {
        result.reason = Reject::BadVersion;
        return result;
    }
    if (length != datagram.size() - kHeaderSize - kTrailerSize) {
        result.reason = Reject::LengthMismatch;
        return result;
    }
    const auto covered = datagram.first(kHeaderSize + length);
    if (Reader(datagram.last(kTrailerSize)).u32() != crc32(covered)) {
        result.reason = Reject::BadChecksum;
        return result;
    }
    return decodePayload(static_cast<FrameType>(type), datagram.subspan(kHeaderSize, length));
}

std::vector<uint8_t> encode(const Frame& frame) {
    if (auto bad = checkLimits(frame))
        throw std::invalid_argument("frame not encodable: " + std::string(toString(*bad)));
    std::vector<uint8_t> out;
    out.reserve(kMaxDatagram);
    Writer w(out);
    w.u16(kMagic);
    w.u8(kVersion);
    w.u8(static_cast<uint8_t>(typeOf(frame)));
    w.u16(0); // payload length, set below
    std::visit([&w](const auto& f) { put(w, f); }, frame);
    const std::size_t length = out.size() - kHeaderSize;
    if (length > kMaxPayload)
        throw std::invalid_argument("frame not encodable: over the datagram limit");
    out[4] = static_cast<uint8_t>(length >> 8);
    out[5] = static_cast<uint8_t>(length);
    w.u32(crc32(out));
    return out;
}

} // namespace mesnet::protocol
