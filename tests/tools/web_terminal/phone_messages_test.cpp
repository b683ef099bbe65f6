// What a phone may send: every malformed message is refused with a code and
// a reason that names what is wrong, and a refused order keeps its id when usable.
#include <gtest/gtest.h>

#include <QByteArray>

#include <ostream>
#include <string>

#include "tools/web_terminal/server/phone_messages.h"
#include "tools/web_terminal/server/web_limits.h"

namespace {

using namespace web_terminal;

// Builds a JSON array of `count` equal items as text, with a comma before each one but the first:
// itemsJson(2) gives [{"plu":1,"qty":2},{"plu":1,"qty":2}] and itemsJson(0) gives []. The entries
// share one PLU, so it is entries that count towards the limit here, not different PLUs.
std::string itemsJson(int count) {
    std::string items;
    for (int i = 0; i < count; ++i)
        items += (i ? "," : "") + std::string(R"({"plu":1,"qty":2})");
    return "[" + items + "]";
}

// One text to refuse and what the parser must answer. The rows fill it by position, so a row that
// names its own code has to write out orderId before it, even when that is empty.
struct Refused {
    std::string text;
    // A fragment looked for inside the reason, not the whole of it: the row for table 10000 asks
    // only that "table" is named, quotes included.
    std::string reasonHas;
    std::string orderId; // kept for a per-order error
    // Stands for the rows that give no code: messages of a known type with a field that is
    // missing, of the wrong kind or outside what is allowed.
    std::string code = refusal::kBadField;
};

// Shown in a failure and in the test's listing instead of the bytes.
void PrintTo(const Refused& refused, std::ostream* out) {
    *out << refused.text.substr(0, 80);
}

class RefusedMessage : public testing::TestWithParam<Refused> {};

TEST_P(RefusedMessage, SaysWhy) {
    const ParsedMessage parsed = parsePhoneMessage(QByteArray::fromStdString(GetParam().text));
    EXPECT_FALSE(parsed.message);
    EXPECT_NE(parsed.error.reason.find(GetParam().reasonHas), std::string::npos)
        << parsed.error.reason;
    EXPECT_EQ(parsed.error.code, GetParam().code);
    // Compared in every row, so an empty orderId is a demand too: an id with a space, or one of 65
    // letters, must not come back as the order's id.
    EXPECT_EQ(parsed.orderId, GetParam().orderId);
}

// Some order rows sit just outside limits that the next test shows from the inside: table 10000
// against 9999, 102 items against 101. The two rows with a bad id have no items either, yet their
// reason must name the id and not just the item count. The last row is well-formed JSON whose pad
// alone fills kMaxMessageBytes; the 24 bytes around it take it over, and it must be refused for
// its size.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedMessage,
    testing::Values(
        Refused{"{not json", "not a JSON object", "", refusal::kNotJson},
        Refused{"[1,2]", "not a JSON object", "", refusal::kNotJson},
        Refused{R"({"type":"shout"})", "unknown message type", "", refusal::kUnknownType},
        Refused{
            R"({"type":"hello","version":3,"terminal":"3","phone":"p","nonce":"n","proof":"x"})",
            "\"terminal\" must be a number", ""},
        Refused{
            R"({"type":"hello","version":3,"terminal":3.5,"phone":"p","nonce":"n","proof":"x"})",
            "whole number", ""},
        Refused{
            R"({"type":"hello","version":3,"terminal":3,"phone":"a b","nonce":"n","proof":"x"})",
            "\"phone\"", ""},
        Refused{R"({"type":"hello","version":3,"terminal":3,"phone":"p","proof":"x"})", "\"nonce\"",
                ""},
        Refused{R"({"type":"pair","version":3,"key":42,"proof":"x"})", "\"key\" must be a string",
                ""},
        Refused{R"({"type":"order","id":"o1","table":10000,"items":[{"plu":1,"qty":1}]})",
                "\"table\"", "o1"},
        Refused{R"({"type":"order","id":"o1","table":-1,"items":[{"plu":1,"qty":1}]})", "\"table\"",
                "o1"},
        Refused{R"({"type":"order","id":"o1","table":1,"items":[{"plu":1,"qty":1000}]})", "\"qty\"",
                "o1"},
        Refused{R"({"type":"order","id":"o1","table":1,"items":[{"plu":0,"qty":1}]})", "\"plu\"",
                "o1"},
        Refused{R"({"type":"order","id":"o1","table":1,"items":[]})", "1 to 101 items", "o1"},
        Refused{R"({"type":"order","id":"o1","table":1,"items":)" + itemsJson(102) + "}",
                "1 to 101 items", "o1"},
        Refused{R"({"type":"order","id":"o1","table":1,"items":{"plu":1}})", "must be an array",
                "o1"},
        Refused{R"({"type":"order","id":"has space","table":1,"items":[]})", "\"id\"", ""},
        Refused{R"({"type":"order","id":")" + std::string(65, 'a') + R"(","table":1,"items":[]})",
                "\"id\"", ""},
        Refused{R"({"type":"seen"})", "\"notice\" must be a number", ""},
        Refused{R"({"type":"seen","notice":"3"})", "\"notice\" must be a number", ""},
        Refused{R"({"type":"seen","notice":0})", "\"notice\" must be a whole number", ""},
        Refused{"{\"type\":\"ping\",\"pad\":\"" + std::string(kMaxMessageBytes, 'x') + "\"}",
                "larger than 16384 bytes", "", refusal::kTooLarge}));

