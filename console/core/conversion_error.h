#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace console {

// The failure of a text-to-integer conversion. Its message, like all text of
// the console's logic, is 8-bit code page 1252: "'<text>' is not a valid
// integer value".
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(std::string_view text);
};

} // namespace console
