#include "tools/order_journal/name_text.h"

#include "link/text/code_page.h"

namespace order_journal {
namespace {

bool isControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

std::string nameText(const mesnet::protocol::Name& name) {
    std::size_t length = name.size();
    while (length > 0 && name[length - 1] == ' ')
        --length;
    // The crossing is the link's; only control characters are ours to mask.
    std::string shown(name.data(), length);
    for (char& byte : shown)
        if (isControl(mesnet::text::unicodeOf(static_cast<unsigned char>(byte))))
            byte = '?';
    return mesnet::text::toUtf8(shown);
}

} // namespace order_journal
