// A QR code drawn as text, to be scanned off a terminal's screen.
#pragma once

#include <string_view>

#include "link/keys/secret_key.h"

namespace tools {

// The QR code of `text` (byte mode, error correction level L), with its
// quiet zone of four modules all around, in lines of Unicode half blocks:
// each character is two modules, one above the other. Light modules are
// drawn, dark ones left blank, so the code shows dark on light where the
// terminal draws light text on a dark background. Throws std::runtime_error
// when the text does not fit in a QR code. The drawing is wiped when
// released, as the text may be a key.
mesnet::keys::SecretText drawQrCode(std::string_view text);

} // namespace tools
