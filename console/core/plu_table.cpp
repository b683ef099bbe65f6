#include "console/core/plu_table.h"

#include <algorithm>

#include "console/core/text_to_integer.h"

namespace console {

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';

std::string_view trimControlAndSpace(std::string_view s) {
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Adds 32 the way the terminals' 32-bit slot arithmetic does: wrapping.
std::int32_t slotOf(std::int32_t plu) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(plu) + 32u);
}

} // namespace

PluTableParse parsePluTable(std::string_view text) {
    PluTableParse result;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t lineStart = std::min(pos, text.size());
        const std::size_t lineEnd = std::min(text.find(CR, lineStart), text.size());

        const TextSpan field{lineStart, std::min(numberFieldWidth, lineEnd - lineStart)};
        const std::string_view fieldText =
            trimControlAndSpace(text.substr(field.start, field.length));
        const std::optional<std::int32_t> converted = tryTextToInteger(fieldText);
        if (!converted) {
            result.failure = PluTableFailure{field, std::string(fieldText)};
            return result;
        }
        const std::int32_t plu = *converted;

        const std::size_t nameStart = field.start + field.length;
        const TextSpan name{nameStart, std::min(entryNameLength, lineEnd - nameStart)};
        PluEntry& entry = result.entries.emplace_back();
        entry.slot = slotOf(plu);
        entry.name.fill(' ');
        std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(name.start), name.length,
                    entry.name.begin());
        result.lastName = name;

        if (plu == endOfTablePlu)
            return result;

        // Past the CR and the LF that follows it.
        pos = lineEnd + 1;
        if (pos < text.size() && text[pos] == LF)
            ++pos;
    }
}

} // namespace console
