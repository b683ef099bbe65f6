// A list's count read from the wire sizes nothing by itself: each case reads a
// frame's fields that end before its list does, and expects the read to fail
// with no room made for the count (65535 chunk entries would cost over a
// megabyte for a datagram of a few dozen bytes).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "link/protocol/frame_fields.h"
#include "link/protocol/protocol.h"
#include "link/protocol/wire_io.h"

namespace {

namespace p = mesnet::protocol;
namespace wire = mesnet::protocol::wire;

struct ShortList {
    std::string label;
    p::Frame frame;
    std::size_t cut = 0; // bytes taken off the end of its fields
};

void PrintTo(const ShortList& c, std::ostream* os) {
    *os << c.label;
}

p::Order order(int32_t itemCount, std::size_t items) {
    p::Order o;
    o.body.parts[p::kItemCount] = itemCount;
    o.body.items.resize(items, {1, 1});
    return o;
}

p::PluChunk chunk(std::size_t entries) {
    p::PluChunk c;
    c.entries.resize(entries);
    return c;
}

p::Message message(std::size_t textSize) {
    p::Message m;
    m.text.assign(textSize, 'T');
    return m;
}

const std::vector<p::Item>& listOf(const p::Order& f) {
    return f.body.items;
}
const std::vector<p::PluEntry>& listOf(const p::PluChunk& f) {
    return f.entries;
}
const std::string& listOf(const p::Message& f) {
    return f.text;
}

std::vector<ShortList> shortLists() {
    return {
        {"Order101ItemsLessOneByte", order(101, 101), 1},
        {"Order101ItemsNoneThere", order(101, 101), 101 * 8},
        {"Chunk48EntriesLessOneByte", chunk(48), 1},
        {"Chunk65535EntriesNoneThere", chunk(0xFFFF), 0xFFFF * 20},
        {"Message1024LessOneByte", message(1024), 1},
        {"Message65535NoneThere", message(0xFFFF), 0xFFFF},
    };
}

class CodecListCount : public testing::TestWithParam<ShortList> {};

TEST_P(CodecListCount, RefusedBeforeAllocating) {
    const ShortList& c = GetParam();
    std::visit(
        [&c]<class F>(const F& written) {
            if constexpr (requires { listOf(written); }) {
                std::vector<uint8_t> bytes;
                wire::Writer writer(bytes);
                wire::fields(writer, written);
                bytes.resize(bytes.size() - c.cut);

                F read;
                wire::Reader reader(bytes);
                wire::fields(reader, read);
                EXPECT_TRUE(reader.failed());
                EXPECT_TRUE(listOf(read).empty());
                EXPECT_LT(listOf(read).capacity(), listOf(written).size())
                    << "room made for the count alone";
            } else {
                FAIL() << "this frame type has no list";
            }
        },
        c.frame);
}

INSTANTIATE_TEST_SUITE_P(CutShort, CodecListCount, testing::ValuesIn(shortLists()),
                         [](const auto& info) { return info.param.label; });

} // namespace
