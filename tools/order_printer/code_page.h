// Text for the printer: every ticket is printed in code page 860
// (Portuguese, "ESC t 3"), which holds every letter of Portuguese. Text comes
// as UTF-8 (the program's own words, and the PLU names as people read them,
// link/text/display_name.h) and is turned into 860 here, the one place that
// does so, reading UTF-8 as the link's text does (link/text/utf8.h). A
// character 860 lacks, a control character or a byte that is not valid UTF-8
// becomes '?', so no text can ever carry a printer command.
#pragma once

#include <string>
#include <string_view>

namespace code_page {

// UTF-8 to code page 860.
std::string utf8To860(std::string_view utf8);

// The number of characters a UTF-8 text prints as (its code points).
std::size_t printedLength(std::string_view utf8);

} // namespace code_page
