// Pictures for the screen objects of test parcels, and what the tests look for afterwards:
// bitmap files with pixels a test can predict, an enhanced metafile, and the "ZT-" temporary
// files that must not outlive a run.
#pragma once

#include <windows.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/driver/screen_capture.h"
#include "tests/e2e/sfx_fixture.h"
#include "tests/win32/temporary_pictures.h"

namespace zentrel::e2e {

using testing_support::temporary_pictures;

// The pixels of make_bitmap's pictures. 8 bits: palette entry i is palette_colour(i) and the
// pixel (x, y) (y from the top) takes index (3x + 5y) & 255; 24 bits: direct_colour(x, y).
inline std::uint32_t palette_colour(int i) { return rgb(i, 255 - i, (i * 7) & 255); }
inline std::uint32_t direct_colour(int x, int y) { return rgb((x * 5) & 255, (y * 3) & 255, (x + y) & 255); }

inline std::uint32_t pixel_of(int bits, int x, int y) {
    return bits == 8 ? palette_colour((3 * x + 5 * y) & 255) : direct_colour(x, y);
}

// A bottom-up bitmap file of 8 or 24 bits with zero colours-used and image-size fields.
inline std::vector<std::uint8_t> make_bitmap(int width, int height, int bits) {
    const std::size_t row = (static_cast<std::size_t>(bits * width) + 31) / 32 * 4;
    const std::size_t table = bits == 8 ? 1024 : 0;
    std::vector<std::uint8_t> file(54 + table + row * height, 0);
    file[0] = 'B';
    file[1] = 'M';
    put_u32(file, 2, static_cast<std::uint32_t>(file.size()));
    put_u32(file, 10, static_cast<std::uint32_t>(54 + table));
    put_u32(file, 14, 40);
    put_u32(file, 18, static_cast<std::uint32_t>(width));
    put_u32(file, 22, static_cast<std::uint32_t>(height));
    file[26] = 1;
    file[28] = static_cast<std::uint8_t>(bits);
    for (std::size_t i = 0; i < table / 4; ++i) {
        const std::uint32_t colour = palette_colour(static_cast<int>(i));
        file[54 + 4 * i] = static_cast<std::uint8_t>(colour >> 16);  // blue, green, red, 0
        file[54 + 4 * i + 1] = static_cast<std::uint8_t>(colour >> 8);
        file[54 + 4 * i + 2] = static_cast<std::uint8_t>(colour);
    }
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = &file[54 + table + row * (height - 1 - y)];
        for (int x = 0; x < width; ++x) {
            if (bits == 8) {
                out[x] = static_cast<std::uint8_t>((3 * x + 5 * y) & 255);
            } else {
                const std::uint32_t colour = direct_colour(x, y);
                out[3 * x] = static_cast<std::uint8_t>(colour >> 16);
                out[3 * x + 1] = static_cast<std::uint8_t>(colour >> 8);
                out[3 * x + 2] = static_cast<std::uint8_t>(colour);
            }
        }
    }
    return file;
}

// An enhanced metafile with a red rectangle over its whole frame, as file bytes.
inline std::vector<std::uint8_t> red_metafile(const scratch_folder& folder) {
    const std::string path = folder / "red.emf";
    HDC dc = CreateEnhMetaFileA(nullptr, path.c_str(), nullptr, nullptr);
    HBRUSH brush = CreateSolidBrush(rgb(255, 0, 0));
    RECT all{0, 0, 100, 100};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    DeleteEnhMetaFile(CloseEnhMetaFile(dc));
    return read_file(path);
}

inline RECT desktop_rect() {
    RECT desktop;
    GetWindowRect(GetDesktopWindow(), &desktop);
    return desktop;
}

// A window of the extractor by its class: a top-level window, or a child of one (the splash
// is a child of the background when there is one).
inline HWND find_extractor_window(const char* class_name) {
    if (HWND window = FindWindowA(class_name, nullptr)) return window;
    HWND background = FindWindowA("ZtBgClass", nullptr);
    return background != nullptr ? FindWindowExA(background, nullptr, class_name, nullptr) : nullptr;
}

// What a test saw of a window of the extractor.
struct seen_window {
    bool found = false;
    RECT rect{};
    screen_grab pixels;
};

// Moves a dialog into the bottom right corner of the desktop, waits for the windows behind it
// to repaint and reads the window of the class from the screen, except its 30 pixels at the
// right and bottom where the dialog went.
inline seen_window look_past(const window_info& dialog, const char* class_name) {
    const RECT desktop = desktop_rect();
    SetWindowPos(dialog.handle, nullptr, desktop.right - 20, desktop.bottom - 20, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Sleep(500);
    seen_window seen;
    HWND window = find_extractor_window(class_name);
    if (window == nullptr) return seen;
    seen.found = true;
    GetWindowRect(window, &seen.rect);
    RECT visible = seen.rect;
    visible.right -= 30;
    visible.bottom -= 30;
    seen.pixels = grab_screen(visible);
    return seen;
}

inline void expect_rect(const RECT& actual, const RECT& expected) {
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    EXPECT_EQ(actual.right, expected.right);
    EXPECT_EQ(actual.bottom, expected.bottom);
}

}  // namespace zentrel::e2e
