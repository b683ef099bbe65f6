// A PLU name as people read it: on the order journal's lines, on the bar's
// order board, on a phone's menu and on a printed ticket. The link keeps a
// name as the console set it: sixteen bytes of code page 1252, padded with
// spaces. Every program that shows a name shows it through here, so a name
// reads the same wherever it appears.
//
// The rule, in this order:
// 1. The name ends at its first NUL byte, as a name the console sets does
//    (the link never stores one; a name that holds one was not written by it).
// 2. Spaces (0x20) at both ends are dropped: those at the end are padding,
//    and those at the start would only push the name out of line on a
//    ticket, a card or a menu. Spaces inside the name are kept as they are.
// 3. Each byte crosses to Unicode by code page 1252 (code_page.h).
// 4. Each control character becomes "?": C0 (U+0001 to U+001F), DEL
//    (U+007F) and C1 (U+0080 to U+009F), which is where the five bytes the
//    code page leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) cross. None
//    has a glyph; a line break would split an output line, an escape could
//    drive a printer, and "?" shows that the name holds something that
//    cannot be shown rather than hiding it.
// A name that is empty after this is no name: its PLU's number stands for it.
#pragma once

#include <string>
#include <string_view>

namespace mesnet::text {

// The display text of a name's bytes (normally sixteen), in UTF-8.
std::string displayName(std::string_view codePageName);

} // namespace mesnet::text
