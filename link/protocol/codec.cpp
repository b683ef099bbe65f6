// The one codec of the wire protocol: frames to bytes and back, by the field
// layout of frame_fields.h. No sockets, no clocks.
#include "link/protocol/crc32.h"
#include "link/protocol/frame_fields.h"
#include "link/protocol/protocol.h"
#include "link/protocol/wire_io.h"

#include <optional>
#include <stdexcept>
#include <utility>

namespace mesnet::protocol {
namespace {

// Limits that the field layout alone does not enforce; the same for both
// directions, so encode never produces what decode would reject.
std::optional<Reject> checkLimits(const Frame& frame) {
    if (const auto* hello = std::get_if<Register>(&frame)) {
        if (hello->padding != 0)
            return Reject::BadPayload;
    } else if (const auto* order = std::get_if<Order>(&frame)) {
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

bool isKnown(FrameType type) {
    switch (type) {
    case FrameType::Register:
    case FrameType::Order:
    case FrameType::DownlinkAck:
    case FrameType::Leave:
    case FrameType::RegisterAck:
    case FrameType::OrderAck:
    case FrameType::PluChunk:
    case FrameType::Message:
    case FrameType::ClearDownload:
    case FrameType::OffAir:
        return true;
    }
    return false;
}

template <typename F> Decoded decodeAs(std::span<const uint8_t> payload) {
    Decoded result;
    F frame;
    wire::Reader r(payload);
    wire::fields(r, frame);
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
    case Reject::NoKey:
        return "no key";
    case Reject::BadCode:
        return "bad code";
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

uint64_t baseNonceOf(const Frame& frame) {
    return std::visit(
        [](const auto& f) -> uint64_t {
            if constexpr (requires { f.link; })
                return f.link.baseNonce;
            else
                return f.baseNonce;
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

Opened openEnvelope(std::span<const uint8_t> datagram) {
    Opened result;
    if (datagram.size() < kHeaderSize + kTrailerSize) {
        result.reason = Reject::Truncated;
        return result;
    }
    if (datagram.size() > kMaxDatagram) {
        result.reason = Reject::Oversized;
        return result;
    }
    wire::Header header;
    wire::Reader headerReader(datagram.first(kHeaderSize));
    wire::fields(headerReader, header);
    if (header.magic != kMagic) {
        result.reason = Reject::BadMagic;
        return result;
    }
    if (header.version != kVersion) {
        result.reason = Reject::BadVersion;
        return result;
    }
    const std::size_t length = header.length;
    if (length != datagram.size() - kHeaderSize - kTrailerSize) {
        result.reason = Reject::LengthMismatch;
        return result;
    }
    uint32_t crc = 0;
    wire::Reader(datagram.last(kTrailerSize)).u32(crc);
    if (crc != crc32(datagram.first(kHeaderSize + length))) {
        result.reason = Reject::BadChecksum;
        return result;
    }
    const auto type = static_cast<FrameType>(header.type);
    if (!isKnown(type)) {
        result.reason = Reject::UnknownType;
        return result;
    }
    // Every frame has at least its terminal number and its code.
    if (length < sizeof(int32_t) + kCodeSize) {
        result.reason = Reject::BadPayload;
        return result;
    }
    int32_t terminal = 0;
    wire::Reader(datagram.subspan(kHeaderSize, sizeof(int32_t))).i32(terminal);
    result.ok = true;
    result.envelope = {type, terminal, datagram};
    return result;
}

Decoded decode(const Envelope& envelope, const FrameKey& key) {
    const auto signedPart =
        envelope.datagram.first(envelope.datagram.size() - kTrailerSize - kCodeSize);
    const auto code = envelope.datagram.subspan(signedPart.size()).first<kCodeSize>();
    if (!key.verifies(signedPart, code)) {
        Decoded forged;
        forged.reason = Reject::BadCode;
        return forged;
    }
    return decodePayload(envelope.type, signedPart.subspan(kHeaderSize));
}

Decoded decode(std::span<const uint8_t> datagram, const FrameKey& key) {
    const Opened opened = openEnvelope(datagram);
    if (!opened.ok) {
        Decoded rejected;
        rejected.reason = opened.reason;
        return rejected;
    }
    return decode(opened.envelope, key);
}

std::vector<uint8_t> encode(const Frame& frame, const FrameKey& key) {
    if (auto bad = checkLimits(frame))
        throw std::invalid_argument("frame not encodable: " + std::string(toString(*bad)));
    const std::size_t fieldBytes =
        std::visit([](const auto& f) { return wire::wireSize(f); }, frame);
    if (fieldBytes > kMaxFields)
        throw std::invalid_argument("frame not encodable: over the datagram limit");
    const std::size_t length = fieldBytes + kCodeSize;
    std::vector<uint8_t> out;
    out.reserve(kHeaderSize + length + kTrailerSize);
    wire::Writer w(out);
    const wire::Header header{kMagic, kVersion, static_cast<uint8_t>(typeOf(frame)),
                              static_cast<uint16_t>(length)};
    wire::fields(w, header);
    std::visit([&w](const auto& f) { wire::fields(w, f); }, frame);
    const FrameCode code = key.code(out);
    out.insert(out.end(), code.begin(), code.end());
    w.u32(crc32(out));
    return out;
}

} // namespace mesnet::protocol
