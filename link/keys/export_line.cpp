/*
 * Writes a terminal's secret key as one line of text and reads such a line back. parseExportLine
 * consumes the line from the front, each nextPart call removing one field, until only the encoded
 * key remains. Both directions share the prefix, version and base64 variant, and a line that does
 * not fit is refused with a Malformed KeyError.
 */
#include "link/keys/export_line.h"

#include <sodium.h>

#include <algorithm>
#include <string>

namespace mesnet::keys {
namespace {

constexpr std::string_view kPrefix = "mesnet-key:";
constexpr std::string_view kVersion = "v1";
constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
// The macro counts the terminating zero; without it this is the number of key characters in a
// line.
constexpr std::size_t kEncodedLength = sodium_base64_ENCODED_LEN(kKeyBytes, kVariant) - 1;

[[noreturn]] void refuse(const std::string& reason) {
    throw KeyError(KeyError::Kind::Malformed, reason);
}

std::string_view trimmed(std::string_view line) {
    constexpr std::string_view blanks = " \t\r\n";
    const std::size_t first = line.find_first_not_of(blanks);
    // A line of blanks alone becomes empty, which then fails the prefix test.
    if (first == std::string_view::npos)
        return {};
    return line.substr(first, line.find_last_not_of(blanks) - first + 1);
}

// The part before the next ":", taken off the front of `rest`.
std::string_view nextPart(std::string_view& rest) {
    // The colon is dropped too, and the part may be empty. The key is not read this way, as no
    // colon follows it.
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos)
        refuse("a key line has four parts: mesnet-key:v1:<terminal>:<key>");
    const std::string_view part = rest.substr(0, colon);
    rest.remove_prefix(colon + 1);
    return part;
}

// Written one way only, so a line has one form: no sign, no leading zero.
std::int32_t terminalNumber(std::string_view text) {
    // Ten digits are enough for any int32_t and always fit a long long, so 9999999999 reaches the
    // range test below without overflowing. Text that is not a plain number becomes 0, which is
    // refused as long as kLowestTerminal is above 0.
    const bool digits =
        !text.empty() && text.size() <= 10 && text[0] != '0' &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    const long long value = digits ? std::stoll(std::string(text)) : 0;
    if (value < kLowestTerminal || value > kHighestTerminal)
        refuse("the terminal number is not " + std::to_string(kLowestTerminal) + " to " +
               std::to_string(kHighestTerminal) + " in decimal without leading zeros");
    return static_cast<std::int32_t>(value);
}

} // namespace

SecretText exportLine(std::int32_t terminal, const SecretKey& key) {
    // A bad number here is the caller's mistake, so it is not reported as a KeyError.
    if (terminal < kLowestTerminal)
        throw std::invalid_argument("terminal " + std::to_string(terminal) + " cannot have a key");
    const std::string head =
        std::string(kPrefix) + std::string(kVersion) + ":" + std::to_string(terminal) + ":";
    SecretText line;
    // Sized once: the key is encoded in place, never copied.
    line.str().resize(head.size() + kEncodedLength + 1);
    std::copy(head.begin(), head.end(), line.str().begin());
    // The encoder also writes a terminating zero, hence the extra byte in the size above.
    sodium_bin2base64(line.str().data() + head.size(), kEncodedLength + 1, key.bytes().data(),
                      key.bytes().size(), kVariant);
    line.str().resize(head.size() + kEncodedLength); // drops the terminating zero
    return line;
}

ExportedKey parseExportLine(std::string_view line) {
    std::string_view rest = trimmed(line);
    if (!rest.starts_with(kPrefix))
        refuse("not a terminal key line: it must start with \"" + std::string(kPrefix) + "\"");
    rest.remove_prefix(kPrefix.size());
    // The prefix ends with its own colon, so the next part is the version.
    if (nextPart(rest) != kVersion)
        refuse("unsupported key line version: only " + std::string(kVersion) + " is read");
    ExportedKey exported;
    exported.terminal = terminalNumber(nextPart(rest));
    std::size_t decoded = 0;
    const char* end = nullptr;
    // The length is tested first, and the decoder must run before decoded and end are compared. No
    // characters are given to ignore, so a blank inside the key is refused. The message describes
    // the expected form without repeating the text received.
    if (rest.size() != kEncodedLength ||
        sodium_base642bin(exported.key.bytes().data(), exported.key.bytes().size(), rest.data(),
                          rest.size(), nullptr, &decoded, &end, kVariant) != 0 ||
        decoded != kKeyBytes || end != rest.data() + rest.size())
        refuse("the key is not " + std::to_string(kEncodedLength) +
               " characters of unpadded base64url (" + std::to_string(kKeyBytes) + " bytes)");
    return exported;
}

} // namespace mesnet::keys
