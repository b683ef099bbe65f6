// Where the key file is, for each way the environment may name it.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "link/keys/key_file.h"

namespace {

using mesnet::keys::keyFilePath;

// Each row pairs an environment, held as a map, with the path expected from it. The one
// parameterized test looks names up in that map through a lambda, so the process's real variables
// play no part in the result.
struct LocationCase {
    const char* label;
    std::map<std::string, std::string> environment;
    std::string path; // empty: nowhere
};

void PrintTo(const LocationCase& c, std::ostream* os) {
    *os << c.label;
}

class KeyLocation : public testing::TestWithParam<LocationCase> {};

TEST_P(KeyLocation, FollowsTheVariables) {
    const LocationCase& c = GetParam();
    // A name missing from the map gives nullptr, while one mapped to "" gives a pointer to an
    // empty string. EmptyVariableIsUnset needs that difference kept. The pointer refers into the
    // row's own map, which stays alive throughout the call.
    const auto environment = [&c](const char* name) -> const char* {
        const auto found = c.environment.find(name);
        return found == c.environment.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(keyFilePath(environment), c.path);
}

// clang-format off
const LocationCase locationCases[] = {
    {"VariableFirst", {{"MESNET_KEYS", "/srv/k"}, {"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}},
     "/srv/k"},
    {"VariableMayBeRelative", {{"MESNET_KEYS", "keys/t.keys"}, {"HOME", "/h"}}, "keys/t.keys"},
    {"EmptyVariableIsUnset", {{"MESNET_KEYS", ""}, {"XDG_CONFIG_HOME", "/x"}},
     "/x/mesnet/terminals.keys"},
    {"ConfigHome", {{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, "/x/mesnet/terminals.keys"},
    {"RelativeConfigHomeIgnored", {{"XDG_CONFIG_HOME", "x"}, {"HOME", "/h"}},
     "/h/.config/mesnet/terminals.keys"},
    {"Home", {{"HOME", "/h"}}, "/h/.config/mesnet/terminals.keys"},
    {"Nowhere", {{"HOME", "h"}}, ""},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, KeyLocation, testing::ValuesIn(locationCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