TEST(PhoneMessage, AnOrderAtTheLimitsIsTaken) {
    const std::string text =
        R"({"type":"order","id":"3f2a-b_9","table":9999,"items":)" + itemsJson(kMaxItems) + "}";
    const ParsedMessage parsed = parsePhoneMessage(QByteArray::fromStdString(text));
    // Ends the test on a refusal, because the next line reads the message and there would be none.
    ASSERT_TRUE(parsed.message) << parsed.error.reason;
    const auto& order = std::get<OrderRequest>(*parsed.message);
    EXPECT_EQ(order.id, "3f2a-b_9");
    EXPECT_EQ(order.table, 9999);
    // The text is built from kMaxItems but checked against a written 101, so a changed limit fails
    // here until this number and the "1 to 101 items" reasons above follow it.
    ASSERT_EQ(order.items.size(), 101u);
    EXPECT_EQ(order.items[0], (OrderItem{1, 2}));
}

TEST(PhoneMessage, HelloPairAndPingAreRead) {
    const auto hello = parsePhoneMessage(
        R"({"type":"hello","version":3,"terminal":7,"phone":"ph-1","nonce":"bm9u","proof":"Zm9v"})");
    ASSERT_TRUE(hello.message);
    EXPECT_EQ(std::get<HelloRequest>(*hello.message).terminal, 7);
    // The nonce, proof and key are expected exactly as sent: the parser hands them on as text and
    // does not decode them.
    EXPECT_EQ(std::get<HelloRequest>(*hello.message).nonce, "bm9u");
    EXPECT_EQ(std::get<HelloRequest>(*hello.message).proof, "Zm9v");
    const auto pair =
        parsePhoneMessage(R"({"type":"pair","version":3,"key":"a2V5","proof":"cHI"})");
    ASSERT_TRUE(pair.message);
    EXPECT_EQ(std::get<PairRequest>(*pair.message).key, "a2V5");
    EXPECT_EQ(std::get<PairRequest>(*pair.message).proof, "cHI");
    EXPECT_TRUE(parsePhoneMessage(R"({"type":"ping"})").message);
    // The largest signed 32-bit number is still a valid notice; at the other end, 0 is refused
    // above.
    const auto seen = parsePhoneMessage(R"({"type":"seen","notice":2147483647})");
    ASSERT_TRUE(seen.message);
    EXPECT_EQ(std::get<SeenRequest>(*seen.message).notice, 2147483647);
}

// A page or client of the earlier contract is told to reload; the code its
// pair carried in the clear is named, so the server can void it.
TEST(PhoneMessage, AnOlderContractIsToldToReload) {
    // The hellos here have no nonce either, which in version 3 is a bad field. They must still get
    // kReload, so the version has to be judged before the other fields.
    for (const char* text : {R"({"type":"hello","terminal":7,"phone":"ph-1","proof":"Zm9v"})",
                             R"({"type":"hello","version":1,"terminal":7,"phone":"p","proof":"f"})",
                             R"({"type":"hello","version":2,"terminal":7,"phone":"p","proof":"f"})",
                             R"({"type":"pair","key":"a2V5","proof":"cHI"})"}) {
        const auto parsed = parsePhoneMessage(text);
        EXPECT_FALSE(parsed.message) << text;
        EXPECT_EQ(parsed.error.code, refusal::kReload) << text;
        EXPECT_TRUE(parsed.codeInTheClear.empty()) << text;
    }
    const auto oldPair = parsePhoneMessage(R"({"type":"pair","code":"abc_-1"})");
    EXPECT_EQ(oldPair.error.code, refusal::kReload);
    EXPECT_EQ(oldPair.codeInTheClear, "abc_-1");
}

} // namespace
