// An order cut into its stations' parts: every item in exactly one part, in
// the order's own order, each part naming the other stations of the order.
#include "tools/stations/station_split.h"

#include <gtest/gtest.h>

#include "tools/stations/stations_file.h"

namespace {

using stations::StationPart;

// Parsed once and shared by all cases. The stations are deliberately not in the order of their
// numbers, so parts in file order can be told from parts in PLU order. A text that did not parse
// would make std::get throw.
const stations::StationTable& house() {
    static const stations::StationTable table = std::get<stations::StationTable>(
        stations::parseStations("bar = 1-99\ngrelha = 200-299\ncozinha = 100-199\n"
                                "default = cozinha\n"));
    return table;
}

// Each expected part holds the station, the positions of its items in `plus` (not the PLUs
// themselves), and the other stations of the order.
struct Split {
    const char* what;
    std::vector<int32_t> plus;
    std::vector<StationPart> parts;
};

// GoogleTest finds this by argument lookup and prints the label for a parameter.
void PrintTo(const Split& c, std::ostream* out) {
    *out << c.what;
}

class SplitByStation : public testing::TestWithParam<Split> {};

TEST_P(SplitByStation, KeepsItemOrderAndNamesTheOthers) {
    EXPECT_EQ(stations::splitByStation(house(), GetParam().plus), GetParam().parts)
        << GetParam().what;
}

// In the mixed order, 15 and 2 stand at positions 0 and 2 and go to bar, 250 at 3 to grelha, 120
// and 130 at 1 and 4 to cozinha. In the next case 900 and 0 belong to no range, so they join 150
// at the default, cozinha: positions 0, 2 and 3.
INSTANTIATE_TEST_SUITE_P(
    Orders, SplitByStation,
    testing::Values(Split{"no items", {}, {}},
                    Split{"drinks only", {1, 15, 2}, {{"bar", {0, 1, 2}, {}}}},
                    Split{"drinks and food, mixed",
                          {15, 120, 2, 250, 130},
                          {{"bar", {0, 2}, {"grelha", "cozinha"}},
                           {"grelha", {3}, {"bar", "cozinha"}},
                           {"cozinha", {1, 4}, {"bar", "grelha"}}}},
                    Split{"unclaimed PLUs go to the default with its own",
                          {900, 1, 0, 150},
                          {{"bar", {1}, {"cozinha"}}, {"cozinha", {0, 2, 3}, {"bar"}}}},
                    Split{"the same PLU twice stays twice", {1, 1}, {{"bar", {0, 1}, {}}}}),
    [](const testing::TestParamInfo<Split>& info) {
        // Test names may hold only letters, digits and underscores, so "no items" becomes
        // "no_items".
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(SplitByStation, WithoutStationsThereAreNoParts) {
    EXPECT_TRUE(
        stations::splitByStation(stations::StationTable(), std::vector<int32_t>{1, 2}).empty());
}

} // namespace
