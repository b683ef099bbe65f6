/*
 * Makes a code page name fit to show as UTF-8: it ends at the first NUL, loses its outer spaces
 * and has control characters replaced.
 */
#include "link/text/display_name.h"

#include "link/text/code_page.h"
#include "link/text/utf8.h"

namespace mesnet::text {
namespace {

bool isControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

std::string displayName(std::string_view codePageName) {
    std::string_view name = codePageName.substr(0, codePageName.find('\0'));
    const std::size_t first = name.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    name = name.substr(first, name.find_last_not_of(' ') - first + 1);
    std::string text;
    text.reserve(name.size() + name.size() / 2);
    for (const char byte : name) {
        const char16_t c = unicodeOf(static_cast<unsigned char>(byte));
        // Tested after conversion, so byte 0x80 stays as the euro sign while 0x81 becomes '?'.
        appendUtf8(text, isControl(c) ? u'?' : c);
    }
    return text;
}

} // namespace mesnet::text
