// Fuzzes the PLU table parser and the text-to-integer conversion with the same
// input: as table text, and as text to convert. Each result is checked against
// the rules it must keep; a broken rule stops the run with a trap.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "plu_table.h"
#include "text_to_integer.h"

namespace {

void check(bool holds) {
    if (!holds)
        __builtin_trap();
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string_view trimControlAndSpace(std::string_view s) {
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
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
    // Nothing follows the number.
    check(!text.empty() && isHexDigit(text.back()));
    // The decimal text of the value converts back to it.
    check(convert(std::to_string(*value)) == value);
}

std::int32_t slotOf(std::int32_t plu) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(plu) + 32u);
}

// Walks the lines of the text beside the parser: each entry must come from its
// line's number field and name, reading must stop only after the end-of-table
// PLU or at a field that does not convert, and that field must be the next one.
void checkTable(std::string_view text) {
    const console::PluTableParse result = console::parsePluTable(text);

    std::size_t pos = 0;
    bool endOfTableRead = false;
    console::TextSpan field;
    auto readField = [&] {
        const std::size_t lineStart = std::min(pos, text.size());
        const std::size_t lineEnd = std::min(text.find('\r', lineStart), text.size());
        field = {lineStart, std::min(console::numberFieldWidth, lineEnd - lineStart)};
        return lineEnd;
    };

    for (const console::PluEntry& entry : result.entries) {
        check(!endOfTableRead);
        const std::size_t lineEnd = readField();
        const std::optional<std::int32_t> plu =
            convert(trimControlAndSpace(text.substr(field.start, field.length)));
        check(plu.has_value());
        check(entry.slot == slotOf(*plu));

        const std::size_t nameStart = field.start + field.length;
        const std::string_view name =
            text.substr(nameStart, std::min(console::entryNameLength, lineEnd - nameStart));
        const std::string_view entryName = entry.nameView();
        check(entryName.size() == console::entryNameLength);
        check(entryName.substr(0, name.size()) == name);
        check(entryName.find_first_not_of(' ', name.size()) == std::string_view::npos);

        endOfTableRead = *plu == console::endOfTablePlu;
        if (endOfTableRead)
            check(result.lastName == console::TextSpan{nameStart, name.size()});

        pos = lineEnd + 1;
        if (pos < text.size() && text[pos] == '\n')
            ++pos;
    }

    if (result.failure) {
        check(!endOfTableRead);
        readField();
        check(result.failure->field == field);
        const std::string_view fieldText =
            trimControlAndSpace(text.substr(field.start, field.length));
        check(result.failure->trimmedText == fieldText);
        check(!convert(fieldText).has_value());
    } else {
        check(endOfTableRead);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkConversion(text);
    checkTable(text);
    return 0;
}
