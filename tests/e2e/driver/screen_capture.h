// Reads the screen's pixels in a rectangle, the way a user sees them: windows of another
// process cannot be asked to paint into ours, so what they show is copied from the screen.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace zentrel::e2e {

// A colour reference: red in bits 0-7, green in 8-15, blue in 16-23.
constexpr std::uint32_t rgb(int red, int green, int blue) {
    return static_cast<std::uint32_t>(red) | static_cast<std::uint32_t>(green) << 8 |
           static_cast<std::uint32_t>(blue) << 16;
}

// The pixels of a rectangle of the screen, row by row from the top, as colour references.
struct screen_grab {
    RECT rect{};
    std::vector<std::uint32_t> pixels;  // empty when nothing could be read

    int width() const { return rect.right - rect.left; }
    int height() const { return rect.bottom - rect.top; }
    // The pixel at (x, y) relative to the rectangle's top left corner.
    std::uint32_t at(int x, int y) const {
        return pixels.at(static_cast<std::size_t>(y) * static_cast<std::size_t>(width()) + static_cast<std::size_t>(x));
    }
};

screen_grab grab_screen(const RECT& rect);

}  // namespace zentrel::e2e
