#include "tools/web_terminal/server/qr_svg.h"

#include <qrencode.h>

#include <memory>
#include <stdexcept>

namespace web_terminal {

std::string qrSvg(std::string_view text) {
    const std::string zeroEnded(text);
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(zeroEnded.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), &QRcode_free);
    if (!code)
        throw std::runtime_error("cannot make a QR code");
    constexpr int kQuietZone = 4;
    const int width = code->width;
    const int size = width + 2 * kQuietZone;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                      std::to_string(size) + ' ' + std::to_string(size) +
                      "\" shape-rendering=\"crispEdges\"><rect width=\"100%\" height=\"100%\" "
                      "fill=\"#fff\"/><path fill=\"#000\" d=\"";
    for (int y = 0; y < width; ++y)
        for (int x = 0; x < width; ++x)
            if (code->data[y * width + x] & 1) // bit 0 set: dark
                svg += 'M' + std::to_string(x + kQuietZone) + ' ' + std::to_string(y + kQuietZone) +
                       "h1v1h-1z";
    svg += "\"/></svg>\n";
    return svg;
}

} // namespace web_terminal
