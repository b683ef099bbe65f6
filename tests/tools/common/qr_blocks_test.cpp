// The QR code drawn in half blocks, read back into modules: its quiet zone,
// and the three finder patterns where a scanner looks for them, dark on
// light, which pins the drawing's orientation and colours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/common/qr_blocks.h"

namespace {

using tools::drawQrCode;
using Modules = std::vector<std::vector<bool>>; // true: light

// The modules of a drawing: each character is the one above and the one
// below; the last line's lower halves lie past the code.
Modules readBack(const std::string& drawing) {
    Modules rows;
    std::size_t at = 0;
    while (at < drawing.size()) {
        std::vector<bool> upper;
        std::vector<bool> lower;
        for (; drawing[at] != '\n'; ++at) {
            bool top = false;
            bool bottom = false;
            if (drawing.compare(at, 3, "\u2588") == 0) {
                top = bottom = true;
            } else if (drawing.compare(at, 3, "\u2580") == 0) {
                top = true;
            } else if (drawing.compare(at, 3, "\u2584") == 0) {
                bottom = true;
            } else if (drawing[at] != ' ') {
                ADD_FAILURE() << "not a half block at byte " << at;
                return {};
            }
            if (drawing[at] != ' ')
                at += 2;
            upper.push_back(top);
            lower.push_back(bottom);
        }
        ++at;
        rows.push_back(upper);
        rows.push_back(lower);
    }
    return rows;
}

// A finder pattern with its top left corner at (row, column): a dark 7x7
// ring, a light 5x5 ring, a dark 3x3 centre.
bool finderAt(const Modules& m, std::size_t row, std::size_t column) {
    for (std::size_t y = 0; y < 7; ++y)
        for (std::size_t x = 0; x < 7; ++x) {
            const std::size_t ring = std::min(std::min(y, x), std::min(6 - y, 6 - x));
            if (m[row + y][column + x] != (ring == 1))
                return false;
        }
    return true;
}

TEST(QrBlocks, DrawsTheCodeInItsQuietZoneWithFindersAtThreeCorners) {
    const std::string line = "mesnet-key:v1:2147483647:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";
    Modules modules = readBack(drawQrCode(line).str());
    ASSERT_FALSE(modules.empty());
    const std::size_t size = modules.front().size();
    // Modules of the last line's lower halves are the background: none drawn.
    ASSERT_EQ(modules.size(), size + 1);
    EXPECT_EQ(modules.back(), std::vector<bool>(size, false));
    modules.pop_back();

    const std::size_t width = size - 8;
    EXPECT_EQ((width - 21) % 4, 0u) << "not a QR code's width: " << width;
    EXPECT_GT(width, 21u) << "too small a version for " << line.size() << " bytes";
    for (std::size_t y = 0; y < size; ++y)
        for (std::size_t x = 0; x < size; ++x)
            if (y < 4 || x < 4 || y >= size - 4 || x >= size - 4) {
                EXPECT_TRUE(modules[y][x]) << "quiet zone module " << y << "," << x;
            }
    EXPECT_TRUE(finderAt(modules, 4, 4));
    EXPECT_TRUE(finderAt(modules, 4, size - 11));
    EXPECT_TRUE(finderAt(modules, size - 11, 4));
    EXPECT_FALSE(finderAt(modules, size - 11, size - 11));
}

TEST(QrBlocks, TooLongATextIsRefused) {
    EXPECT_THROW(drawQrCode(std::string(8000, 'x')), std::runtime_error);
}

} // namespace
