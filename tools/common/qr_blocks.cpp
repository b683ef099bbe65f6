#include "tools/common/qr_blocks.h"

#include <qrencode.h>
#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace tools {
namespace {

constexpr int kQuietZone = 4; // modules, as the QR standard asks

// Light above and below, light above only, light below only, neither.
constexpr std::string_view kBoth = "\u2588";
constexpr std::string_view kUpper = "\u2580";
constexpr std::string_view kLower = "\u2584";
constexpr std::string_view kNeither = " ";

struct WipeAndFree {
    void operator()(QRcode* code) const {
        // The modules spell out the text, which may be a key.
        sodium_memzero(code->data, static_cast<std::size_t>(code->width) * code->width);
        QRcode_free(code);
    }
};

} // namespace

mesnet::keys::SecretText drawQrCode(std::string_view text) {
    const mesnet::keys::SecretText zeroEnded{std::string(text)};
    const std::unique_ptr<QRcode, WipeAndFree> code(
        QRcode_encodeString(zeroEnded.str().c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1));
    if (!code)
        throw std::runtime_error(std::string("cannot make a QR code: ") + std::strerror(errno));

    const int width = code->width;
    const int size = width + 2 * kQuietZone;
    // Rows past the bottom are the terminal's background: not drawn.
    const auto light = [&](int row, int column) {
        if (row >= size)
            return false;
        const int y = row - kQuietZone;
        const int x = column - kQuietZone;
        if (y < 0 || y >= width || x < 0 || x >= width)
            return true;
        return (code->data[y * width + x] & 1) == 0; // bit 0 set: dark
    };
    mesnet::keys::SecretText drawing;
    std::string& out = drawing.str();
    // Sized once, so growing leaves no copy behind: three bytes a character.
    out.reserve(static_cast<std::size_t>((size + 1) / 2) * (3 * size + 1));
    for (int row = 0; row < size; row += 2) {
        for (int column = 0; column < size; ++column) {
            const bool upper = light(row, column);
            const bool lower = light(row + 1, column);
            out += upper ? (lower ? kBoth : kUpper) : (lower ? kLower : kNeither);
        }
        out += '\n';
    }
    return drawing;
}

} // namespace tools
