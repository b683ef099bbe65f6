/*
 * Decodes each logged datagram with the terminal's test key and counts one order's
 * acknowledgements on either side of an index in the log.
 */
#include "tests/link/standin/crash/order_ack_log.h"

#include "link/protocol/protocol.h"
#include "tests/support/test_keys.h"

namespace crash_test {

AckPlaces orderAcks(const std::vector<std::vector<uint8_t>>& fromBase, int32_t terminal,
                    uint32_t sequence, std::size_t split) {
    namespace protocol = mesnet::protocol;
    const protocol::FrameKey key = test_support::testFrameKey(terminal);
    AckPlaces places;
    for (std::size_t i = 0; i < fromBase.size(); ++i) {
        const protocol::Decoded decoded = protocol::decode(fromBase[i], key);
        const auto* ack = decoded.ok ? std::get_if<protocol::OrderAck>(&decoded.frame) : nullptr;
        // Repeated acknowledgements each count; with split 4, index 3 adds to before and index 4
        // to after.
        if (ack && ack->peer.terminal == terminal && ack->sequence == sequence)
            ++(i < split ? places.before : places.after);
    }
    return places;
}

} // namespace crash_test
