// Where the base listens: one table of MESNET_BASE values, the address and
// port each gives or the kind of reason it is refused for. Any IPv4 address
// parses; whether the base may listen off loopback is the base's rule (it
// needs the terminals' keys), so which addresses are loopback is told apart.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "link/net/base_address.h"

namespace {

using mesnet::net::BaseAddress;
using mesnet::net::parseBaseAddress;

// Each row feeds one string to parseBaseAddress and states either the address and port it must
// give or a fragment of the reason for refusing it. The parameterized test takes its branch from
// whether a result is expected. A separate test passes strings straight to isLoopbackAddress, with
// no parsing first.
struct AddressCase {
    std::string label;
    std::string value;
    std::optional<BaseAddress> expected;
    std::string errorHas; // part of the reason when refused
};

void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << c.label;
}

// These fragments are searched for inside the reason, so rewording the parser's messages breaks
// the rows that use them.
const std::string kPort = "1 to 65535";
const std::string kNotAddress = "not an IPv4 address";

std::vector<AddressCase> addressCases() {
    return {
        {"EmptyIsDefault", "", BaseAddress{"127.0.0.1", 24680}, ""},
        {"Port", "24681", BaseAddress{"127.0.0.1", 24681}, ""},
        {"PortOne", "1", BaseAddress{"127.0.0.1", 1}, ""},
        {"PortMax", "65535", BaseAddress{"127.0.0.1", 65535}, ""},
        {"Address", "127.0.0.1", BaseAddress{"127.0.0.1", 24680}, ""},
        {"OtherLoopback", "127.1.2.3", BaseAddress{"127.1.2.3", 24680}, ""},
        {"AddressAndPort", "127.0.0.2:5000", BaseAddress{"127.0.0.2", 5000}, ""},
        {"TopOfLoopback", "127.255.255.255:65535", BaseAddress{"127.255.255.255", 65535}, ""},
        {"Localhost", "localhost", BaseAddress{"127.0.0.1", 24680}, ""},
        {"LocalhostAndPort", "localhost:4000", BaseAddress{"127.0.0.1", 4000}, ""},

        {"AnyAddress", "0.0.0.0", BaseAddress{"0.0.0.0", 24680}, ""},
        {"AnyAddressAndPort", "0.0.0.0:24690", BaseAddress{"0.0.0.0", 24690}, ""},
        {"PrivateNetwork192", "192.168.1.5", BaseAddress{"192.168.1.5", 24680}, ""},
        {"PrivateNetwork10", "10.0.0.1:5000", BaseAddress{"10.0.0.1", 5000}, ""},
        {"JustAboveLoopback", "128.0.0.1", BaseAddress{"128.0.0.1", 24680}, ""},
        {"Broadcast", "255.255.255.255", BaseAddress{"255.255.255.255", 24680}, ""},
        {"OffLoopbackPortZero", "10.0.0.1:0", std::nullopt, kPort},

        {"PortZero", "0", std::nullopt, kPort},
        {"PortAboveMax", "65536", std::nullopt, kPort},
        {"PortHuge", "99999999999999999999", std::nullopt, kPort},
        {"AddressPortZero", "127.0.0.1:0", std::nullopt, kPort},
        {"AddressPortAboveMax", "127.0.0.1:65536", std::nullopt, kPort},
        {"AddressPortLetters", "127.0.0.1:abc", std::nullopt, kPort},
        {"AddressPortEmpty", "127.0.0.1:", std::nullopt, kPort},
        {"AddressPortNegative", "127.0.0.1:-1", std::nullopt, kPort},
        {"AddressPortPlus", "127.0.0.1:+80", std::nullopt, kPort},
        {"AddressPortTrailing", "127.0.0.1:80x", std::nullopt, kPort},

        {"Letters", "abc", std::nullopt, kNotAddress},
        {"HostName", "example", std::nullopt, kNotAddress},
        {"ShortDotted", "127.0.0", std::nullopt, kNotAddress},
        {"OctetTooLarge", "127.0.0.256", std::nullopt, kNotAddress},
        {"LeadingSpace", " 127.0.0.1", std::nullopt, kNotAddress},
        {"TwoPorts", "127.0.0.1:80:90", std::nullopt, kNotAddress},
        {"EmptyAddressAndPort", ":24680", std::nullopt, "before ':'"},
        {"Ipv6Loopback", "::1", std::nullopt, kNotAddress},
        {"Ipv6Bracketed", "[::1]:24680", std::nullopt, kNotAddress},
        {"LocalhostSuffix", "localhost.example", std::nullopt, kNotAddress},
    };
}

class ParseBaseAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(ParseBaseAddress, GivesTheAddressOrTheReason) {
    const AddressCase& c = GetParam();
    std::string error;
    const auto parsed = parseBaseAddress(c.value, error);
    // An expected nullopt equals only a nullopt result, so this line checks refusals as well as
    // parsed values.
    EXPECT_EQ(parsed, c.expected);
    if (c.expected) {
        // The string starts empty, so this shows that a successful parse leaves no reason behind.
        EXPECT_EQ(error, "");
    } else {
        // An empty errorHas would be found in any reason, even an empty one, so a refused row must
        // name a fragment to check anything.
        EXPECT_NE(error.find(c.errorHas), std::string::npos) << error;
    }
}

// The labels become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Values, ParseBaseAddress, testing::ValuesIn(addressCases()),
                         [](const auto& info) { return info.param.label; });

// The base listens off loopback only with the terminals' keys: which
// addresses need them.
TEST(IsLoopbackAddress, IsExactly127Slash8) {
    using mesnet::net::isLoopbackAddress;
    for (const char* loopback : {"127.0.0.1", "127.0.0.0", "127.1.2.3", "127.255.255.255"})
        EXPECT_TRUE(isLoopbackAddress(loopback)) << loopback;
    for (const char* other : {"0.0.0.0", "10.0.0.1", "126.255.255.255", "128.0.0.1",
                              "255.255.255.255", "localhost", "", "::1"})
        EXPECT_FALSE(isLoopbackAddress(other)) << other;
}

} // namespace
