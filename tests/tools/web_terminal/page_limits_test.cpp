// The limits the phone page holds itself to (page/limits.js) are the server's: an order the
// page lets through is never refused for its size, and the page's proofs and version are
// the ones the server checks.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "tools/web_terminal/server/web_limits.h"

namespace {

// NAME -> value as written, of every "export const NAME = value;" line.
std::map<std::string, std::string> pageConstants() {
    std::ifstream file(PAGE_LIMITS_JS);
    std::stringstream text;
    text << file.rdbuf();
    const std::string source = text.str();
    const std::regex line(R"(export const (\w+) = ([^;]+);)");
    std::map<std::string, std::string> constants;
    for (auto it = std::sregex_iterator(source.begin(), source.end(), line);
         it != std::sregex_iterator(); ++it)
        constants[(*it)[1]] = (*it)[2];
    return constants;
}

TEST(PageLimits, AreTheServers) {
    const auto page = pageConstants();
    ASSERT_FALSE(page.empty()) << "no limits read from " << PAGE_LIMITS_JS;
    using namespace web_terminal;
    EXPECT_EQ(page.at("MAX_ITEMS"), std::to_string(kMaxItems));
    EXPECT_EQ(page.at("MAX_QUANTITY"), std::to_string(kMaxQuantity));
    EXPECT_EQ(page.at("MAX_TABLE"), std::to_string(kMaxTable));
    EXPECT_EQ(page.at("MESSAGES_KEPT"), std::to_string(kKeptMessages));
    EXPECT_EQ(page.at("PROTOCOL_VERSION"), std::to_string(kPhoneVersion));
    EXPECT_EQ(page.at("BOARD_VERSION"), std::to_string(kProtocolVersion));
    EXPECT_EQ(page.at("PHONE_LABEL"), "'" + std::string(kPhoneLabel) + "'");
}

} // namespace
