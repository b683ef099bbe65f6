// The message text: padded with spaces to thirty-two characters, never cut.

#include <gtest/gtest.h>

#include <string>

#include "console/core/message_text.h"

namespace {

// Both texts are std::string, so lengths count bytes: "Caf\xe9" is four and gets 28 spaces.
struct MessageCase {
    const char* label;
    std::string typed;
    std::string sent;
};

// Shows a failing case by its label rather than by its raw bytes.
void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << c.label;
}

class MessageText : public testing::TestWithParam<MessageCase> {};

TEST_P(MessageText, IsPaddedToThirtyTwoCharactersAndNeverCut) {
    EXPECT_EQ(console::messageText(GetParam().typed), GetParam().sent);
}

// Ten digits and the letters a to v make 32; forty adds eight more. Both must stay above
// messageCases, because globals in one file are initialized in the order they are defined.
const std::string thirtyTwo = "0123456789abcdefghijklmnopqrstuv";
const std::string forty = thirtyTwo + "wxyzWXYZ";

const MessageCase messageCases[] = {
    {"InitialText", "Edit9", "Edit9" + std::string(27, ' ')},
    {"Empty", "", std::string(32, ' ')},
    {"OneShort", thirtyTwo.substr(0, 31), thirtyTwo.substr(0, 31) + " "},
    {"ExactlyThirtyTwo", thirtyTwo, thirtyTwo},
    {"FortyCharacters", forty, forty},
    {"TrailingSpacesCount", "Hi" + std::string(30, ' '), "Hi" + std::string(30, ' ')},
    {"HighBytesCountOneEach", "Caf\xe9", "Caf\xe9" + std::string(28, ' ')},
};

// The label is turned into a std::string because GoogleTest's name generator must return one.
INSTANTIATE_TEST_SUITE_P(Cases, MessageText, testing::ValuesIn(messageCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
