// The key file's text: key lines, comments and blank lines, as key_file.h
// describes them.
#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include "link/keys/key_file.h"

namespace mesnet::keys {
namespace {

// No line feed here, since parseKeyText has already cut the text at each one; the carriage return
// lets files with CRLF line ends parse.
constexpr std::string_view kBlanks = " \t\r";
constexpr std::size_t kHexDigits = 2 * kKeyBytes;
constexpr std::string_view kHeader = "# Secret keys of the order terminals: "
                                     "<terminal> <64 hex digits>. Keep private (mode 0600).\n";

// A line of blanks alone gives an empty view. Otherwise both ends count towards the length: in "
// 3 ab\r" the first kept index is 2 and the last 5, so 5 - 2 + 1 = 4 characters remain.
std::string_view trimmed(std::string_view line) {
    const std::size_t first = line.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return line.substr(first, line.find_last_not_of(kBlanks) - first + 1);
}

// The fields of a line, split at runs of blanks.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    while (!line.empty()) {
        // The clamp turns npos into the line's length, so the last field runs to the end. A
        // leading blank would yield an empty first field; parseKeyText prevents that by trimming
        // the line first.
        const std::size_t end = std::min(line.find_first_of(kBlanks), line.size());
        out.push_back(line.substr(0, end));
        const std::size_t next = line.find_first_not_of(kBlanks, end);
        line = next == std::string_view::npos ? std::string_view{} : line.substr(next);
    }
    return out;
}

bool isLowercaseHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Holds the state of one parse. The same reader must see all key lines of a file, or a terminal
// repeated further down would replace its earlier key unnoticed. The source name is only viewed,
// so it must outlive the reader.
class LineReader {
public:
    explicit LineReader(std::string_view source)
        : source_(source) {}

    void read(std::string_view line, std::size_t number, KeyTable& keys) {
        // Set before any check, because refuse() puts it in the message.
        number_ = number;
        const std::vector<std::string_view> parts = fields(line);
        if (parts.size() != 2)
            refuse("expected a terminal number and its key, 64 lowercase hex digits");
        const std::int32_t terminal = terminalNumber(parts[0]);
        // Compared as a parsed number, so "3" and "03" count as the same terminal.
        if (const auto earlier = lines_.find(terminal); earlier != lines_.end())
            refuse("terminal " + std::to_string(terminal) + " has a key already, on line " +
                   std::to_string(earlier->second));
        if (parts[1].size() != kHexDigits || !isLowercaseHex(parts[1]))
            refuse("the key of terminal " + std::to_string(terminal) +
                   " is not 64 lowercase hex digits");
        // The entry is created only after every check has passed, and the key is decoded straight
        // into it. Exactly 64 valid digits fill its 32 bytes, so the decoder's result needs no
        // test.
        SecretKey& key = keys[terminal];
        sodium_hex2bin(key.bytes().data(), key.bytes().size(), parts[1].data(), parts[1].size(),
                       nullptr, nullptr, nullptr);
        lines_[terminal] = number;
    }

private:
    std::int32_t terminalNumber(std::string_view text) const {
        // Wider than a terminal number, so 2147483648 still parses and can be named in the range
        // message; a number too long even for 64 bits is refused without being quoted.
        std::int64_t value = 0;
        const char* end = text.data() + text.size();
        const auto [ptr, ec] = std::from_chars(text.data(), end, value);
        const std::string range = " is out of range (" + std::to_string(kLowestTerminal) + " to " +
                                  std::to_string(kHighestTerminal) + ")";
        // Checked before the range: too long a number may be a key written
        // first, and its digits must not reach a message.
        if (ptr != end || (ec != std::errc{} && ec != std::errc::result_out_of_range))
            refuse("the terminal number is not a decimal number");
        if (ec == std::errc::result_out_of_range)
            refuse("the terminal number" + range);
        if (value < kLowestTerminal || value > kHighestTerminal)
            refuse("terminal " + std::to_string(value) + range);
        return static_cast<std::int32_t>(value);
    }

    [[noreturn]] void refuse(const std::string& reason) const {
        throw KeyError(KeyError::Kind::Malformed,
                       std::string(source_) + ":" + std::to_string(number_) + ": " + reason);
    }

    std::string_view source_;
    std::size_t number_ = 0;
    std::map<std::int32_t, std::size_t> lines_; // where each terminal was read
};

} // namespace

// Numbers lines from 1, counting blank and comment lines too, so messages match what an editor
// shows. The first bad line throws, and the keys gathered so far are wiped as the table is
// destroyed.
KeyTable parseKeyText(std::string_view text, std::string_view source) {
    KeyTable keys;
    LineReader reader(source);
    for (std::size_t number = 1; !text.empty(); ++number) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = trimmed(text.substr(0, end));
        // Without a final line feed, end equals the size and end + 1 would pass it; the clamp
        // leaves the text empty and ends the loop.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && !line.starts_with('#'))
            reader.read(line, number, keys);
    }
    return keys;
}

SecretText formatKeyText(const KeyTable& keys) {
    // Sized once, so no copy of the keys is left behind by a reallocation.
    constexpr std::size_t longestLine = 10 + 1 + kHexDigits + 1;
    SecretText text;
    // Allows 76 bytes a line: ten digits for 2147483647, a space, 64 hex digits and a line feed.
    text.str().reserve(kHeader.size() + keys.size() * longestLine);
    text.str() += kHeader;
    // The extra byte is for the terminating zero sodium_bin2hex writes, which the append below
    // leaves out.
    char hex[kHexDigits + 1];
    for (const auto& [terminal, key] : keys) {
        sodium_bin2hex(hex, sizeof hex, key.bytes().data(), key.bytes().size());
        text.str() += std::to_string(terminal);
        text.str() += ' ';
        text.str().append(hex, kHexDigits);
        text.str() += '\n';
    }
    // This plain array still holds the last key's digits, and SecretText wipes only its own
    // string.
    sodium_memzero(hex, sizeof hex);
    return text;
}

} // namespace mesnet::keys
