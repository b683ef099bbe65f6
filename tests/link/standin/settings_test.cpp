// The link's settings from a made-up environment: each one's default, a good
// value, and a malformed value refused with the setting and the reason.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "link/standin/settings.h"

namespace {

using mesnet::base::readSettings;

// One environment and the outcome expected of it; the label also becomes the last part of the
// test's name.
struct SettingCase {
    const char* label;
    std::map<std::string, std::string> variables;
    std::string refusal; // a part of the expected error; empty: accepted
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failing case would be shown as raw bytes.
void PrintTo(const SettingCase& c, std::ostream* os) {
    *os << c.label;
}

class Settings : public testing::TestWithParam<SettingCase> {};

// Stands in for getenv: a name missing from the map gives null, while one set to an empty string
// gives "", so cases can tell the two apart. The pointers lead into the caller's map, which
// outlives the call.
mesnet::base::Settings read(const std::map<std::string, std::string>& variables) {
    return readSettings([&variables](const char* name) -> const char* {
        const auto it = variables.find(name);
        return it == variables.end() ? nullptr : it->second.c_str();
    });
}

TEST_P(Settings, AreTakenOrRefusedWithTheirReason) {
    const SettingCase& c = GetParam();
    const auto settings = read(c.variables);
    // An empty refusal needs its own branch: find("") succeeds in any string, so the check at the
    // end would prove nothing for accepted cases.
    if (c.refusal.empty()) {
        EXPECT_TRUE(settings.options) << settings.error;
        return;
    }
    // A refusal has to leave the options empty as well as give a reason.
    EXPECT_FALSE(settings.options);
    EXPECT_NE(settings.error.find(c.refusal), std::string::npos) << settings.error;
}

// HOME alone is enough for the settings to be accepted, since the journal's default place is
// derived from it. A case built on this map is therefore refused only for the one setting it adds.
const std::map<std::string, std::string> kHome = {{"HOME", "/home/bar"}};

// Works on a copy, so kHome stays the same for the other cases; a name already present is
// overwritten.
std::map<std::string, std::string> homeWith(const std::string& name, const std::string& value) {
    auto variables = kHome;
    variables[name] = value;
    return variables;
}

// Numeric cases sit just outside their range where the limit is spelled out: 0 days against 1 to
// 36500, 1025 orders against 1 to 1024. Some refusals give only the setting and its value, leaving
// the wording of the reason open. Labels must be unique and made of letters and digits, as
// GoogleTest builds test names from them.
INSTANTIATE_TEST_SUITE_P(
    Cases, Settings,
    testing::Values(SettingCase{"Defaults", kHome, ""},
                    SettingCase{"NoJournalPlace", {}, "MESNET_JOURNAL=: not set"},
                    SettingCase{"JournalNamed", {{"MESNET_JOURNAL", "/srv/orders.sqlite3"}}, ""},
                    SettingCase{"SyncFull", homeWith("MESNET_JOURNAL_SYNC", "full"), ""},
                    SettingCase{"SyncOther", homeWith("MESNET_JOURNAL_SYNC", "always"),
                                "MESNET_JOURNAL_SYNC=always: must be \"normal\" or \"full\""},
                    SettingCase{"DaysZero", homeWith("MESNET_JOURNAL_DAYS", "0"),
                                "MESNET_JOURNAL_DAYS=0: must be a whole number from 1 to 36500"},
                    SettingCase{"DaysWord", homeWith("MESNET_JOURNAL_DAYS", "week"),
                                "MESNET_JOURNAL_DAYS=week"},
                    SettingCase{
                        "TerminalOrdersOver", homeWith("MESNET_TERMINAL_ORDERS", "1025"),
                        "MESNET_TERMINAL_ORDERS=1025: must be a whole number from 1 to 1024"},
                    SettingCase{"DownlinkBytesUnder", homeWith("MESNET_DOWNLINK_BYTES", "1000"),
                                "MESNET_DOWNLINK_BYTES=1000"},
                    // Taken here; the base refuses it at start when it has no keys.
                    SettingCase{"BaseOffLoopback", homeWith("MESNET_BASE", "10.0.0.1"), ""},
                    SettingCase{"BasePortZero", homeWith("MESNET_BASE", "10.0.0.1:0"),
                                "MESNET_BASE=10.0.0.1:0: '0' is not a port"},
                    SettingCase{"BaseHostName", homeWith("MESNET_BASE", "bar.local"),
                                "MESNET_BASE=bar.local: 'bar.local' is not an IPv4 address"}),
    [](const testing::TestParamInfo<SettingCase>& info) { return std::string(info.param.label); });

// Sets values together and follows each into its field. "normal" is chosen for the sync because it
// differs from the default, so a setting that was never read would show.
TEST(SettingsValues, ReachTheBaseOptions) {
    const auto settings = read({{"HOME", "/home/bar"},
                                {"XDG_STATE_HOME", "relative/ignored"},
                                {"MESNET_BASE", "192.168.1.5:24700"},
                                {"MESNET_KEYS", "/srv/mesnet/terminals.keys"},
                                {"MESNET_JOURNAL_SYNC", "normal"},
                                {"MESNET_JOURNAL_DAYS", "7"},
                                {"MESNET_TERMINAL_ORDERS", "5"},
                                {"MESNET_DOWNLINK_BYTES", "65536"}});
    ASSERT_TRUE(settings.options) << settings.error;
    const auto& o = *settings.options;
    EXPECT_EQ(o.address, "192.168.1.5");
    EXPECT_EQ(o.port, 24700);
    EXPECT_EQ(o.keyFile, "/srv/mesnet/terminals.keys");
    // The relative XDG_STATE_HOME is passed over, so the path is built from HOME with .local/state
    // beneath it.
    EXPECT_EQ(o.journal.path, "/home/bar/.local/state/mesnet/orders.sqlite3");
    EXPECT_EQ(o.journal.sync, mesnet::journal::Sync::Normal);
    // 7 days arrive as a duration of 168 hours.
    EXPECT_EQ(o.journal.retention, std::chrono::hours(24 * 7));
    EXPECT_EQ(o.terminalQueueCapacity, 5u);
    EXPECT_EQ(o.downlinkMemoryLimit, 65536u);
}

// The shipped setting keeps an acknowledged order through a power cut.
TEST(SettingsValues, JournalSyncsFullByDefault) {
    const auto settings = read(kHome);
    ASSERT_TRUE(settings.options) << settings.error;
    EXPECT_EQ(settings.options->journal.sync, mesnet::journal::Sync::Full);
}

// An environment and the key file path it should lead to.
struct KeyFileCase {
    const char* label;
    std::map<std::string, std::string> variables;
    std::string keyFile; // empty: none, so no terminal is served
};

void PrintTo(const KeyFileCase& c, std::ostream* os) {
    *os << c.label;
}

class SettingsKeyFile : public testing::TestWithParam<KeyFileCase> {};

// Having no key file is no refusal: the options must be present even where the expected path is
// empty.
TEST_P(SettingsKeyFile, IsFoundWhereTheKeysToolKeepsIt) {
    const KeyFileCase& c = GetParam();
    const auto settings = read(c.variables);
    ASSERT_TRUE(settings.options) << settings.error;
    EXPECT_EQ(settings.options->keyFile, c.keyFile);
}

// The cases fix the order of search: MESNET_KEYS first, taken as it stands even when relative
// ("k"), then an absolute XDG_CONFIG_HOME, then .config under HOME. An empty MESNET_KEYS or a
// relative XDG_CONFIG_HOME falls through to the next place. NowhereToLook names a journal because,
// with no HOME to derive one from, the settings would be refused before the key file could be
// compared.
INSTANTIATE_TEST_SUITE_P(
    Places, SettingsKeyFile,
    testing::Values(KeyFileCase{"Named", homeWith("MESNET_KEYS", "/srv/keys"), "/srv/keys"},
                    KeyFileCase{
                        "NamedOverConfigHome",
                        {{"HOME", "/home/bar"}, {"XDG_CONFIG_HOME", "/cfg"}, {"MESNET_KEYS", "k"}},
                        "k"},
                    KeyFileCase{"ConfigHome",
                                {{"HOME", "/home/bar"}, {"XDG_CONFIG_HOME", "/cfg"}},
                                "/cfg/mesnet/terminals.keys"},
                    KeyFileCase{"UnderHome", kHome, "/home/bar/.config/mesnet/terminals.keys"},
                    KeyFileCase{"EmptyNameCountsAsUnset", homeWith("MESNET_KEYS", ""),
                                "/home/bar/.config/mesnet/terminals.keys"},
                    KeyFileCase{"RelativeConfigHomeIgnored", homeWith("XDG_CONFIG_HOME", "cfg"),
                                "/home/bar/.config/mesnet/terminals.keys"},
                    KeyFileCase{"NowhereToLook", {{"MESNET_JOURNAL", "/srv/orders.sqlite3"}}, ""}),
    [](const testing::TestParamInfo<KeyFileCase>& info) { return std::string(info.param.label); });

} // namespace
