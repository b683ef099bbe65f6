#include "console/core/conversion_error.h"

namespace console {

ConversionError::ConversionError(std::string_view text)
    : std::runtime_error("'" + std::string(text) + "' is not a valid integer value") {}

} // namespace console
