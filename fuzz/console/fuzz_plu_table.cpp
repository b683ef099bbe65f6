// Fuzzes the PLU table parser and the text-to-integer conversion with the same
// input: as table text, and as text to convert. The checks are properties that
// the results must have, stated from the table's format rather than from the
// parser's steps, so that a fault in those steps (where a line or its name
// starts and ends, how a slot is made from a number) is not copied into them.
// A broken property stops the run with a trap.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/core/plu_table.h"
#include "console/core/text_to_integer.h"

namespace {

// The table format: a seven-character number field opens each line, the name's
// sixteen characters follow it, and PLU 3055 ends the table.
constexpr std::size_t kFieldWidth = 7;
constexpr std::size_t kNameLength = 16;
constexpr std::int32_t kEndPlu = 3055;
static_assert(kFieldWidth == console::numberFieldWidth && kNameLength == console::entryNameLength &&
              kEndPlu == console::endOfTablePlu);

void check(bool holds) {
    if (!holds)
        __builtin_trap();
}

// ---- The conversion -------------------------------------------------------

int digitValue(char c, int base) {
    int value = 99;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value < base ? value : -1;
}

// Whether `text` holds a maximal run of digits in `base` whose value is
// `wanted` (leading zeros allowed).
bool holdsRun(std::string_view text, int base, std::uint64_t wanted) {
    const auto isDigit = [base](char c) { return digitValue(c, base) >= 0; };
    for (auto run = text.begin(); run != text.end();) {
        run = std::find_if(run, text.end(), isDigit);
        const auto runEnd = std::find_if_not(run, text.end(), isDigit);
        std::uint64_t value = 0;
        for (auto c = run; c != runEnd && value <= 0xFFFFFFFFu; ++c)
            value = value * static_cast<std::uint64_t>(base) +
                    static_cast<std::uint64_t>(digitValue(*c, base));
        if (run != runEnd && value == wanted)
            return true;
        run = runEnd;
    }
    return false;
}

// Whether the digits of `value` are in `text`: its magnitude in decimal, or
// its 32-bit pattern or that of its negation in hexadecimal. Signs, prefixes
// and the base the text chose are left to the other checks; this one fails
// when a value was made from digits that are not there.
bool spells(std::string_view text, std::int32_t value) {
    const auto pattern = static_cast<std::uint32_t>(value);
    const std::int64_t wide = value;
    const auto magnitude = static_cast<std::uint64_t>(wide < 0 ? -wide : wide);
    return holdsRun(text, 10, magnitude) || holdsRun(text, 16, pattern) ||
           holdsRun(text, 16, static_cast<std::uint32_t>(0u - pattern));
}

// The value of text, or none when the conversion fails with its exact message.
std::optional<std::int32_t> convert(std::string_view text) {
    try {
        return console::textToInteger(text);
    } catch (const console::ConversionError& error) {
        // The message may hold NULs from the text: compare all of it, and the
        // terminating NUL after it.
        const std::string expected = "'" + std::string(text) + "' is not a valid integer value";
        check(std::memcmp(error.what(), expected.c_str(), expected.size() + 1) == 0);
        return std::nullopt;
    }
}

void checkConversion(std::string_view text) {
    const std::optional<std::int32_t> value = convert(text);
    if (!value)
        return;
    check(spells(text, *value));
    // Nothing follows the number.
    check(!text.empty() && digitValue(text.back(), 16) >= 0);
    // The decimal text of the value converts back to it.
    check(convert(std::to_string(*value)) == value);
}

// ---- The table ------------------------------------------------------------

// The lines of a table text as its format defines them: a CR ends a line, and
// an LF right after that CR belongs to the line break; a lone LF is an
// ordinary character. The line after the last CR runs to the end of the text,
// and every line past it is empty, at the end of the text.
class Lines {
public:
    explicit Lines(std::string_view text)
        : text_(text) {
        std::size_t begin = 0;
        for (std::size_t at = 0; at < text.size(); ++at) {
            if (text[at] != '\r')
                continue;
            spans_.push_back({begin, at - begin});
            const bool lf = at + 1 < text.size() && text[at + 1] == '\n';
            begin = at + (lf ? 2 : 1);
        }
        spans_.push_back({begin, text.size() - begin});
    }
    // Line `i`, without its line break.
    console::TextSpan span(std::size_t i) const {
        return i < spans_.size() ? spans_[i] : console::TextSpan{text_.size(), 0};
    }
    std::string_view text(std::size_t i) const {
        const console::TextSpan s = span(i);
        return text_.substr(s.start, s.length);
    }
    // The line's number field: its first seven characters, or all of a
    // shorter line.
    console::TextSpan field(std::size_t i) const {
        const console::TextSpan s = span(i);
        return {s.start, std::min(kFieldWidth, s.length)};
    }
    // Where the line's name is: up to sixteen characters after the field.
    console::TextSpan name(std::size_t i) const {
        const console::TextSpan s = span(i);
        const std::size_t skipped = std::min(kFieldWidth, s.length);
        return {s.start + skipped, std::min(kNameLength, s.length - skipped)};
    }

private:
    std::string_view text_;
    std::vector<console::TextSpan> spans_;
};

// The text without the characters 0 to 32 at either end.
std::string_view blankTrimmed(std::string_view s) {
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    const auto first = std::find_if_not(s.begin(), s.end(), blank);
    const auto last = std::find_if_not(s.rbegin(), s.rend(), blank).base();
    return first < last ? std::string_view(first, last) : std::string_view();
}

// The PLU number an entry was made from: slot = PLU + 32, in 32 bits.
std::int32_t pluOf(const console::PluEntry& entry) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(entry.slot) - 32u);
}

// An entry against the line it came from.
void checkEntry(const console::PluEntry& entry, std::string_view line) {
    const std::string_view field = line.substr(0, kFieldWidth);
    const std::int32_t plu = pluOf(entry);
    // Its number is written in the field, and is what the conversion makes of
    // the field without its blank ends.
    check(spells(field, plu));
    check(convert(blankTrimmed(field)) == plu);
    // Its name is the line's characters after the field, as far as the line
    // goes and at most sixteen, then spaces.
    for (std::size_t k = 0; k < kNameLength; ++k) {
        const std::size_t at = kFieldWidth + k;
        check(entry.name[k] == (at < line.size() ? line[at] : ' '));
    }
}

// Entry i comes from line i. Reading goes past a line only when it did not end
// the table; it stops after the end-of-table line, or at the first line whose
// field does not convert, which it reports.
void checkTable(std::string_view text) {
    const console::PluTableParse result = console::parsePluTable(text);
    const Lines lines(text);
    const std::vector<console::PluEntry>& entries = result.entries;

    for (std::size_t i = 0; i < entries.size(); ++i) {
        checkEntry(entries[i], lines.text(i));
        if (i + 1 < entries.size())
            check(pluOf(entries[i]) != kEndPlu);
    }
    const bool endRead = !entries.empty() && pluOf(entries.back()) == kEndPlu;

    if (result.failure) {
        check(!endRead);
        const std::size_t failed = entries.size();
        check(result.failure->field == lines.field(failed));
        const std::string_view field = lines.text(failed).substr(0, kFieldWidth);
        check(result.failure->trimmedText == blankTrimmed(field));
        check(!convert(result.failure->trimmedText).has_value());
    } else {
        check(endRead);
        check(result.lastName == lines.name(entries.size() - 1));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkConversion(text);
    checkTable(text);
    return 0;
}
