/*
 * Copies a screen rectangle into a top-down 32-bit DIB section with BitBlt, then turns each blue,
 * green, red, unused pixel into an rgb colour reference. An empty or inverted rectangle, or a
 * failed copy, leaves pixels empty while rect still holds the request.
 */
#include "tests/e2e/driver/screen_capture.h"

namespace zentrel::e2e {

screen_grab grab_screen(const RECT& rect) {
    screen_grab result;
    result.rect = rect;
    const int width = result.width();
    const int height = result.height();
    if (width <= 0 || height <= 0) return result;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height puts row 0 at the top, so pixels[y * width + x] matches screen_grab::at
    // without flipping rows.
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (memory != nullptr && bitmap != nullptr) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        if (BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY | CAPTUREBLT)) {
            // Batched GDI work must reach the DIB's memory before bits is read.
            GdiFlush();
            const std::uint8_t* p = static_cast<const std::uint8_t*>(bits);  // blue, green, red, unused
            result.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
            for (std::size_t i = 0; i < result.pixels.size(); ++i) {
                result.pixels[i] = rgb(p[4 * i + 2], p[4 * i + 1], p[4 * i]);
            }
        }
        SelectObject(memory, previous);
    }
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (memory != nullptr) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return result;
}

}  // namespace zentrel::e2e
