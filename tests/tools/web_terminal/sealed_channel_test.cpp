// The sealed messages of a connection, as someone between the phone and the
// server would try them: every message forged, altered, replayed, reordered
// or after a dropped one fails, and the channel stays failed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/web_terminal/server/phone_crypto.h"
#include "tools/web_terminal/server/sealed_channel.h"

namespace {

using namespace web_terminal;

struct Pair {
    SealedChannel phone;
    SealedChannel server;
};
Pair channels() {
    const ConnectionKeys keys = connectionKeys(randomBytes(32), "server-nonce", "phone-nonce");
    // The two ends get the same keys in opposite order, so that what one seals with is what the
    // other opens with. The keys come from fresh random bytes, so two calls give channels that
    // cannot read each other.
    return {{keys.phoneToServer, keys.serverToPhone}, {keys.serverToPhone, keys.phoneToServer}};
}

TEST(SealedChannel, CarriesMessagesInOrderBothWays) {
    Pair c = channels();
    // The same text goes round three times: equal contents are no replay as long as each is sealed
    // anew.
    for (int i = 0; i < 3; ++i) {
        const QByteArray up = R"({"type":"ping"})";
        EXPECT_EQ(c.server.open(c.phone.seal(up)), up);
        const QByteArray down = R"({"type":"pong"})";
        EXPECT_EQ(c.phone.open(c.server.seal(down)), down);
    }
}

struct Tampering {
    // Also becomes the last part of the test's name, so it must be unique and without spaces.
    const char* name;
    // What reaches the server of the phone's three sealed messages.
    std::function<std::vector<QByteArray>(const std::vector<QByteArray>& sent)> onTheWay;
};
void PrintTo(const Tampering& t, std::ostream* out) {
    *out << t.name;
}

// Works on its own copy, so the caller's list stays as sent. It needs the body to be readable in
// the sealed text: if "table":4 were not found, the message would arrive unchanged and open.
QByteArray altered(QByteArray text) {
    text.replace("\"table\":4", "\"table\":5");
    return text;
}

const Tampering kTamperings[] = {
    {"Forged",
     [](const auto& s) {
         return std::vector{s[0], "A" + s[1].mid(1)};
     }},
    {"BodyAltered",
     [](const auto& s) {
         return std::vector{s[0], altered(s[1])};
     }},
    {"Replayed",
     [](const auto& s) {
         return std::vector{s[0], s[0]};
     }},
    {"Reordered",
     [](const auto& s) {
         // The second message must fail for coming first; the first, though genuine, must then be
         // refused as well.
         return std::vector{s[1], s[0]};
     }},
    {"OneDropped",
     [](const auto& s) {
         return std::vector{s[0], s[2]};
     }},
    {"Unsealed",
     [](const auto& s) {
         return std::vector{s[0], s[1].mid(44)};
     }},
    {"OtherDirection",
     [](const auto&) {
         Pair other = channels();
         return std::vector{other.server.seal(R"({"type":"order","table":4})")};
     }},
};

class Tampered : public testing::TestWithParam<Tampering> {};

TEST_P(Tampered, FailsAndTheChannelStaysFailed) {
    Pair c = channels();
    std::vector<QByteArray> sent;
    for (int i = 1; i <= 3; ++i)
        sent.push_back(
            c.phone.seal(R"({"type":"order","id":"o)" + QByteArray::number(i) + R"(","table":4})"));
    const auto arriving = GetParam().onTheWay(sent);
    bool failed = false;
    for (const QByteArray& text : arriving) {
        const auto opened = c.server.open(text);
        if (!opened)
            failed = true;
        else
            EXPECT_FALSE(failed) << "a message was taken after one failed";
    }
    EXPECT_TRUE(failed);
    // After a forged, altered or replayed second arrival, sent[1] is the genuine message whose
    // turn it is. Only the earlier failure can make the server refuse it, which is what this line
    // proves.
    EXPECT_FALSE(c.server.open(sent[1])) << "the channel took a message after failing";
}

INSTANTIATE_TEST_SUITE_P(OnTheWay, Tampered, testing::ValuesIn(kTamperings),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
