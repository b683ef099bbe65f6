/*
 * Turns environment variables into either a full set of options or one error text. Reader looks
 * each value up and writes refusals into the Settings that readSettings() returns. A refusal does
 * not stop the reading, but only the first is kept, so the order of the reads decides which one
 * the user sees.
 */
#include "link/standin/settings.h"

#include <charconv>
#include <string_view>

#include "link/journal/journal_path.h"
#include "link/keys/key_file.h"
#include "link/net/base_address.h"

namespace mesnet::base {
namespace {

// A whole decimal number in [low, high], nothing else.
std::optional<uint64_t> parseNumber(std::string_view text, uint64_t low, uint64_t high) {
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character that is no digit, so the test against `end` refuses
    // "30d" and "30 ". It takes no sign for an unsigned type, which refuses "-1" and "+1", and a
    // number beyond 64 bits sets `ec`.
    if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high)
        return std::nullopt;
    return value;
}

class Reader {
public:
    Reader(const Environment& environment, Settings& settings)
        : environment_(environment)
        , settings_(settings) {}

    // The value of a setting, or nothing when it is unset or empty.
    std::optional<std::string_view> value(const char* name) const {
        const char* v = environment_(name);
        if (!v || !*v)
            return std::nullopt;
        return std::string_view(v);
    }

    void refuse(const char* name, std::string_view value, const std::string& reason) {
        if (settings_.error.empty())
            settings_.error = std::string(name) + "=" + std::string(value) + ": " + reason;
    }

    // `out` keeps the caller's default when the setting is unset or refused. The cast is not
    // checked, so `high` must fit in T.
    template <typename T> void number(const char* name, uint64_t low, uint64_t high, T& out) {
        const auto text = value(name);
        if (!text)
            return;
        if (const auto n = parseNumber(*text, low, high))
            out = static_cast<T>(*n);
        else
            refuse(name, *text,
                   "must be a whole number from " + std::to_string(low) + " to " +
                       std::to_string(high));
    }

private:
    const Environment& environment_;
    Settings& settings_;
};

} // namespace

Settings readSettings(const Environment& environment) {
    Settings settings;
    Reader reader(environment, settings);
    BaseOptions options;

    const auto base = reader.value(net::kBaseVariable);
    std::string error;
    if (const auto address = net::parseBaseAddress(base.value_or(""), error)) {
        options.address = address->address;
        options.port = address->port;
    } else {
        reader.refuse(net::kBaseVariable, *base, error);
    }

    options.keyFile = keys::keyFilePath(environment);

    options.journal.path = journal::journalPath(environment);
    if (options.journal.path.empty())
        reader.refuse(journal::kJournalVariable, "",
                      "not set, and neither XDG_STATE_HOME nor HOME says where");

    if (const auto sync = reader.value("MESNET_JOURNAL_SYNC")) {
        if (*sync == "normal")
            options.journal.sync = journal::Sync::Normal;
        else if (*sync == "full")
            options.journal.sync = journal::Sync::Full;
        else
            reader.refuse("MESNET_JOURNAL_SYNC", *sync, "must be \"normal\" or \"full\"");
    }
    // An int is wide enough for the product below: the limit of 36500 days gives 876000 hours.
    int days = 30;
    reader.number("MESNET_JOURNAL_DAYS", 1, 36500, days);
    options.journal.retention = std::chrono::hours(24 * days);
    reader.number("MESNET_TERMINAL_ORDERS", 1, 1024, options.terminalQueueCapacity);
    // The shift needs the 64-bit operand, as 1 << 40 would overflow an int.
    reader.number("MESNET_DOWNLINK_BYTES", 65536, uint64_t{1} << 40, options.downlinkMemoryLimit);

    // After any refusal `options` stays empty, which is how open() knows to report the error.
    if (settings.error.empty())
        settings.options = options;
    return settings;
}

} // namespace mesnet::base
