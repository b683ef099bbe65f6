// The terminals' text and the rest of the world's. The link carries text as
// 8-bit Windows code page 1252 with CR LF line breaks; programs around it
// (the console's widgets, the tools, a phone's page) hold Unicode. Every
// crossing between the two goes through here; a PLU name shown to people
// goes through display_name.h, which applies this crossing.
//
// The five bytes the code page leaves unassigned (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) stand for the C1 control of the same number, as Windows does, so
// every byte crosses to Unicode and back unchanged. A character the code page
// lacks becomes "?".
#pragma once

#include <string>
#include <string_view>

namespace mesnet::text {

// The Unicode character of a byte of code page 1252; never fails.
char16_t unicodeOf(unsigned char byte);

// The byte of code page 1252 for a UTF-16 unit, or '?' when it has none
// (surrogates included, so each unit of a pair gives one '?').
char codePageByteOf(char16_t unit);

// Code page 1252 to UTF-8; each CR LF becomes "\n".
std::string toUtf8(std::string_view codePageText);

// UTF-8 to code page 1252; each "\n" becomes CR LF. A character the code
// page lacks, and each byte that is not part of well-formed UTF-8, becomes
// "?".
std::string fromUtf8(std::string_view utf8Text);

} // namespace mesnet::text
