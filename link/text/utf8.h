// UTF-8 read and checked in one place, for every crossing of the link's text
// and for everything else that must hand on only well-formed UTF-8 (a
// desktop's bus, a printer's code page).
//
// Well-formed means as Unicode defines it: no overlong form, no surrogate
// (U+D800 to U+DFFF), nothing past U+10FFFF, no sequence cut short. Each
// byte that starts no well-formed sequence counts alone, so the bytes after
// it are read afresh.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mesnet::text {

// Stands for a byte that starts no well-formed sequence; no character has it.
inline constexpr char32_t kNotUtf8 = 0xFFFFFFFF;

// The code point that starts at `at` (which must be inside `text`) and the
// bytes it takes; kNotUtf8 and length 1 for a byte that starts none.
struct Utf8Step {
    char32_t point = kNotUtf8;
    std::size_t length = 1;
};
Utf8Step utf8At(std::string_view text, std::size_t at);

// Every code point of `text`, kNotUtf8 for each byte outside well-formed UTF-8.
std::u32string codePointsOf(std::string_view text);

// `text` with each byte outside well-formed UTF-8 replaced by '?'; valid text
// passes unchanged.
std::string validUtf8(std::string_view text);

// Appends the UTF-8 form of `point`, which must be a Unicode scalar value.
void appendUtf8(std::string& out, char32_t point);

} // namespace mesnet::text
