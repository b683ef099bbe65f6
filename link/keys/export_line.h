// The export line: one terminal's key as a single line of text, for the
// terminal to import (typed in, pasted or read from a QR code):
//
//     mesnet-key:v1:<terminal>:<key>
//
// - "mesnet-key" and "v1" name the format and its version;
// - <terminal> is the terminal number, decimal without sign or leading zeros,
//   1 to 2147483647;
// - <key> is the 32 key bytes in base64url (RFC 4648, section 5: A-Z a-z
//   0-9 "-" "_") without "=" padding: 43 characters, whose last one encodes
//   the final 4 bits followed by two zero bits.
//
// For example "mesnet-key:v1:3:" followed by 43 such characters. A reader
// ignores blanks (spaces, tabs, carriage returns, line feeds) around the
// line and refuses anything else that differs.
#ifndef MESNET_KEYS_EXPORT_LINE_H
#define MESNET_KEYS_EXPORT_LINE_H

#include <cstdint>
#include <string_view>

#include "link/keys/secret_key.h"

namespace mesnet::keys {

struct ExportedKey {
    std::int32_t terminal = 0;
    SecretKey key;
};

// The export line of `terminal`'s key, without a line end. The terminal must
// be in range (std::invalid_argument otherwise).
SecretText exportLine(std::int32_t terminal, const SecretKey& key);

// The terminal and key an export line carries. Throws KeyError (Malformed)
// saying which part is wrong; the reason never repeats the key part.
ExportedKey parseExportLine(std::string_view line);

} // namespace mesnet::keys

#endif
