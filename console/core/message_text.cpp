#include "console/core/message_text.h"

namespace console {

std::string messageText(std::string_view typed) {
    std::string text(typed);
    if (text.size() < minimumMessageLength)
        text.append(minimumMessageLength - text.size(), ' ');
    return text;
}

} // namespace console
